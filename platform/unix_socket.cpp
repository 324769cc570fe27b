/*
 * Wraps Unix domain sockets, both byte streams and message sockets, in calls that wait up to a
 * deadline and can be broken off from another thread. A call tries the system call first and only
 * on EAGAIN goes to WaitReady, which polls the socket together with an eventfd that Close makes
 * readable. BeginCall and EndCall count the calls under way, so Close leaves the descriptors open
 * until the last one is out. Connecting and accepting hand over a socket only after the peer's
 * user has passed IsPeerAllowed.
 */
#include "platform/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/result_codes.h"
#include "platform/runtime_dir.h"
#include "platform/trace_hook.h"

namespace platform {

namespace {

int SocketType(SocketKind kind) { return kind == SocketKind::Stream ? SOCK_STREAM : SOCK_SEQPACKET; }

uint32_t MakeAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // A zero byte inside would cut the path short, and one at the start would name a socket in
    // Linux's abstract namespace instead of a file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return kErrorInvalidParameter;
    // The terminating zero must fit too: with Linux's 108-byte sun_path the longest path is 107
    // bytes.
    if (path.size() >= sizeof(address.sun_path))
        return kErrorFilenameExcedRange;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return kErrorSuccess;
}

// The errors that mean the connection is gone share one code, the same that ReceiveAvailable gives
// for an orderly end.
uint32_t SocketErrorCode(int error) {
    switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN: return kErrorBrokenPipe;
    case EINTR: return kErrorOperationAborted;
    default: return ResultCodeFromErrno(error, ErrnoContext::Other);
    }
}

// The kernel recorded these values itself; they are not something the peer sends. On failure
// `peer` is left as it was.
uint32_t ReadPeer(int fd, PeerCredentials& peer) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return ResultCodeFromErrno(errno, ErrnoContext::Other);
    }
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    return kErrorSuccess;
}

// One attempt to connect; the new descriptor in `fd` on success.
int TryConnect(const sockaddr_un& address, SocketKind kind, int& fd) {
    fd = socket(AF_UNIX, SocketType(kind) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return 0;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    fd = -1;
    return error;
}

}  // namespace

// ---- names

std::string PipeNameToSocketName(std::string_view pipeName) {
    // "\\.\pipe\" with either slash, in any case.
    constexpr std::string_view kPrefix = "\\\\.\\pipe\\";
    // The rest of the name keeps its case: "//./PIPE/App\one" loses its first nine characters and
    // ends as "App_one".
    if (pipeName.size() >= kPrefix.size()) {
        bool matches = true;
        for (size_t i = 0; i < kPrefix.size() && matches; ++i) {
            char c = pipeName[i];
            if (c == '/')
                c = '\\';
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            matches = c == kPrefix[i];
        }
        if (matches)
            pipeName.remove_prefix(kPrefix.size());
    }
    std::string name;
    for (const char c : pipeName) {
        const auto byte = static_cast<unsigned char>(c);
        // The result has to be a single file name, so separators and control characters become
        // "_". Two pipe names that differ only in such characters therefore share one socket name.
        const bool unsafe = c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
        name += unsafe ? '_' : c;
    }
    if (name.empty())
        return "_";
    // Keeps "." and ".." from naming a folder: ".." becomes "_.".
    if (name.front() == '.')
        name.front() = '_';
    return name;
}

uint32_t PipeNameToSocketPath(std::string_view pipeName, std::string& path) {
    std::string folder;
    const uint32_t result = RuntimeFolder(folder);
    // The path is filled in even when RuntimeFolder fails, so only the result tells whether it can
    // be used.
    path = folder + "/" + PipeNameToSocketName(pipeName);
    return result;
}

// ---- connected sockets

UnixSocket::~UnixSocket() {
    // No call may still be running on another thread here: the descriptors are closed whatever
    // m_ActiveCalls says.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Closed = true;
    ReleaseLocked();
}

UnixSocket::UnixSocket(UnixSocket&& other) noexcept {
    std::lock_guard<std::mutex> lock(other.m_Mutex);
    TakeLocked(other);
}

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept {
    if (this == &other)
        return *this;
    // Takes both mutexes without risk of deadlock when two threads assign the same two sockets in
    // opposite directions.
    std::scoped_lock lock(m_Mutex, other.m_Mutex);
    m_Closed = true;
    ReleaseLocked();
    TakeLocked(other);
    return *this;
}

// The caller holds the other socket's mutex, and this one's too unless the object is still being
// built. m_ActiveCalls is not carried over, so a socket may be moved only while no call runs on
// it. The source is left without descriptors, and BeginCall then refuses it.
void UnixSocket::TakeLocked(UnixSocket& other) {
    m_Fd = other.m_Fd;
    m_WakeFd = other.m_WakeFd;
    m_Closed = other.m_Closed;
    m_Kind = other.m_Kind;
    other.m_Fd = -1;
    other.m_WakeFd = -1;
}

// Takes ownership of fd at once, even on failure, so a caller must not close it afterwards. The
// eventfd is new each time; a wake-up left from an earlier Close cannot reach calls on the new
// socket.
uint32_t UnixSocket::Adopt(int fd, SocketKind kind) {
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        close(fd);
        return ResultCodeFromErrno(error, ErrnoContext::Other);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Closed = true;
    ReleaseLocked();
    m_Fd = fd;
    m_WakeFd = wake;
    m_Kind = kind;
    m_Closed = false;
    m_ActiveCalls = 0;
    return kErrorSuccess;
}

// Needs m_Mutex held. Setting both to -1 makes a second call harmless, where closing again could
// hit a number the process has since reused.
void UnixSocket::ReleaseLocked() {
    if (m_Fd >= 0)
        close(m_Fd);
    if (m_WakeFd >= 0)
        close(m_WakeFd);
    m_Fd = -1;
    m_WakeFd = -1;
}

// Each true needs exactly one EndCall. The descriptors are copied out so that the system calls run
// without the mutex; otherwise Close could not get in to wake them.
bool UnixSocket::BeginCall(int& fd, int& wakeFd) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Closed || m_Fd < 0)
        return false;
    ++m_ActiveCalls;
    fd = m_Fd;
    wakeFd = m_WakeFd;
    return true;
}

void UnixSocket::EndCall() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    --m_ActiveCalls;
    // The last call to leave completes a Close that found calls still under way.
    if (m_Closed && m_ActiveCalls == 0)
        ReleaseLocked();
}

bool UnixSocket::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Fd >= 0 && !m_Closed;
}

void UnixSocket::Close() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Closed)
        return;
    // Set before the wake-up, so no new call can begin while the running ones are being sent home.
    m_Closed = true;
    if (m_WakeFd >= 0) {
        const uint64_t one = 1;
        // Nobody reads the eventfd, so it stays readable and wakes every waiting call, including
        // one that only reaches poll later.
        [[maybe_unused]] const ssize_t n = write(m_WakeFd, &one, sizeof(one));
    }
    if (m_Fd >= 0)
        shutdown(m_Fd, SHUT_RDWR);
    if (m_ActiveCalls == 0)
        ReleaseLocked();
}

// Success means only that trying again is worthwhile: a hang-up or error on the socket also
// returns it, and the caller's next system call then names the cause.
uint32_t UnixSocket::WaitReady(int fd, int wakeFd, short events, const Deadline& deadline) {
    pollfd entries[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int ready = poll(entries, 2, deadline.PollTimeoutMs());
    if (ready < 0)
        return errno == EINTR ? kErrorOperationAborted : ResultCodeFromErrno(errno, ErrnoContext::Other);
    // Looked at before the socket, so a Close wins even when data is ready as well.
    if (entries[1].revents != 0)
        return kErrorOperationAborted;
    if (ready == 0)
        return kErrorWaitTimeout;
    return kErrorSuccess;  // ready, or an error/hang-up the next call will report
}

uint32_t UnixSocket::CreatePair(SocketKind kind, UnixSocket& first, UnixSocket& second) {
    int fds[2];
    if (socketpair(AF_UNIX, SocketType(kind) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        return ResultCodeFromErrno(errno, ErrnoContext::Other);
    }
    const uint32_t result = first.Adopt(fds[0], kind);
    if (result != kErrorSuccess) {
        // The failed Adopt has already closed fds[0]; only the other end is left to close.
        close(fds[1]);
        return result;
    }
    return second.Adopt(fds[1], kind);
}

uint32_t UnixSocket::SendAll(const void* data, size_t size, const Deadline& deadline, size_t* sent) {
    if (sent)
        *sent = 0;
    if (data == nullptr && size != 0)
        return kErrorInvalidParameter;
    // The receiver takes an empty message for the end of the connection.
    if (m_Kind == SocketKind::SeqPacket && size == 0)
        return kErrorInvalidParameter;
    int fd = -1;
    int wakeFd = -1;
    if (!BeginCall(fd, wakeFd))
        return kErrorOperationAborted;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    uint32_t result = kErrorSuccess;
    while (done < size) {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE; without it SIGPIPE would by default end
        // the process.
        const ssize_t n = send(fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<size_t>(n);  // a message socket sends all or nothing
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            result = WaitReady(fd, wakeFd, POLLOUT, deadline);
            if (result != kErrorSuccess)
                break;
            continue;
        }
        result = SocketErrorCode(errno);
        break;
    }
    EndCall();
    // Also set on failure: if 600 of 1000 bytes went out before the deadline passed, this is 600
    // and the result is kErrorWaitTimeout. A stream cannot take those bytes back.
    if (sent)
        *sent = done;
    return result;
}

uint32_t UnixSocket::ReceiveExactly(void* data, size_t size, const Deadline& deadline, size_t* received) {
    if (received)
        *received = 0;
    if (m_Kind != SocketKind::Stream)
        return kErrorInvalidParameter;
    if (data == nullptr && size != 0)
        return kErrorInvalidParameter;
    int fd = -1;
    int wakeFd = -1;
    if (!BeginCall(fd, wakeFd))
        return kErrorOperationAborted;
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    uint32_t result = kErrorSuccess;
    while (done < size && result == kErrorSuccess) {
        size_t got = 0;
        result = ReceiveAvailable(fd, wakeFd, bytes + done, size - done, deadline, got);
        // Added before the result is tested. With 8 bytes wanted, 5 arriving and the peer then
        // closing, the caller gets kErrorBrokenPipe and a count of 5.
        done += got;
    }
    EndCall();
    if (received)
        *received = done;
    return result;
}

uint32_t UnixSocket::ReceiveSome(void* data, size_t size, const Deadline& deadline, size_t& received) {
    received = 0;
    // Size 0 is refused because recv would return 0 for it, which reads as the end of the stream.
    if (m_Kind != SocketKind::Stream || data == nullptr || size == 0)
        return kErrorInvalidParameter;
    int fd = -1;
    int wakeFd = -1;
    if (!BeginCall(fd, wakeFd))
        return kErrorOperationAborted;
    const uint32_t result = ReceiveAvailable(fd, wakeFd, data, size, deadline, received);
    EndCall();
    return result;
}

// Returns with the first bytes that arrive, however few. The caller must be between BeginCall and
// EndCall, which keep both descriptors open, and must pass a size above 0.
uint32_t UnixSocket::ReceiveAvailable(int fd, int wakeFd, void* data, size_t size, const Deadline& deadline,
                                      size_t& received) {
    received = 0;
    for (;;) {
        const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n > 0) {
            received = static_cast<size_t>(n);
            return kErrorSuccess;
        }
        // The peer has closed its side. The shutdown in our own Close can show up here the same
        // way, so a local close may give kErrorBrokenPipe instead of kErrorOperationAborted.
        if (n == 0)
            return kErrorBrokenPipe;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return SocketErrorCode(errno);
        const uint32_t result = WaitReady(fd, wakeFd, POLLIN, deadline);
        if (result != kErrorSuccess)
            return result;
    }
}

// Peeks at the length, sizes the buffer to fit, then takes the message. Only one thread may
// receive at a time, since another could take the peeked message between the two steps.
uint32_t UnixSocket::ReceiveMessage(std::vector<uint8_t>& message, size_t maxSize, const Deadline& deadline) {
    message.clear();
    if (m_Kind != SocketKind::SeqPacket)
        return kErrorInvalidParameter;
    int fd = -1;
    int wakeFd = -1;
    if (!BeginCall(fd, wakeFd))
        return kErrorOperationAborted;
    uint32_t result = kErrorSuccess;
    for (;;) {
        // With MSG_TRUNC a message socket reports the whole length of the next message.
        const ssize_t length = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length == 0) {
            result = kErrorBrokenPipe;  // empty messages are never sent, so this is the end
            break;
        }
        if (length < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                result = WaitReady(fd, wakeFd, POLLIN, deadline);
                if (result != kErrorSuccess)
                    break;
                continue;
            }
            result = SocketErrorCode(errno);
            break;
        }
        // The oversized message is lost, and the next call starts with the one after it. With
        // maxSize 4096 and 5000 bytes waiting, the caller gets kErrorMoreData and an empty vector.
        if (static_cast<size_t>(length) > maxSize) {
            recv(fd, nullptr, 0, MSG_TRUNC | MSG_DONTWAIT);  // drop it
            result = kErrorMoreData;
            break;
        }
        message.resize(static_cast<size_t>(length));
        const ssize_t n = recv(fd, message.data(), message.size(), MSG_DONTWAIT);
        if (n != length) {
            message.clear();
            result = n < 0 ? SocketErrorCode(errno) : kErrorInvalidData;
        }
        break;
    }
    EndCall();
    return result;
}

uint32_t UnixSocket::GetPeerCredentials(PeerCredentials& peer) const {
    // Held across the query so that Close cannot give up the descriptor meanwhile; getsockopt does
    // not wait.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Fd < 0 || m_Closed)
        return kErrorInvalidHandle;
    return ReadPeer(m_Fd, peer);
}

// ---- connecting

uint32_t ConnectUnixSocket(const std::string& path, SocketKind kind, const Deadline& deadline, UnixSocket& socket) {
    return ConnectUnixSocket(path, kind, deadline, ConnectOptions{}, socket);
}

uint32_t ConnectUnixSocket(const std::string& path, SocketKind kind, const Deadline& deadline,
                           const ConnectOptions& options, UnixSocket& socket) {
    sockaddr_un address{};
    if (const uint32_t made = MakeAddress(path, address); made != kErrorSuccess)
        return made;
    int fd = -1;
    for (;;) {
        const int error = TryConnect(address, kind, fd);
        if (error == 0)
            break;
        // EAGAIN: the listener's queue is full. ENOENT / ECONNREFUSED: nobody listens (yet).
        const bool retry = error == EAGAIN || (options.waitForListener && (error == ENOENT || error == ECONNREFUSED));
        // Tested after the attempt, so even an expired deadline gets one try. keepWaiting is asked
        // only when another round would otherwise follow, and rounds are spaced by sleeps of 10
        // ms, or less when the deadline is nearer.
        if (!retry || deadline.Expired() || (options.keepWaiting && !options.keepWaiting())) {
            if (error == ENOENT)
                return kErrorFileNotFound;
            if (error == ECONNREFUSED)
                return kErrorConnectionRefused;
            if (error == EAGAIN)
                return kErrorPipeBusy;
            return ResultCodeFromErrno(error, ErrnoContext::Other);
        }
        std::this_thread::sleep_for(
            std::min<Deadline::Clock::duration>(deadline.Remaining(), std::chrono::milliseconds(10)));
    }
    PeerCredentials server;
    // An expected user of -1 stands for this process's own effective user.
    const uid_t expected = options.expectedServerUid == static_cast<uid_t>(-1) ? geteuid() : options.expectedServerUid;
    if (const uint32_t read = ReadPeer(fd, server); read != kErrorSuccess) {
        close(fd);
        return read;
    }
    // Checked before the caller gets the socket, so nothing is sent to a server run by an
    // unexpected user, and the caller's `socket` stays as it was on refusal.
    if (!IsPeerAllowed(server, expected)) {
        close(fd);
        ReportTrace("Socket " + path + " is served by user " + std::to_string(server.uid) + "; connection refused");
        return kErrorAccessDenied;
    }
    return socket.Adopt(fd, kind);
}

// ---- listening

UnixSocketServer::~UnixSocketServer() { Close(); }

uint32_t UnixSocketServer::Listen(const std::string& path, SocketKind kind, int backlog) {
    sockaddr_un address{};
    if (const uint32_t made = MakeAddress(path, address); made != kErrorSuccess)
        return made;
    if (m_Listener.IsOpen())
        return kErrorInvalidParameter;

    struct stat info {};
    // lstat looks at a link itself, not its target, so a symbolic link at the path counts as "not
    // a socket" and is left alone.
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return kErrorAlreadyExists;  // never remove anything but a socket
        if (info.st_uid != geteuid())
            return kErrorAccessDenied;
        int probe = -1;
        // Only ECONNREFUSED shows a file left behind with no listener. Success means a live
        // server, and so does EAGAIN, where its queue is merely full.
        const int error = TryConnect(address, kind, probe);
        if (probe >= 0)
            close(probe);
        if (error != ECONNREFUSED)
            return kErrorPipeBusy;  // a live server (or one we cannot judge)
        // ENOENT is fine: the file has gone since the lstat.
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return ResultCodeFromErrno(errno, ErrnoContext::Path);
    }

    const int fd = socket(AF_UNIX, SocketType(kind) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ResultCodeFromErrno(errno, ErrnoContext::Other);
    // The socket file takes the socket's own mode (less the umask) when bind makes it, so it is the
    // user's alone from its first moment. A chmod after bind would leave a window with the umask's
    // mode and would follow a link swapped in at the path; narrowing the umask around bind would
    // change it for every thread of the process.
    if (fchmod(fd, 0600) != 0) {
        const int error = errno;
        close(fd);
        return ResultCodeFromErrno(error, ErrnoContext::Other);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        close(fd);
        // Someone else bound the path after the check above.
        return error == EADDRINUSE ? kErrorPipeBusy : ResultCodeFromErrno(error, ErrnoContext::Path);
    }
    // The file exists since bind, so its device and inode can be noted here for Close. Until
    // listen succeeds, clients get ECONNREFUSED.
    if (lstat(path.c_str(), &info) != 0 || listen(fd, backlog) != 0) {
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        return ResultCodeFromErrno(error, ErrnoContext::Other);
    }
    if (const uint32_t adopted = m_Listener.Adopt(fd, kind); adopted != kErrorSuccess) {
        // Adopt has already closed the descriptor; only the file is left to remove.
        unlink(path.c_str());
        return adopted;
    }
    std::lock_guard<std::mutex> lock(m_PathMutex);
    m_Path = path;
    m_FileDevice = info.st_dev;
    m_FileInode = info.st_ino;
    m_Kind = kind;
    return kErrorSuccess;
}

// Waits for the first connection whose user is allowed. Refused ones are closed, counted and
// traced, and the loop goes on under the same deadline.
uint32_t UnixSocketServer::Accept(UnixSocket& socket, const Deadline& deadline) {
    int fd = -1;
    int wakeFd = -1;
    if (!m_Listener.BeginCall(fd, wakeFd))
        return kErrorOperationAborted;
    const uid_t expected = m_ExpectedUid == static_cast<uid_t>(-1) ? geteuid() : m_ExpectedUid;
    std::string path;
    {
        // Copied for the trace line, so the lock is not held during the wait.
        std::lock_guard<std::mutex> lock(m_PathMutex);
        path = m_Path;
    }
    uint32_t result = kErrorSuccess;
    int accepted = -1;
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, and
        // setting close-on-exec here leaves no gap in which another thread's fork and exec could
        // pass it on.
        accepted = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                result = UnixSocket::WaitReady(fd, wakeFd, POLLIN, deadline);
                if (result != kErrorSuccess)
                    break;
                continue;
            }
            // The client gave up while still in the queue; the next one may be fine.
            if (errno == ECONNABORTED)
                continue;
            result = SocketErrorCode(errno);
            break;
        }
        PeerCredentials peer;
        if (ReadPeer(accepted, peer) == kErrorSuccess && IsPeerAllowed(peer, expected))
            break;
        close(accepted);
        accepted = -1;
        ++m_RefusedPeers;
        ReportTrace("Socket " + path + ": refused a connection of user " + std::to_string(peer.uid) + " (pid " +
                    std::to_string(peer.pid) + ")");
    }
    // Ends the use of the listener only. If Close came in meanwhile, this releases its
    // descriptors, yet a connection already accepted is still handed over below.
    m_Listener.EndCall();
    if (accepted < 0)
        return result;
    return socket.Adopt(accepted, m_Kind);
}

void UnixSocketServer::Close() {
    // Comes first, so that a waiting Accept wakes and no new one begins before the file goes.
    m_Listener.Close();
    std::lock_guard<std::mutex> lock(m_PathMutex);
    if (m_Path.empty())
        return;
    struct stat info {};
    // The file is removed only if it is still the one Listen made: another server may have put its
    // own socket at the same path, and unlinking that would cut it off from new clients.
    if (lstat(m_Path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == m_FileDevice &&
        info.st_ino == m_FileInode) {
        unlink(m_Path.c_str());
    }
    // An empty path marks the work as done, so a second Close, such as the destructor's, stops
    // early.
    m_Path.clear();
}

}  // namespace platform
