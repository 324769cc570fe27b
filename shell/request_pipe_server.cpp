/*
 * Serves several clients without waiting on any socket: a pass accepts whoever is waiting, moves
 * the clients in turn through length, body and reply, and answers at most one complete request.
 * Each client's stage records where it resumes, so partial input or a full send buffer just leaves
 * it for a later pass. The dispatch callback may call Poll or Close again, so the client being
 * answered is looked up by id afterwards instead of through the old reference.
 */
#include "shell/request_pipe_server.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/trace_log.h"
#include "platform/result_codes.h"

namespace {

// Every non-blocking step is a call whose deadline has already passed.
platform::Deadline Now() { return platform::Deadline::AfterMs(0); }

// The kernel cuts the backlog to its own limit (net.core.somaxconn): as many waiting clients as
// the system allows.
constexpr int kListenBacklog = std::numeric_limits<int>::max();

std::string EncodeLength(uint32_t length) {
    std::string bytes(4, '\0');
    // Least significant byte first: 1023 (0x3FF) goes out as FF 03 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

uint32_t CRequestPipeServer::Create() {
    if (m_Listening)
        return platform::kErrorSuccess;
    std::string path;
    const uint32_t result = platform::PipeNameToSocketPath(kRequestPipeName, path);
    if (result != platform::kErrorSuccess)
        return result;
    return CreateAt(path);
}

uint32_t CRequestPipeServer::CreateAt(const std::string& path) {
    if (m_Listening)
        return platform::kErrorSuccess;
    const uint32_t result = m_Server.Listen(path, platform::SocketKind::SeqPacket, kListenBacklog);
    if (result != platform::kErrorSuccess) {
        WriteTraceUnsigned("Request pipe: unable to listen (%u)", result);
        return result;
    }
    // Set only after Listen succeeded, so a failed attempt can simply be repeated.
    m_Listening = true;
    return platform::kErrorSuccess;
}

void CRequestPipeServer::Close() {
    // This may run inside a dispatch and destroy the client being answered; Answer then finds no
    // client with its id and stops. The id counter is not reset, so a client accepted after
    // reopening cannot be taken for the old one.
    m_Clients.clear();
    if (m_Listening) {
        m_Server.Close();
        m_Listening = false;
    }
}

void CRequestPipeServer::SetClock(Clock clock) { m_Clock = std::move(clock); }

uint64_t CRequestPipeServer::NowMs() const { return m_Clock ? m_Clock() : platform::TickCount64Ms(); }

bool CRequestPipeServer::Poll(const Dispatcher& dispatch) {
    if (!m_Listening)
        return false;
    AcceptWaiting();
    // The turn list holds raw pointers. Removing the current client leaves the others valid
    // because each is its own heap object, but a dispatch may remove any of them, so the loop must
    // end after Answer.
    for (Client* client : ClientsInTurn()) {
        const Progress progress = Advance(*client);
        if (progress == Progress::Gone) {
            // At the nesting limit a complete request is not lost: the client stays in AwaitBody
            // and is reported complete again in the next pass.
            RemoveClient(*client);
        } else if (progress == Progress::RequestComplete && m_DispatchDepth < kMaxNestedDispatches) {
            // One request per pass; the list may change under the dispatch (a nested pass).
            Answer(*client, dispatch);
            return true;
        }
    }
    return false;
}

void CRequestPipeServer::AcceptWaiting() {
    while (m_Clients.size() < kMaxClients) {
        platform::UnixSocket socket;
        if (m_Server.Accept(socket, Now()) != platform::kErrorSuccess)
            return;  // nobody waiting (peers of other users are refused and traced inside)
        auto client = std::make_unique<Client>();
        client->id = m_NextClientId++;
        client->socket = std::move(socket);
        // The time-out already runs from here, so a client that connects and sends nothing is
        // dropped too.
        client->deadlineMs = NowMs() + m_ClientTimeoutMs;
        m_Clients.push_back(std::move(client));
    }
}

std::vector<CRequestPipeServer::Client*> CRequestPipeServer::ClientsInTurn() const {
    std::vector<Client*> turn;
    turn.reserve(m_Clients.size());
    for (const auto& client : m_Clients)
        turn.push_back(client.get());
    // Ids grow in the order of m_Clients: start after the client answered last.
    const auto first =
        std::find_if(turn.begin(), turn.end(), [this](const Client* c) { return c->id > m_LastAnsweredId; });
    // With ids 3, 5, 8 and 5 answered last, the order becomes 8, 3, 5. If 8 was last, nothing is
    // greater, first is the end and the order stays 3, 5, 8.
    std::rotate(turn.begin(), first, turn.end());
    return turn;
}

CRequestPipeServer::Progress CRequestPipeServer::Advance(Client& client) {
    // A client under dispatch still holds its complete body in AwaitBody, so without this test a
    // nested pass would answer the same request again.
    if (client.dispatching)
        return Progress::Waiting;
    // The stages are tested in sequence, not as alternatives: one call can finish an old reply,
    // read the next length and go on to its body.
    if (client.stage == Stage::SendReply && !SendReply(client))
        return Progress::Gone;  // a reply left over from an earlier pass goes first
    if (client.stage == Stage::AwaitLength && !ReadLength(client))
        return Progress::Gone;
    if (client.stage == Stage::AwaitBody && !ReadBody(client))
        return Progress::Gone;
    // An announced 5000 counts as complete at 1023 bytes, and an announced 0 at once with an empty
    // body. This comes before the clock is read, so a complete request waiting for its turn is not
    // timed out.
    if (client.stage == Stage::AwaitBody && client.body.size() >= std::min<size_t>(client.announced, kMaxBody))
        return Progress::RequestComplete;
    if (NowMs() >= client.deadlineMs) {
        NoteDropped(client.stage == Stage::AwaitLength ? "silent"
                    : client.stage == Stage::AwaitBody ? "incomplete"
                                                       : "reply not taken");
        return Progress::Gone;
    }
    return Progress::Waiting;
}

void CRequestPipeServer::Answer(Client& client, const Dispatcher& dispatch) {
    // After the dispatch the client reference may dangle, so the id is kept by value to find the
    // client again.
    const uint64_t id = client.id;
    const std::string request = client.body;  // the client may go while its request is answered
    // Set before the dispatch, so that a nested pass already starts with the client after this
    // one.
    m_LastAnsweredId = id;
    client.dispatching = true;
    ++m_DispatchDepth;
    std::string reply;
    try {
        reply = dispatch(request);
    } catch (...) {
        // The depth must come down on this path as well, or repeated exceptions would use up the
        // nesting limit and stop all answers. The client gets no reply and is removed, then the
        // exception goes on to the caller of Poll.
        --m_DispatchDepth;
        if (Client* still = FindClient(id)) {
            NoteDropped("request failed");
            RemoveClient(*still);
        }
        throw;
    }
    --m_DispatchDepth;
    // The server may have been closed from a modal loop inside the dispatch.
    Client* still = FindClient(id);
    if (still == nullptr)
        return;
    still->dispatching = false;
    StartReply(*still, std::move(reply));
    // The first attempt is made at once; what the socket does not take yet is sent by Advance in
    // later passes.
    if (!SendReply(*still))
        RemoveClient(*still);
}

bool CRequestPipeServer::ReadLength(Client& client) {
    std::vector<uint8_t> message;
    const uint32_t result = client.socket.ReceiveMessage(message, 4, Now());
    // Nothing has arrived yet: the client stays in its stage and Advance checks its deadline.
    if (result == platform::kErrorWaitTimeout)
        return true;
    if (result == platform::kErrorBrokenPipe)
        return false;  // the client has gone
    if (result != platform::kErrorSuccess || message.size() != 4) {
        // Also a length and body sent as one message: the client gets no reply.
        NoteDropped("length is not a message of 4 bytes");
        return false;
    }
    client.announced = static_cast<uint32_t>(message[0]) | static_cast<uint32_t>(message[1]) << 8 |
                       static_cast<uint32_t>(message[2]) << 16 | static_cast<uint32_t>(message[3]) << 24;
    client.body.clear();
    client.stage = Stage::AwaitBody;
    // One limit for the whole request, counted from its first byte.
    client.deadlineMs = NowMs() + m_ClientTimeoutMs;
    return true;
}

bool CRequestPipeServer::ReadBody(Client& client) {
    const size_t wanted = std::min<size_t>(client.announced, kMaxBody);
    while (client.body.size() < wanted) {
        std::vector<uint8_t> message;
        // The room is measured against kMaxBody, not the announced length, so a body may end up
        // longer than announced. With 1000 bytes held, the next message may have up to 23.
        const size_t room = kMaxBody - client.body.size();
        const uint32_t result = client.socket.ReceiveMessage(message, room, Now());
        if (result == platform::kErrorWaitTimeout)
            return true;
        if (result == platform::kErrorBrokenPipe)
            return false;
        if (result != platform::kErrorSuccess) {
            NoteDropped("body message larger than the space left");
            return false;
        }
        client.body.append(message.begin(), message.end());
    }
    return true;
}

void CRequestPipeServer::StartReply(Client& client, std::string reply) {
    client.pendingReply.clear();
    client.pendingReply.push_back(EncodeLength(static_cast<uint32_t>(reply.size())));
    // An empty reply is the zero length message alone, since the receiver reads no body after a
    // zero length.
    if (!reply.empty())
        client.pendingReply.push_back(std::move(reply));
    client.stage = Stage::SendReply;
}

bool CRequestPipeServer::SendReply(Client& client) {
    auto& pending = client.pendingReply;
    while (!pending.empty()) {
        const std::string& message = pending.front();
        const uint32_t result = client.socket.SendAll(message.data(), message.size(), Now());
        if (result == platform::kErrorWaitTimeout)
            return true;  // the client's buffer is full: the rest goes in a later pass
        if (result != platform::kErrorSuccess) {
            if (result != platform::kErrorBrokenPipe)
                NoteDropped("reply could not be sent");
            return false;
        }
        // Removed only once sent, so a later pass resumes with the first unsent message.
        pending.erase(pending.begin());
    }
    // The connection stays open for another request, with a fresh time-out.
    client.stage = Stage::AwaitLength;
    client.announced = 0;
    client.body.clear();
    client.deadlineMs = NowMs() + m_ClientTimeoutMs;
    return true;
}

void CRequestPipeServer::NoteDropped(const char* why) {
    // Clients that simply hung up (kErrorBrokenPipe) do not come here and are not counted.
    WriteTraceText("Request pipe: client dropped (%s)", why);
    ++m_DroppedClients;
}

void CRequestPipeServer::RemoveClient(const Client& client) {
    // Matched by address; the caller's reference is dead once this returns.
    std::erase_if(m_Clients, [&](const std::unique_ptr<Client>& held) { return held.get() == &client; });
}

CRequestPipeServer::Client* CRequestPipeServer::FindClient(uint64_t id) const {
    for (const auto& client : m_Clients)
        if (client->id == id)
            return client.get();
    return nullptr;
}
