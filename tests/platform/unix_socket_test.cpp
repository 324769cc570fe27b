/*
 * Checks the Unix socket layer against real sockets in a temporary folder: how pipe names become
 * socket paths, who may connect, and how bytes and messages travel. Most of the socket tests
 * follow one path: a server listens, a client connects, the server accepts, and data goes across;
 * the others start from a connected pair and need no path. Calls take a deadline and return an
 * error code, so a test can tell a timeout, a departed peer and a local close apart. Where a call
 * has to be blocked first, a second thread makes it and the test watches that thread's kernel
 * state before closing the socket.
 */
#include "platform/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/event.h"
#include "platform/runtime_dir.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/test_process/test_folders.h"

namespace {

// Waits (bounded) until thread `tid` of this process sleeps in the kernel, i.e. is blocked in a
// call; true when it was seen so.
bool WaitUntilBlocked(pid_t tid) {
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    return test_support::PollUntil(
        [&] {
            // Opened anew on each poll, because the state is a snapshot taken when the file is
            // read. If the thread is gone the line stays empty and the poll goes on until its
            // limit.
            std::ifstream in(stat);
            std::string line;
            std::getline(in, line);
            // The thread's name stands in parentheses and may itself hold spaces or ')', so the
            // search runs from the end. In "12 (a) b) S 1" the last ')' is followed by a space and
            // then the state letter, hence close + 2.
            const size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
        },
        std::chrono::seconds(5), std::chrono::milliseconds(1));
}

using platform::Deadline;
using platform::SocketKind;
using platform::UnixSocket;
using platform::UnixSocketServer;

// A function and not a constant, so that each call gets its own five seconds from that moment, not
// from the start of the run.
const Deadline kSoon() { return Deadline::AfterMs(5000); }

// The pipe prefix goes, with either kind of slash and in either case. In the rest, separators and
// control characters become '_', and so does a leading dot; an empty rest becomes "_". So
// "..\..\etc\passwd" gives "_." then "_", "..", "_etc" and "_passwd": later dots may stay, since
// no separator is left to make them a path step.
TEST(PipeNames, MapToSafeSocketNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\.\\pipe\\DNCRequest", "DNCRequest"},
        {"//./PIPE/DNCRequest", "DNCRequest"},
        {"DNCRequest", "DNCRequest"},
        {"\\\\.\\pipe\\a\\b/c", "a_b_c"},
        {"\\\\.\\pipe\\..", "_."},
        {"\\\\.\\pipe\\..\\..\\etc\\passwd", "_._.._etc_passwd"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"tab\there", "tab_here"},
        {"", "_"},
        {"\\\\.\\pipe\\", "_"},
    };
    for (const auto& [pipe, socket] : cases)
        EXPECT_EQ(platform::PipeNameToSocketName(pipe), socket) << pipe;
}

TEST(PipeNames, LiveInTheRuntimeFolder) {
    // A socket address holds only about a hundred bytes of path, so the folder has to sit under a
    // short base.
    test_support::ScopedTempDir runtime{test_support::ShortFolderBase()};
    test_support::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
    std::string path;
    ASSERT_EQ(platform::PipeNameToSocketPath("\\\\.\\pipe\\Kestrun_42", path), platform::kErrorSuccess);
    EXPECT_EQ(path, runtime.Path() + "/zorvanta-dnc/Kestrun_42");
}

TEST(PeerCheck, AcceptsOnlyTheExpectedUser) {
    platform::PeerCredentials peer;
    peer.uid = 1000;
    // The rule is equality of user ids and nothing else: the last case shows that root (0) gets no
    // exemption.
    EXPECT_TRUE(platform::IsPeerAllowed(peer, 1000));
    EXPECT_FALSE(platform::IsPeerAllowed(peer, 1001));
    EXPECT_FALSE(platform::IsPeerAllowed(peer, 0));
}

// GoogleTest builds a new fixture object for each test, so every test has an empty folder of its
// own and socket names cannot clash between tests.
class UnixSocketTest : public ::testing::Test {
protected:
    std::string SocketPath(const char* name) const { return folder_.Join(name); }
    test_support::ScopedTempDir folder_{test_support::ShortFolderBase()};
};

// The socket file is the user's alone from the moment it appears, whatever the umask: its mode is
// never changed after bind (a change by path would leave a window with the umask's mode, and
// would follow a link put at the path meanwhile). The folder's events are queued by the calls
// themselves, so they are all there when Listen returns.
TEST_F(UnixSocketTest, TheSocketFileIsMadeWithItsModeNotGivenItAfterwards) {
    // With a umask of 0 nothing is masked out, so a mode of 0600 can only come from Listen itself.
    // The umask belongs to the whole process; the destructor puts it back even when an ASSERT
    // leaves the test early.
    struct UmaskScope {
        mode_t previous = umask(0);
        ~UmaskScope() { umask(previous); }
    } umaskScope;
    // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting
    // for further events.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to be in place before Listen, or the creation would go unseen. IN_ATTRIB is
    // what a later chmod of the file would raise.
    ASSERT_GE(inotify_add_watch(watch, folder_.Path().c_str(), IN_CREATE | IN_ATTRIB), 0);
    UnixSocketServer server;
    const std::string path = SocketPath("modes");
    ASSERT_EQ(server.Listen(path, SocketKind::Stream), platform::kErrorSuccess);
    struct stat info {};
    // lstat does not follow links, so a link at the path would fail the socket check.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The wider mask also takes in the set-id and sticky bits, which must be clear.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    bool created = false;
    bool changed = false;
    // The bytes are read in place as inotify_event records, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Events about the folder itself carry no name (len is 0), and those for other entries
            // say nothing about the socket file.
            if (event->len > 0 && std::strcmp(event->name, "modes") == 0) {
                created = created || (event->mask & IN_CREATE) != 0;
                changed = changed || (event->mask & IN_ATTRIB) != 0;
            }
            // Records vary in size: a fixed header, then len bytes of name including its padding.
            // Stepping by the header alone would land inside the name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_TRUE(created);
    EXPECT_FALSE(changed) << "the mode was given after the file appeared";
}

TEST_F(UnixSocketTest, StreamServerAndClientExchangeBytes) {
    UnixSocketServer server;
    const std::string path = SocketPath("stream");
    ASSERT_EQ(server.Listen(path, SocketKind::Stream), platform::kErrorSuccess);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    UnixSocket client;
    // The kernel completes a connection as soon as the server listens, so one thread can connect
    // first and accept afterwards.
    ASSERT_EQ(platform::ConnectUnixSocket(path, SocketKind::Stream, kSoon(), client), platform::kErrorSuccess);
    UnixSocket accepted;
    ASSERT_EQ(server.Accept(accepted, kSoon()), platform::kErrorSuccess);
    EXPECT_EQ(server.RefusedPeerCount(), 0u);

    platform::PeerCredentials peer;
    ASSERT_EQ(accepted.GetPeerCredentials(peer), platform::kErrorSuccess);
    // Both ends live in this process, so the peer's credentials are our own.
    EXPECT_EQ(peer.uid, geteuid());
    EXPECT_EQ(peer.pid, getpid());

    // Larger than the socket buffers, so both sides must take turns.
    std::vector<uint8_t> sent(1 << 20);
    // 31 is odd, so the pattern passes through all 256 byte values before it repeats (0, 31, 62,
    // ... and 23 at index 9). Lost or swapped stretches then show up in the comparison.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 31);
    // Sending needs a thread of its own: on one thread SendAll would fill the buffers and wait for
    // a reader that had not started yet.
    std::thread writer([&] {
        size_t done = 0;
        EXPECT_EQ(client.SendAll(sent.data(), sent.size(), kSoon(), &done), platform::kErrorSuccess);
        EXPECT_EQ(done, sent.size());
    });
    std::vector<uint8_t> received(sent.size());
    size_t got = 0;
    // EXPECT and not ASSERT, because leaving here would destroy a joinable std::thread, which
    // terminates the process.
    EXPECT_EQ(accepted.ReceiveExactly(received.data(), received.size(), kSoon(), &got), platform::kErrorSuccess);
    writer.join();
    EXPECT_EQ(got, sent.size());
    EXPECT_EQ(received, sent);
}

TEST_F(UnixSocketTest, ServerRefusesAPeerOfAnotherUser) {
    UnixSocketServer server;
    const std::string path = SocketPath("guarded");
    ASSERT_EQ(server.Listen(path, SocketKind::Stream), platform::kErrorSuccess);
    server.SetExpectedPeerUid(geteuid() + 1);  // as if we were someone else

    UnixSocket client;
    // Connecting still succeeds: the server looks at the peer only when it accepts.
    ASSERT_EQ(platform::ConnectUnixSocket(path, SocketKind::Stream, kSoon(), client), platform::kErrorSuccess);
    UnixSocket accepted;
    // A refused peer is not an error of Accept. It is closed and counted, and Accept goes on
    // waiting for an acceptable one, so the short deadline is what ends this call.
    EXPECT_EQ(server.Accept(accepted, Deadline::AfterMs(100)), platform::kErrorWaitTimeout);
    EXPECT_FALSE(accepted.IsOpen());
    EXPECT_EQ(server.RefusedPeerCount(), 1u);
    // The refused client sees the connection closed.
    uint8_t byte = 0;
    EXPECT_EQ(client.ReceiveExactly(&byte, 1, kSoon()), platform::kErrorBrokenPipe);
}

TEST_F(UnixSocketTest, ClientRefusesAServerOfAnotherUser) {
    UnixSocketServer server;
    const std::string path = SocketPath("impostor");
    ASSERT_EQ(server.Listen(path, SocketKind::Stream), platform::kErrorSuccess);
    platform::ConnectOptions options;
    // The server never calls Accept here, so the refusal can only come from the client's own look
    // at who is listening. The socket is left closed, not half usable.
    options.expectedServerUid = geteuid() + 1;
    UnixSocket client;
    EXPECT_EQ(platform::ConnectUnixSocket(path, SocketKind::Stream, kSoon(), options, client),
              platform::kErrorAccessDenied);
    EXPECT_FALSE(client.IsOpen());
}

TEST_F(UnixSocketTest, SeqPacketKeepsMessageBoundaries) {
    UnixSocket a;
    UnixSocket b;
    ASSERT_EQ(UnixSocket::CreatePair(SocketKind::SeqPacket, a, b), platform::kErrorSuccess);
    const std::vector<std::string> messages = {"first", "x", std::string(3000, 'y')};
    // All three are queued before the first read. On a stream they could arrive as one run of 3006
    // bytes, which would fit the 4096 limit below; here each receive must give back exactly one.
    for (const auto& message : messages) {
        ASSERT_EQ(a.SendAll(message.data(), message.size(), kSoon()), platform::kErrorSuccess);
    }
    for (const auto& message : messages) {
        std::vector<uint8_t> received;
        ASSERT_EQ(b.ReceiveMessage(received, 4096, kSoon()), platform::kErrorSuccess);
        EXPECT_EQ(std::string(received.begin(), received.end()), message);
    }
    EXPECT_EQ(a.SendAll("", 0, kSoon()), platform::kErrorInvalidParameter);  // would read as the end
}

TEST_F(UnixSocketTest, SeqPacketRefusesAnOversizedMessageAndGoesOn) {
    UnixSocket a;
    UnixSocket b;
    ASSERT_EQ(UnixSocket::CreatePair(SocketKind::SeqPacket, a, b), platform::kErrorSuccess);
    const std::string big(100, 'b');
    ASSERT_EQ(a.SendAll(big.data(), big.size(), kSoon()), platform::kErrorSuccess);
    ASSERT_EQ(a.SendAll("ok", 2, kSoon()), platform::kErrorSuccess);
    std::vector<uint8_t> received;
    // The 100-byte message exceeds the limit of 10 and is dropped whole, with nothing handed over.
    // The next receive therefore gets "ok" and not the other 90 bytes.
    EXPECT_EQ(b.ReceiveMessage(received, 10, kSoon()), platform::kErrorMoreData);
    EXPECT_TRUE(received.empty());
    ASSERT_EQ(b.ReceiveMessage(received, 10, kSoon()), platform::kErrorSuccess);
    EXPECT_EQ(std::string(received.begin(), received.end()), "ok");
    a.Close();
    // The queue is empty by now, so the peer's close is reported as a broken pipe and not as an
    // empty message.
    EXPECT_EQ(b.ReceiveMessage(received, 10, kSoon()), platform::kErrorBrokenPipe);
}

TEST_F(UnixSocketTest, SeqPacketServerAndClient) {
    UnixSocketServer server;
    const std::string path = SocketPath("requests");
    ASSERT_EQ(server.Listen(path, SocketKind::SeqPacket), platform::kErrorSuccess);
    UnixSocket client;
    ASSERT_EQ(platform::ConnectUnixSocket(path, SocketKind::SeqPacket, kSoon(), client), platform::kErrorSuccess);
    UnixSocket accepted;
    ASSERT_EQ(server.Accept(accepted, kSoon()), platform::kErrorSuccess);
    ASSERT_EQ(client.SendAll("<request/>", 10, kSoon()), platform::kErrorSuccess);
    std::vector<uint8_t> message;
    ASSERT_EQ(accepted.ReceiveMessage(message, 1024, kSoon()), platform::kErrorSuccess);
    EXPECT_EQ(std::string(message.begin(), message.end()), "<request/>");
}

TEST_F(UnixSocketTest, CloseWakesABlockedAccept) {
    UnixSocketServer server;
    const std::string path = SocketPath("closing");
    ASSERT_EQ(server.Listen(path, SocketKind::Stream), platform::kErrorSuccess);
    // A plain variable is enough: it is read only after join, which orders the thread's write
    // before the read.
    uint32_t result = 0;
    std::atomic<pid_t> acceptorTid{0};
    platform::Event tidKnown(platform::EventReset::Manual, false);
    std::thread acceptor([&] {
        UnixSocket accepted;
        acceptorTid = gettid();
        tidKnown.Set();
        result = server.Accept(accepted, Deadline::Never());
    });
    // The event shows that the thread id is stored, the poll that the thread really sleeps.
    // Without both, Close could run before Accept had begun and the wake-up would go untested.
    ASSERT_EQ(tidKnown.Wait(10000), platform::kWaitObject0);
    EXPECT_TRUE(WaitUntilBlocked(acceptorTid));
    server.Close();
    acceptor.join();
    EXPECT_EQ(result, platform::kErrorOperationAborted);
    struct stat info {};
    EXPECT_NE(lstat(path.c_str(), &info), 0);  // the socket file went with the server
}

TEST_F(UnixSocketTest, CloseWakesABlockedRead) {
    UnixSocket a;
    UnixSocket b;
    ASSERT_EQ(UnixSocket::CreatePair(SocketKind::Stream, a, b), platform::kErrorSuccess);
    uint32_t result = 0;
    std::atomic<pid_t> readerTid{0};
    platform::Event tidKnown(platform::EventReset::Manual, false);
    std::thread reader([&] {
        uint8_t byte;
        readerTid = gettid();
        tidKnown.Set();
        result = b.ReceiveExactly(&byte, 1, Deadline::Never());
    });
    ASSERT_EQ(tidKnown.Wait(10000), platform::kWaitObject0);
    EXPECT_TRUE(WaitUntilBlocked(readerTid));
    // This closes the reader's own end, so the result is an aborted operation; a broken pipe would
    // mean that the other side had left.
    b.Close();
    reader.join();
    EXPECT_EQ(result, platform::kErrorOperationAborted);
    EXPECT_FALSE(b.IsOpen());
    uint8_t byte = 0;
    // On a closed socket the call returns at once, even though its deadline never comes.
    EXPECT_EQ(b.ReceiveExactly(&byte, 1, Deadline::Never()), platform::kErrorOperationAborted);
}

TEST_F(UnixSocketTest, ReadTimesOutWithAPartialCount) {
    UnixSocket a;
    UnixSocket b;
    ASSERT_EQ(UnixSocket::CreatePair(SocketKind::Stream, a, b), platform::kErrorSuccess);
    ASSERT_EQ(a.SendAll("abc", 3, kSoon()), platform::kErrorSuccess);
    char buffer[10];
    size_t got = 0;
    // Three of the ten bytes arrive before the deadline. The call fails, yet the count still tells
    // the caller how much of the buffer is filled.
    EXPECT_EQ(b.ReceiveExactly(buffer, sizeof(buffer), Deadline::AfterMs(20), &got), platform::kErrorWaitTimeout);
    EXPECT_EQ(got, 3u);
}

TEST_F(UnixSocketTest, WritingToAGonePeerIsABrokenPipeNotASignal) {
    UnixSocket a;
    UnixSocket b;
    ASSERT_EQ(UnixSocket::CreatePair(SocketKind::Stream, a, b), platform::kErrorSuccess);
    // Assigning an empty socket gives up the old one and so closes b's end. Writing to it would by
    // default raise SIGPIPE and kill the test process, so getting a return code at all is part of
    // the check.
    b = UnixSocket();  // the peer goes away
    std::vector<uint8_t> data(1 << 16, 1);
    EXPECT_EQ(a.SendAll(data.data(), data.size(), kSoon()), platform::kErrorBrokenPipe);
}

TEST_F(UnixSocketTest, ConnectReportsNobodyListening) {
    UnixSocket client;
    // Without waitForListener a missing socket file is reported right away.
    EXPECT_EQ(platform::ConnectUnixSocket(SocketPath("nobody"), SocketKind::Stream, kSoon(), client),
              platform::kErrorFileNotFound);
    platform::ConnectOptions options;
    options.waitForListener = true;
    int asked = 0;
    // Asked after failed attempts: the first two answers are true, the third is false, and the
    // client then gives up with the same code as without waiting.
    options.keepWaiting = [&] { return ++asked < 3; };
    EXPECT_EQ(platform::ConnectUnixSocket(SocketPath("nobody"), SocketKind::Stream, kSoon(), options, client),
              platform::kErrorFileNotFound);
    EXPECT_EQ(asked, 3);
    // 200 characters cannot fit a socket address; the name must be refused, not cut short to some
    // other path.
    const std::string tooLong = folder_.Join(std::string(200, 'n'));
    EXPECT_EQ(platform::ConnectUnixSocket(tooLong, SocketKind::Stream, kSoon(), client),
              platform::kErrorFilenameExcedRange);
}

TEST_F(UnixSocketTest, ConnectWaitsForALateListener) {
    const std::string path = SocketPath("late");
    UnixSocketServer server;
    // The server starts listening only once the client has found nobody and is waiting.
    platform::Event clientWaits(platform::EventReset::Manual, false);
    std::thread starter([&] {
        EXPECT_EQ(clientWaits.Wait(10000), platform::kWaitObject0);
        EXPECT_EQ(server.Listen(path, SocketKind::Stream), platform::kErrorSuccess);
    });
    platform::ConnectOptions options;
    options.waitForListener = true;
    // Called once an attempt has found nobody, so setting the event here proves that the client
    // came first. The event is manual, so setting it again on later rounds does no harm.
    options.keepWaiting = [&] {
        clientWaits.Set();
        return true;
    };
    UnixSocket client;
    EXPECT_EQ(platform::ConnectUnixSocket(path, SocketKind::Stream, kSoon(), options, client), platform::kErrorSuccess);
    starter.join();
}

TEST_F(UnixSocketTest, ListenReplacesOnlyAStaleSocketOfItsOwn) {
    const std::string path = SocketPath("reused");
    {
        // A server that died without removing its socket file leaves it behind.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        // bind creates the file and close does not remove it, which leaves just what a killed
        // server would.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    UnixSocketServer first;
    ASSERT_EQ(first.Listen(path, SocketKind::Stream), platform::kErrorSuccess);
    UnixSocketServer second;
    // The same path as before, but now somebody is listening, so the file must not be replaced.
    EXPECT_EQ(second.Listen(path, SocketKind::Stream), platform::kErrorPipeBusy);  // a live server
    second.Close();
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);  // the second server did not remove the first one's file

    const std::string plainFile = SocketPath("plain");
    std::ofstream(plainFile) << "data";
    UnixSocketServer third;
    // Anything at the path that is not a socket stays where it is, and Listen fails instead.
    EXPECT_EQ(third.Listen(plainFile, SocketKind::Stream), platform::kErrorAlreadyExists);
    EXPECT_EQ(lstat(plainFile.c_str(), &info), 0);
}

}  // namespace
