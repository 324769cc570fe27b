#include "shell/request_pipe_server.h"

#include <algorithm>
#include <string>

#include "foundation/trace_log.h"
#include "platform/result_codes.h"

namespace {

// Every non-blocking step is a call whose deadline has already passed.
platform::Deadline Now() { return platform::Deadline::AfterMs(0); }

std::string EncodeLength(uint32_t length) {
    std::string bytes(4, '\0');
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
    // A deep backlog: clients that arrive together wait there for their turn.
    const uint32_t result = m_Server.Listen(path, platform::SocketKind::SeqPacket, 128);
    if (result != platform::kErrorSuccess) {
        WriteTraceUnsigned("Request pipe: unable to listen (%u)\n", result);
        return result;
    }
    m_Listening = true;
    return platform::kErrorSuccess;
}

void CRequestPipeServer::Close() {
    m_Client.reset();
    if (m_Listening) {
        m_Server.Close();
        m_Listening = false;
    }
}

bool CRequestPipeServer::Poll(const Dispatcher& dispatch) {
    // A client found gone (it left after its answer) lets the next one in within the same step:
    // otherwise every request over a fresh connection costs the caller a pass of its own.
    bool clientLeft = false;
    const bool dispatched = Step(dispatch, clientLeft);
    if (dispatched || !clientLeft)
        return dispatched;
    return Step(dispatch, clientLeft);
}

bool CRequestPipeServer::Step(const Dispatcher& dispatch, bool& clientLeft) {
    clientLeft = false;
    if (!m_Listening)
        return false;
    if (!m_Client && !AcceptClient())
        return false;

    bool progressed = false;
    bool keep = true;
    if (m_Client->stage == Stage::SendReply)
        keep = SendReply(progressed);  // a reply left over from an earlier pass goes first
    if (keep && m_Client->stage == Stage::AwaitLength)
        keep = ReadLength(progressed);
    if (keep && m_Client->stage == Stage::AwaitBody)
        keep = ReadBody(progressed);
    if (!keep) {
        clientLeft = !m_Client.has_value();
        return false;
    }

    bool dispatched = false;
    if (m_Client->stage == Stage::AwaitBody &&
        m_Client->body.size() >= std::min<size_t>(m_Client->announced, kMaxBody)) {
        StartReply(dispatch(m_Client->body));
        dispatched = true;
        bool sent = false;
        if (!SendReply(sent))
            return true;
        progressed = true;
    }
    if (progressed) {
        m_Client->progressDeadline = platform::Deadline::AfterMs(m_ClientTimeoutMs);
    } else if (m_Client->progressDeadline.Expired()) {
        DropClient(m_Client->stage == Stage::AwaitLength ? "silent" : "incomplete");
    }
    return dispatched;
}

bool CRequestPipeServer::AcceptClient() {
    platform::UnixSocket socket;
    if (m_Server.Accept(socket, Now()) != platform::kErrorSuccess)
        return false;  // nobody waiting (peers of other users are refused and traced inside)
    m_Client.emplace();
    m_Client->socket = std::move(socket);
    m_Client->progressDeadline = platform::Deadline::AfterMs(m_ClientTimeoutMs);
    return true;
}

bool CRequestPipeServer::ReadLength(bool& progressed) {
    std::vector<uint8_t> message;
    const uint32_t result = m_Client->socket.ReceiveMessage(message, 4, Now());
    if (result == platform::kErrorWaitTimeout)
        return true;
    if (result == platform::kErrorBrokenPipe) {
        EndClient();  // the client has gone: serve the next one
        return false;
    }
    if (result != platform::kErrorSuccess || message.size() != 4) {
        // Also a length and body sent as one message: the client gets no reply.
        DropClient("length is not a message of 4 bytes");
        return false;
    }
    progressed = true;
    m_Client->announced = static_cast<uint32_t>(message[0]) | static_cast<uint32_t>(message[1]) << 8 |
                          static_cast<uint32_t>(message[2]) << 16 | static_cast<uint32_t>(message[3]) << 24;
    m_Client->body.clear();
    m_Client->stage = Stage::AwaitBody;
    return true;
}

bool CRequestPipeServer::ReadBody(bool& progressed) {
    const size_t wanted = std::min<size_t>(m_Client->announced, kMaxBody);
    while (m_Client->body.size() < wanted) {
        std::vector<uint8_t> message;
        const size_t room = kMaxBody - m_Client->body.size();
        const uint32_t result = m_Client->socket.ReceiveMessage(message, room, Now());
        if (result == platform::kErrorWaitTimeout)
            return true;
        if (result == platform::kErrorBrokenPipe) {
            EndClient();
            return false;
        }
        if (result != platform::kErrorSuccess) {
            DropClient("body message larger than the space left");
            return false;
        }
        progressed = true;
        m_Client->body.append(message.begin(), message.end());
    }
    return true;
}

void CRequestPipeServer::StartReply(std::string reply) {
    m_Client->pendingReply.clear();
    m_Client->pendingReply.push_back(EncodeLength(static_cast<uint32_t>(reply.size())));
    if (!reply.empty())
        m_Client->pendingReply.push_back(std::move(reply));
    m_Client->stage = Stage::SendReply;
}

bool CRequestPipeServer::SendReply(bool& progressed) {
    auto& pending = m_Client->pendingReply;
    while (!pending.empty()) {
        const std::string& message = pending.front();
        const uint32_t result = m_Client->socket.SendAll(message.data(), message.size(), Now());
        if (result == platform::kErrorWaitTimeout)
            return true;  // the client's buffer is full: the rest goes in a later pass
        if (result != platform::kErrorSuccess) {
            if (result == platform::kErrorBrokenPipe)
                EndClient();
            else
                DropClient("reply could not be sent");
            return false;
        }
        progressed = true;
        pending.erase(pending.begin());
    }
    m_Client->stage = Stage::AwaitLength;
    m_Client->announced = 0;
    m_Client->body.clear();
    return true;
}

void CRequestPipeServer::DropClient(const char* why) {
    WriteTraceText("Request pipe: client dropped (%s)\n", why);
    ++m_DroppedClients;
    EndClient();
}

void CRequestPipeServer::EndClient() { m_Client.reset(); }
