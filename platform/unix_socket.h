// Unix-domain sockets in place of the system's named pipes: a listening server and connected
// sockets, byte streams (SOCK_STREAM) or messages with boundaries (SOCK_SEQPACKET).
//
// Every blocking call takes a Deadline and can be woken by Close() from another thread (the call
// then returns kErrorOperationAborted). Writes never raise SIGPIPE. A server accepts only peers
// running as its own user (SO_PEERCRED); a client connects only to a server of its own user.
//
// Results: 0; kErrorWaitTimeout (258) when the deadline passed (a partial count is reported);
// kErrorBrokenPipe (109) when the peer has gone; kErrorOperationAborted (995) after Close();
// kErrorMoreData (234) for a message larger than allowed; kErrorFileNotFound (2) /
// kErrorConnectionRefused (1225) when nobody listens; kErrorAccessDenied (5) for a peer of
// another user; kErrorFilenameExcedRange (206) for a path too long for a socket.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deadline.h"
#include "platform/result_codes.h"

namespace platform {

enum class SocketKind { Stream, SeqPacket };

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The rule every server and client applies to the other side.
inline bool IsPeerAllowed(const PeerCredentials& peer, uid_t expectedUid) { return peer.uid == expectedUid; }

// The socket name for a pipe name: "\\.\pipe\NAME" (either slash) or a bare NAME gives NAME with
// every "/" and "\" turned into "_", a leading "." into "_" (so "." and ".." cannot name a
// folder), and NUL or control bytes into "_". An empty name gives "_".
std::string PipeNameToSocketName(std::string_view pipeName);
// <runtime folder>/<socket name>. Fails as RuntimeFolder() does.
uint32_t PipeNameToSocketPath(std::string_view pipeName, std::string& path);

struct ConnectOptions;

// A connected socket. One reader and one writer may work at the same time from different
// threads; Close() may be called from any thread.
class UnixSocket {
public:
    UnixSocket() = default;
    ~UnixSocket();
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    // Moving is for handing a socket over while no other thread uses it.
    UnixSocket(UnixSocket&& other) noexcept;
    UnixSocket& operator=(UnixSocket&& other) noexcept;

    // Two connected sockets of one kind (socketpair), both owned by this process.
    static uint32_t CreatePair(SocketKind kind, UnixSocket& first, UnixSocket& second);

    bool IsOpen() const;
    SocketKind Kind() const { return m_Kind; }

    // Stream: sends every byte. SeqPacket: sends one message (must not be empty).
    uint32_t SendAll(const void* data, size_t size, const Deadline& deadline, size_t* sent = nullptr);
    // Stream: receives exactly `size` bytes (kErrorBrokenPipe when the peer ends first).
    uint32_t ReceiveExactly(void* data, size_t size, const Deadline& deadline, size_t* received = nullptr);
    // Stream: whatever is there, at least one byte. `received` is 0 after an error.
    uint32_t ReceiveSome(void* data, size_t size, const Deadline& deadline, size_t& received);
    // SeqPacket: one whole message. A message longer than `maxSize` is consumed and refused with
    // kErrorMoreData (`message` then empty).
    uint32_t ReceiveMessage(std::vector<uint8_t>& message, size_t maxSize, const Deadline& deadline);

    uint32_t GetPeerCredentials(PeerCredentials& peer) const;

    // Wakes every blocked call (they return kErrorOperationAborted) and shuts the connection down;
    // the descriptor is released once no call is using it any more.
    void Close();

private:
    friend class UnixSocketServer;
    friend uint32_t ConnectUnixSocket(const std::string&, SocketKind, const Deadline&, const ConnectOptions&,
                                      UnixSocket&);

    uint32_t Adopt(int fd, SocketKind kind);
    // Marks a call in progress (the descriptors stay open until it ends); false once closed.
    bool BeginCall(int& fd, int& wakeFd);
    void EndCall();
    // Waits for `events` on `fd` or the wake-up; 0, kErrorWaitTimeout or kErrorOperationAborted.
    static uint32_t WaitReady(int fd, int wakeFd, short events, const Deadline& deadline);
    // One receive that waits for data: on success `received` is above 0.
    static uint32_t ReceiveAvailable(int fd, int wakeFd, void* data, size_t size, const Deadline& deadline,
                                     size_t& received);
    void ReleaseLocked();
    // Moves other's descriptors, state and kind here; other keeps none. Under other's lock (and this
    // one's unless it is being made).
    void TakeLocked(UnixSocket& other);

    mutable std::mutex m_Mutex;
    int m_Fd = -1;
    int m_WakeFd = -1;
    int m_ActiveCalls = 0;
    bool m_Closed = false;
    SocketKind m_Kind = SocketKind::Stream;
};

struct ConnectOptions {
    // Keep trying while the socket file is missing or nobody listens yet, until the deadline.
    bool waitForListener = false;
    // Asked between attempts while waiting; returning false gives up (for example when the
    // process that should listen has ended). Empty: keep waiting.
    std::function<bool()> keepWaiting;
    // The user the server must run as; the caller's effective uid when left at -1.
    uid_t expectedServerUid = static_cast<uid_t>(-1);
};

uint32_t ConnectUnixSocket(const std::string& path, SocketKind kind, const Deadline& deadline, UnixSocket& socket);
uint32_t ConnectUnixSocket(const std::string& path, SocketKind kind, const Deadline& deadline,
                           const ConnectOptions& options, UnixSocket& socket);

class UnixSocketServer {
public:
    UnixSocketServer() = default;
    // Closes the server and removes its socket file.
    ~UnixSocketServer();
    UnixSocketServer(const UnixSocketServer&) = delete;
    UnixSocketServer& operator=(const UnixSocketServer&) = delete;

    // Binds and listens on `path`. A socket file left by a server that is gone is removed first;
    // one a live server listens on gives kErrorPipeBusy (231); any other file at the path, or a
    // socket file of another user, is left alone and refused (kErrorAlreadyExists /
    // kErrorAccessDenied). The socket file is 0600 (less the umask) from the moment bind makes it.
    uint32_t Listen(const std::string& path, SocketKind kind, int backlog = 16);
    const std::string& Path() const { return m_Path; }
    SocketKind Kind() const { return m_Kind; }

    // The uid peers must have (default: this process's effective uid). For tests.
    void SetExpectedPeerUid(uid_t uid) { m_ExpectedUid = uid; }
    // Connections refused because the peer ran as another user.
    unsigned RefusedPeerCount() const { return m_RefusedPeers.load(); }

    // Waits for a peer of the right user; peers of other users are closed, counted, reported
    // through the trace hook, and the wait goes on.
    uint32_t Accept(UnixSocket& socket, const Deadline& deadline);

    // Wakes a blocked Accept (kErrorOperationAborted), stops listening and removes the socket file
    // if it is still the one this server made.
    void Close();

private:
    UnixSocket m_Listener;
    std::string m_Path;
    dev_t m_FileDevice = 0;
    ino_t m_FileInode = 0;
    SocketKind m_Kind = SocketKind::Stream;
    uid_t m_ExpectedUid = static_cast<uid_t>(-1);
    std::atomic<unsigned> m_RefusedPeers{0};
    std::mutex m_PathMutex;
};

}  // namespace platform
