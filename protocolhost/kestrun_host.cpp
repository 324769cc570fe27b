#include "protocolhost/kestrun_host.h"

#include "platform/deadline.h"
#include "protocolhost/host_frame.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr size_t kDiscardChunk = 64 * 1024;
constexpr auto kWatchdogPoll = std::chrono::milliseconds(50);
constexpr auto kDebugPoll = std::chrono::milliseconds(1000);
constexpr uint64_t kGraceAfterShutdownMs = 100;
constexpr uint64_t kGraceAfterLateRequestMs = 500;

// Reads `length` payload bytes, keeping the first `keep` of them.
bool ReadPayload(platform::UnixSocket& socket, uint32_t length, size_t keep, std::string& kept)
{
    kept.resize(std::min<size_t>(length, keep));
    if (!kept.empty() && socket.ReceiveExactly(kept.data(), kept.size(), platform::Deadline::Never()) != 0)
        return false;
    size_t rest = length - kept.size();
    std::vector<char> sink(std::min(rest, kDiscardChunk));
    while (rest > 0) {
        size_t part = std::min(rest, sink.size());
        if (socket.ReceiveExactly(sink.data(), part, platform::Deadline::Never()) != 0)
            return false;
        rest -= part;
    }
    return true;
}

void SendHeaderAndPayload(platform::UnixSocket& socket, const ReplyHeader& header, const std::string& payload,
                          const platform::Deadline& deadline)
{
    // One send for header and payload: the client reads both after a single wake-up.
    std::string bytes(kFrameHeaderSize, '\0');
    EncodeReplyHeader(header, reinterpret_cast<unsigned char*>(bytes.data()));
    bytes.append(payload);
    socket.SendAll(bytes.data(), bytes.size(), deadline);
}

} // namespace

KestrunHost::KestrunHost(HostOptions options, HostMode mode, std::shared_ptr<ErrorPipe> errors)
    : m_options(std::move(options)), m_mode(mode), m_shutdown(std::make_shared<ShutdownSignal>()),
      m_errors(std::move(errors)), m_handler(m_shutdown, m_errors, mode.discard)
{
}

int KestrunHost::PipeServerLoop()
{
    try {
        if (m_socketPath.empty())
            return kExitCreatePipeFailed;
        if (m_server.Listen(m_socketPath, platform::SocketKind::Stream, 255) != 0)
            return kExitCreatePipeFailed;
        m_connectionThreads.Run([this] { AcceptAndServe(); });
    } catch (...) {
        return kExitServerException;
    }
    std::unique_lock lock(m_acceptLock);
    m_acceptEnded.wait(lock, [&] { return m_acceptResult.has_value(); });
    return *m_acceptResult;
}

void KestrunHost::EndAccepting(int result)
{
    {
        std::lock_guard lock(m_acceptLock);
        m_acceptResult = result;
    }
    m_acceptEnded.notify_all();
}

void KestrunHost::AcceptAndServe()
{
    std::shared_ptr<ClientContext> context;
    try {
        m_connectionThreads.KeepOneWaiting();
        auto socket = std::make_shared<platform::UnixSocket>();
        // Peers of another user are refused inside Accept and never reach a connection thread.
        if (m_server.Accept(*socket, platform::Deadline::Never()) != 0) {
            EndAccepting(kExitConnectFailed);
            return;
        }
        context = std::make_shared<ClientContext>();
        context->socket = std::move(socket);
        m_contexts.Add(context);
        // The next client is awaited on another thread while this one serves the client it has:
        // the request never waits for a hand-over between threads.
        m_connectionThreads.Run([this] { AcceptAndServe(); });
    } catch (...) {
        if (context) {
            m_contexts.Remove(context);
            context->socket->Close();
        }
        EndAccepting(kExitServerException);
        return;
    }
    ConnectionThreadProc(std::move(context));
}

void KestrunHost::ConnectionThreadProc(std::shared_ptr<ClientContext> context)
{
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
        // When the watchdog claimed the reply its writer holds the socket until the reply is
        // out; closing here would cut it off.
        if (context->socket && context->replyState.load() != kReplyByWatchdog)
            context->socket->Close();
        context->socket.reset();
    }
    m_contexts.Remove(context);
}

void KestrunHost::ServeConnection(ClientContext& context, platform::UnixSocket& socket)
{
    if (!m_handler.InitializeRequestHandler(m_options.dllPath))
        return;
    unsigned char bytes[kFrameHeaderSize];
    if (socket.ReceiveExactly(bytes, sizeof bytes, platform::Deadline::Never()) != 0)
        return;
    RequestHeader request = DecodeRequestHeader(bytes);
    if (!IsAcceptableRequestHeader(request))
        return;
    std::string payload;
    if (!ReadPayload(socket, request.payloadLength, PayloadBytesUsed(request.operation), payload))
        return;

    if (request.operation == kOpPing) {
        WriteReply(socket, request, HostReply{kStatusSuccess, {}});
        return;
    }

    context.operation.store(request.operation);
    context.requestId.store(request.requestId);
    context.watched.store(IsWatchedOperation(request.operation));
    uint32_t timeout = request.timeoutMs != 0 ? request.timeoutMs : m_options.defaultTimeoutMs;
    context.deadline.store(platform::TickCount64Ms() + timeout);
    context.replyState.store(kReplyNone);
    context.busy.store(true);

    HostReply reply = m_handler.ProcessRequest(request.operation, payload);
    context.busy.store(false);

    int expected = kReplyNone;
    if (context.replyState.compare_exchange_strong(expected, kReplyByConnection))
        WriteReply(socket, request, reply);
    // else the watchdog has answered
    if (reply.endsHost)
        m_shutdown->Set();
}

void KestrunHost::WriteReply(platform::UnixSocket& socket, const RequestHeader& request, const HostReply& reply)
{
    if (reply.payload.size() > kMaxPayload)
        return;
    ReplyHeader header;
    header.operation = request.operation;
    header.requestId = request.requestId;
    header.status = reply.status;
    header.payloadLength = static_cast<uint32_t>(reply.payload.size());
    SendHeaderAndPayload(socket, header, reply.payload, platform::Deadline::Never());
}

void KestrunHost::WatchdogLoop()
{
    while (!m_serverEnded.load()) {
        if (m_mode.debug) {
            std::this_thread::sleep_for(kDebugPoll);
            continue;
        }
        auto snapshot = m_contexts.Snapshot();
        uint64_t now = platform::TickCount64Ms();
        bool late = false;
        for (const auto& context : snapshot) {
            if (context->busy.load() && context->replyState.load() == kReplyNone && context->watched.load() &&
                now >= context->deadline.load())
                late = true;
        }
        if (late || m_shutdown->IsSet())
            EndProcess(snapshot);
        std::this_thread::sleep_for(kWatchdogPoll);
    }
}

void KestrunHost::EndProcess(const std::vector<std::shared_ptr<ClientContext>>& snapshot)
{
    uint64_t grace = m_shutdown->IsSet() ? kGraceAfterShutdownMs : kGraceAfterLateRequestMs;
    auto graceDeadline = platform::Deadline::AfterMs(static_cast<uint32_t>(grace));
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
        if (!socket)
            continue;
        ReplyHeader header;
        header.operation = context->operation.load();
        header.requestId = context->requestId.load();
        header.status = kStatusWatchdog;
        // Written from here, each write bounded by the grace deadline: starting threads now could
        // block behind a plug-in stuck inside the loader.
        SendHeaderAndPayload(*socket, header, {}, graceDeadline);
    }
    if (!m_socketPath.empty())
        unlink(m_socketPath.c_str()); // nobody will listen here again
    _exit(kExitWatchdog);
}

int KestrunHost::Run()
{
    // Worked out before any thread starts: the watchdog removes the file when it ends the process.
    if (platform::PipeNameToSocketPath(m_options.pipeName, m_socketPath) != 0)
        m_socketPath.clear();
    std::thread server([this] {
        m_serverResult.store(PipeServerLoop());
        m_serverEnded.store(true);
    });
    WatchdogLoop();
    server.join();
    return m_serverResult.load();
}

int KestrunMain(int argc, const char* const* argv)
{
    // A client that goes away mid-reply must never end the host; neither must a plug-in writing
    // to a closed pipe.
    signal(SIGPIPE, SIG_IGN);
    auto errors = std::make_shared<ErrorPipe>();
    errors->CaptureInheritedDescriptors();
    HostOptions options;
    HostMode mode = ReadHostMode();
    if (!ParseCommandLine(argc, argv, options))
        return kExitInvalidCommandLine;
    KestrunHost host(std::move(options), mode, std::move(errors));
    return host.Run();
}
