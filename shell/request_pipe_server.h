#pragma once
// The request pipe: other programs of this user ask which machines and commands the workstation
// knows and queue a file for a machine. A message socket (boundaries kept) in the per-user
// runtime folder, mode 0600, peers of other users refused.
//
// Frames in both directions: a message of exactly 4 bytes holding the body length (unsigned,
// little-endian), then the body (XML text) as one or more messages; a reply is the length
// message followed by one body message. Bodies are cut at 1023 bytes.
//
// The server never blocks its caller: Poll() does one step for at most one request and returns.
// One client is served at a time; others wait in the listen backlog until it leaves or is
// dropped. A client is dropped when it breaks the framing (a length that is not a message of 4
// bytes, a body message larger than the space left), or stays silent or incomplete for longer
// than kClientTimeoutMs; the next client is then accepted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deadline.h"
#include "platform/unix_socket.h"

// The pipe's fixed name (the socket file's name in the runtime folder).
inline constexpr std::string_view kRequestPipeName = "27DFC07E-31D7-4C29-8741-69DF60820E01";

class CRequestPipeServer {
public:
    static constexpr size_t kMaxBody = 1023;
    static constexpr uint32_t kClientTimeoutMs = 1000;

    // Answers one request text with the reply text.
    using Dispatcher = std::function<std::string(std::string_view request)>;

    CRequestPipeServer() = default;
    ~CRequestPipeServer() { Close(); }
    CRequestPipeServer(const CRequestPipeServer&) = delete;
    CRequestPipeServer& operator=(const CRequestPipeServer&) = delete;

    // Listens at the pipe's socket path in the runtime folder (does nothing when already
    // listening). 0 or a result code; on failure the program runs without the service.
    uint32_t Create();
    // Listens at another path (tests).
    uint32_t CreateAt(const std::string& path);
    void Close();
    bool IsListening() const { return m_Listening; }
    const std::string& Path() const { return m_Server.Path(); }

    // One step: accept a client when none is served, read what has arrived, dispatch a complete
    // request and send its reply, or drop a client. Serves at most one request. Returns true
    // when a request was dispatched.
    bool Poll(const Dispatcher& dispatch);

    // The uid clients must run as (default: ours). For tests.
    void SetExpectedPeerUid(uid_t uid) { m_Server.SetExpectedPeerUid(uid); }
    unsigned RefusedPeerCount() const { return m_Server.RefusedPeerCount(); }
    // How long a client may stay silent or incomplete (tests shorten it).
    void SetClientTimeoutMs(uint32_t timeoutMs) { m_ClientTimeoutMs = timeoutMs; }
    // Clients dropped for broken framing or a time-out.
    unsigned DroppedClientCount() const { return m_DroppedClients; }
    bool HasClient() const { return m_Client.has_value(); }

private:
    enum class Stage { AwaitLength, AwaitBody, SendReply };

    // One step of Poll; clientLeft: the served client went away (or was dropped) in it.
    bool Step(const Dispatcher& dispatch, bool& clientLeft);

    struct Client {
        platform::UnixSocket socket;
        Stage stage = Stage::AwaitLength;
        uint32_t announced = 0;                 // the body length the client announced
        std::string body;                       // received so far (at most kMaxBody)
        std::vector<std::string> pendingReply;  // messages not yet sent, in order
        platform::Deadline progressDeadline;    // dropped when this passes without progress
    };

    bool AcceptClient();
    // Each returns false when the client must go.
    bool ReadLength(bool& progressed);
    bool ReadBody(bool& progressed);
    bool SendReply(bool& progressed);
    void StartReply(std::string reply);
    void DropClient(const char* why);
    void EndClient();

    platform::UnixSocketServer m_Server;
    bool m_Listening = false;
    std::optional<Client> m_Client;
    unsigned m_DroppedClients = 0;
    uint32_t m_ClientTimeoutMs = kClientTimeoutMs;
};
