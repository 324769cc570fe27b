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
// Up to kMaxClients connections are held at once and each pass reads what every one of them has
// sent; the first complete request (in turn, starting after the client answered last) is
// answered. A connection that has sent nothing costs the others nothing. Further connections
// wait in the listen backlog, as deep as the system allows.
//
// A client is dropped when it breaks the framing (a length that is not a message of 4 bytes, a
// body message larger than the space left), stays silent between requests for longer than the
// time-out, or has not had its whole request answered within the time-out from its first byte
// (trickling does not renew it).
//
// A box opened while a request is answered does not stop the service: a Poll from the box's
// modal loop answers the other clients (never the one waiting for that answer), up to
// kMaxNestedDispatches answers deep.
#include <cstdint>
#include <functional>
#include <memory>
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
    static constexpr size_t kMaxClients = 64;
    static constexpr unsigned kMaxNestedDispatches = 8;

    // Milliseconds of a monotonic clock (tests set their own).
    using Clock = std::function<uint64_t()>;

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

    // One step: accept waiting clients, send what replies are left, read what has arrived, drop
    // clients that broke the framing or ran out of time, and dispatch one complete request and
    // send its reply. Returns true when a request was dispatched.
    bool Poll(const Dispatcher& dispatch);

    // The uid clients must run as (default: ours). For tests.
    void SetExpectedPeerUid(uid_t uid) { m_Server.SetExpectedPeerUid(uid); }
    unsigned RefusedPeerCount() const { return m_Server.RefusedPeerCount(); }
    // How long a client may stay silent between requests, and how long one request may take from
    // its first byte until its reply is sent (tests shorten it).
    void SetClientTimeoutMs(uint32_t timeoutMs) { m_ClientTimeoutMs = timeoutMs; }
    void SetClock(Clock clock);
    // Clients dropped for broken framing or a time-out.
    unsigned DroppedClientCount() const { return m_DroppedClients; }
    bool HasClient() const { return !m_Clients.empty(); }
    size_t ClientCount() const { return m_Clients.size(); }

private:
    enum class Stage { AwaitLength, AwaitBody, SendReply };
    enum class Progress { Waiting, RequestComplete, Gone };

    struct Client {
        uint64_t id = 0;
        platform::UnixSocket socket;
        Stage stage = Stage::AwaitLength;
        uint32_t announced = 0;                 // the body length the client announced
        std::string body;                       // received so far (at most kMaxBody)
        std::vector<std::string> pendingReply;  // messages not yet sent, in order
        uint64_t deadlineMs = 0;                // silent since, or request started, plus the time-out
        bool dispatching = false;               // its request is being answered further up the stack
    };

    void AcceptWaiting();
    // The clients in their turn: the first one after the client answered last, then on.
    std::vector<Client*> ClientsInTurn() const;
    Progress Advance(Client& client);
    // Each returns false when the client must go.
    bool ReadLength(Client& client);
    bool ReadBody(Client& client);
    bool SendReply(Client& client);
    void Answer(Client& client, const Dispatcher& dispatch);
    void StartReply(Client& client, std::string reply);
    // Counts and traces a client dropped for its own fault; the caller removes it.
    void NoteDropped(const char* why);
    void RemoveClient(const Client& client);
    Client* FindClient(uint64_t id) const;
    uint64_t NowMs() const;

    platform::UnixSocketServer m_Server;
    bool m_Listening = false;
    std::vector<std::unique_ptr<Client>> m_Clients;  // in the order they were accepted
    uint64_t m_NextClientId = 1;
    uint64_t m_LastAnsweredId = 0;
    unsigned m_DispatchDepth = 0;
    unsigned m_DroppedClients = 0;
    uint32_t m_ClientTimeoutMs = kClientTimeoutMs;
    Clock m_Clock;
};
