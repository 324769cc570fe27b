#include "protocolhost/kestrun_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/deadline.h"
#include "platform/write_signals.h"
#include "protocolhost/host_exit.h"
#include "protocolhost/host_frame.h"
#include "protocolhost/request_reader.h"

namespace {

constexpr auto kWatchdogPoll = std::chrono::milliseconds(50);
constexpr auto kDebugPoll = std::chrono::milliseconds(1000);
constexpr uint32_t kGraceAfterShutdownMs = 100;
constexpr uint32_t kGraceAfterLateRequestMs = 500;
// The request that ended the host may finish its plug-in call this long and still answer itself;
// a call that takes longer is answered by the watchdog.
constexpr uint32_t kEndingCallGraceMs = 1000;
// Replies already being written when the host ends get this long to go out.
constexpr uint32_t kReplyWriteGraceMs = 1000;
// Threads waiting for the next client at once. A client is served by the thread that accepted it
// while a waiting pool thread takes over the wait. More waiters were slower here: all of them wake
// for each client.
constexpr int kAcceptingThreads = 1;

// Bounded wait for a state that other threads change without an event to wait on.
template <class Condition>
void WaitUntil(Condition condition, const platform::Deadline& deadline) {
    while (!condition() && !deadline.Expired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SendHeaderAndPayload(platform::UnixSocket& socket, const ReplyHeader& header, const std::string& payload,
                          const platform::Deadline& deadline) {
    // One send for header and payload: the client reads both after a single wake-up.
    std::string bytes(kFrameHeaderSize, '\0');
    EncodeReplyHeader(header, reinterpret_cast<unsigned char*>(bytes.data()));
    bytes.append(payload);
    socket.SendAll(bytes.data(), bytes.size(), deadline);
}

}  // namespace

KestrunHost::KestrunHost(HostOptions options, HostMode mode, std::shared_ptr<ErrorPipe> errors)
    : m_Options(std::move(options)),
      m_Mode(mode),
      m_Shutdown(std::make_shared<ShutdownSignal>()),
      m_Errors(std::move(errors)),
      m_Handler(m_Shutdown, m_Errors, mode.discard) {
    m_Shutdown->AddWakeUp([this] { AnswerTransfersAtShutdown(); });
}

int KestrunHost::PipeServerLoop() {
    try {
        if (m_SocketPath.empty())
            return kExitCreatePipeFailed;
        if (m_server.Listen(m_SocketPath, platform::SocketKind::Stream, 255) != 0)
            return kExitCreatePipeFailed;
        ArmSocketFileRemoval(m_SocketPath);
        m_ConnectionThreads.StartStarter();
        for (int i = 0; i < kAcceptingThreads; ++i)
            m_ConnectionThreads.Run([this] { AcceptAndServe(); });
    } catch (...) {
        return kExitServerException;
    }
    std::unique_lock lock(m_AcceptLock);
    m_AcceptEnded.wait(lock, [&] { return m_AcceptResult.has_value(); });
    return *m_AcceptResult;
}

void KestrunHost::EndAccepting(int result) {
    {
        std::lock_guard lock(m_AcceptLock);
        m_AcceptResult = result;
    }
    m_AcceptEnded.notify_all();
}

void KestrunHost::AcceptAndServe() {
    for (;;) {
        m_ConnectionLimit.Take();
        std::shared_ptr<ClientContext> context;
        try {
            auto socket = std::make_shared<platform::UnixSocket>();
            m_WaitingAcceptors.fetch_add(1);
            // Peers of another user are refused inside Accept and never reach a connection thread.
            uint32_t result = m_server.Accept(*socket, platform::Deadline::Never());
            int stillWaiting = m_WaitingAcceptors.fetch_sub(1) - 1;
            if (result != 0) {
                m_ConnectionLimit.Give();
                EndAccepting(kExitConnectFailed);
                return;
            }
            context = std::make_shared<ClientContext>();
            context->socket = std::move(socket);
            m_Contexts.Add(context);
            // The next client finds a thread waiting; this one is served at once, on this thread.
            if (stillWaiting == 0)
                m_ConnectionThreads.RunSoon([this] { AcceptAndServe(); });
        } catch (...) {
            if (context) {
                m_Contexts.Remove(context);
                context->socket->Close();
            }
            m_ConnectionLimit.Give();
            EndAccepting(kExitServerException);
            return;
        }
        ConnectionThreadProc(std::move(context));
        // Enough threads wait for clients: this one goes back to the pool.
        if (m_WaitingAcceptors.load() >= kAcceptingThreads)
            return;
    }
}

void KestrunHost::ConnectionThreadProc(std::shared_ptr<ClientContext> context) {
    std::shared_ptr<platform::UnixSocket> socket;
    {
        std::lock_guard lock(context->lock);
        socket = context->socket;
    }
    try {
        if (socket)
            ServeConnection(*context, *socket);
    } catch (...) {
        // the connection ends without a reply
    }
    {
        std::lock_guard lock(context->lock);
        // When the watchdog or the shutdown claimed the reply its writer holds the socket until
        // the reply is out; closing here would cut it off.
        if (context->socket && context->OwnsSocket())
            context->socket->Close();
        context->socket.reset();
    }
    m_Contexts.Remove(context);
    m_ConnectionLimit.Give();
}

void KestrunHost::ServeConnection(ClientContext& context, platform::UnixSocket& socket) {
    if (!m_Handler.InitializeRequestHandler(m_Options.dllPath))
        return;
    // The host's own limit bounds the whole request; the time-out a request carries is for its
    // work, never for how long a client may keep a connection without sending.
    const platform::Deadline requestDeadline = platform::Deadline::AfterMs(m_Options.defaultTimeoutMs);
    RequestHeader request;
    if (!ReadRequestHeader(socket, requestDeadline, request) || !IsAcceptableRequestHeader(request))
        return;
    std::string payload;
    if (!ReadRequestPayload(socket, request.payloadLength, PayloadBytesUsed(request.operation), requestDeadline,
                            payload))
        return;

    if (request.operation == kOpPing) {
        WriteReply(socket, request, HostReply{kStatusSuccess, {}});
        return;
    }

    context.operation.store(request.operation);
    context.requestId.store(request.requestId);
    context.watched.store(IsWatchedOperation(request.operation));
    uint32_t timeout = request.timeoutMs != 0 ? request.timeoutMs : m_Options.defaultTimeoutMs;
    context.deadline.store(platform::TickCount64Ms() + timeout);
    context.endsHost.store(m_Handler.EndsHost(request.operation));
    context.replyState.store(kReplyNone);
    context.busy.store(true);

    HostReply reply = m_Handler.ProcessRequest(request.operation, payload);
    context.busy.store(false);

    int expected = kReplyNone;
    if (context.replyState.compare_exchange_strong(expected, kReplyByConnection)) {
        WriteReply(socket, request, reply);
        context.replySent.store(true);
    }
    // else the watchdog or the shutdown has answered
}

void KestrunHost::AnswerTransfersAtShutdown() {
    for (const auto& context : m_Contexts.Snapshot()) {
        uint16_t operation = context->operation.load();
        if (!context->busy.load() || (operation != kOpRead && operation != kOpWrite))
            continue;
        int expected = kReplyNone;
        if (!context->replyState.compare_exchange_strong(expected, kReplyByShutdown))
            continue;
        std::shared_ptr<platform::UnixSocket> socket;
        {
            std::lock_guard lock(context->lock);
            socket = context->socket;
        }
        if (socket) {
            ReplyHeader header;
            header.operation = operation;
            header.requestId = context->requestId.load();
            header.status = kStatusAborted;
            SendHeaderAndPayload(*socket, header, {}, platform::Deadline::AfterMs(kGraceAfterShutdownMs));
        }
        context->replySent.store(true);
    }
}

void KestrunHost::WriteReply(platform::UnixSocket& socket, const RequestHeader& request, const HostReply& reply) {
    if (reply.payload.size() > kMaxPayload)
        return;
    ReplyHeader header;
    header.operation = request.operation;
    header.requestId = request.requestId;
    header.status = reply.status;
    header.payloadLength = static_cast<uint32_t>(reply.payload.size());
    SendHeaderAndPayload(socket, header, reply.payload, platform::Deadline::Never());
}

void KestrunHost::WatchdogLoop() {
    while (!m_ServerEnded.load()) {
        if (m_Mode.debug) {
            std::this_thread::sleep_for(kDebugPoll);
            continue;
        }
        auto snapshot = m_Contexts.Snapshot();
        uint64_t now = platform::TickCount64Ms();
        bool late = false;
        for (const auto& context : snapshot) {
            if (context->busy.load() && context->replyState.load() == kReplyNone && context->watched.load() &&
                now >= context->deadline.load())
                late = true;
        }
        if (late || m_Shutdown->IsSet())
            EndProcess(snapshot);
        std::this_thread::sleep_for(kWatchdogPoll);
    }
}

void KestrunHost::EndProcess(const std::vector<std::shared_ptr<ClientContext>>& snapshot) {
    // The request that set the shutdown signal answers itself when its plug-in call returns in
    // time: finalize gets its own status, not the watchdog's.
    if (m_Shutdown->IsSet()) {
        auto callDeadline = platform::Deadline::AfterMs(kEndingCallGraceMs);
        for (const auto& context : snapshot)
            if (context->endsHost.load())
                WaitUntil([&] { return !context->busy.load(); }, callDeadline);
    }
    uint32_t grace = m_Shutdown->IsSet() ? kGraceAfterShutdownMs : kGraceAfterLateRequestMs;
    auto graceDeadline = platform::Deadline::AfterMs(grace);
    for (const auto& context : snapshot) {
        if (!context->busy.load())
            continue;
        int expected = kReplyNone;
        if (!context->replyState.compare_exchange_strong(expected, kReplyByWatchdog))
            continue;
        std::shared_ptr<platform::UnixSocket> socket;
        {
            std::lock_guard lock(context->lock);
            socket = context->socket;
        }
        if (socket) {
            ReplyHeader header;
            header.operation = context->operation.load();
            header.requestId = context->requestId.load();
            header.status = kStatusWatchdog;
            // Written from here, each write bounded by the grace deadline: starting threads now
            // could block behind a plug-in stuck inside the loader.
            SendHeaderAndPayload(*socket, header, {}, graceDeadline);
        }
        context->replySent.store(true);
    }
    // Replies already claimed go out before the process ends.
    auto writeDeadline = platform::Deadline::AfterMs(kReplyWriteGraceMs);
    for (const auto& context : snapshot) {
        WaitUntil(
            [&] {
                if (context->replySent.load())
                    return true;
                int state = context->replyState.load();
                // The ending request has returned from the plug-in and is about to claim its reply.
                return state == kReplyNone && !(context->endsHost.load() && !context->busy.load());
            },
            writeDeadline);
    }
    EndHostProcess(kExitWatchdog);
}

void KestrunHost::Run() {
    // Worked out before any thread starts: the socket file is removed on every way out.
    if (platform::PipeNameToSocketPath(m_Options.pipeName, m_SocketPath) != 0)
        m_SocketPath.clear();
    std::thread server([this] {
        m_ServerResult.store(PipeServerLoop());
        m_ServerEnded.store(true);
    });
    WatchdogLoop();
    server.join();
    // Connection threads may still be inside the plug-in: end here, without destructors.
    EndHostProcess(m_ServerResult.load());
}

int KestrunMain(int argc, const char* const* argv) {
    // A client that goes away mid-reply must never end the host; neither must a plug-in writing
    // to a closed pipe or past the user's file size limit.
    platform::IgnoreWriteSignals();
    auto errors = std::make_shared<ErrorPipe>();
    errors->CaptureInheritedDescriptors();
    HostOptions options;
    HostMode mode = ReadHostMode();
    std::string why;
    if (!ParseCommandLine(argc, argv, options, &why)) {
        if (!why.empty())
            std::fprintf(stderr, "Kestrun: %s\n", why.c_str());
        std::fputs(KestrunUsageText(), stderr);
        return kExitInvalidCommandLine;
    }
    // The host stays up, as its client expects, but says at once why it cannot serve.
    if (const std::string unservable = UnservablePluginText(options.dllPath); !unservable.empty())
        std::fputs(unservable.c_str(), stderr);
    InstallHostCrashReport(*errors);
    // Lives until the process ends: threads that outlive Run still use it.
    auto* host = new KestrunHost(std::move(options), mode, std::move(errors));
    host->Run();
}
