// A real Kestrun process driven through its socket, with the test protocol plug-in.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/registry_settings.h"
#include "platform/process_spawn.h"
#include "platform/registry_store.h"
#include "platform/shared_library.h"
#include "protocolhost/host_options.h"
#include "protocolhost/kestrun_client.h"
#include "protocolhost/kestrun_host.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/test_process/private_program.h"
#include "tools/test_process/test_folders.h"

namespace {

constexpr const RegistryTextSetting& kProcessModeSetting = registry_settings::kProtocolProcessMode;

using test_support::ScopedEnv;
using test_support::ScopedRegistryDir;
using test_support::ScopedTempDir;

std::string PluginPath(const char* file) {
    if (const char* over = std::getenv("VEXA_KESTRUN_TEST_PLUGIN_DIR"))
        return std::string(over) + "/" + file;
    return std::string(VEXA_TEST_PLUGIN_DIR) + "/" + file;
}

// The host serves only a plug-in that exports RunAsExe.
bool PluginCanBeHosted(const std::string& path) {
    platform::SharedLibrary library;
    return library.Open(path) == 0 && library.Symbol("RunAsExe") != nullptr;
}

ProtocolMessage Message(int code, std::string_view data = {}) {
    ProtocolMessage message;
    InitMessage(&message, code);
    if (!data.empty())
        std::memcpy(message.Data, data.data(), data.size());
    message.DataLength = static_cast<uint32_t>(data.size());
    return message;
}

std::string MessageBytes(const ProtocolMessage& message) {
    return std::string(reinterpret_cast<const char*>(&message), sizeof message);
}

// Whatever the pipe holds now, or after its first byte arrives (up to 5 s); empty when nothing came.
std::string ReadPipeText(int fd, int waitMs = 5000) {
    std::string text;
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, text.empty() ? waitMs : 0) == 1 && (ready.revents & POLLIN) != 0) {
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

int32_t FirstWord(const ProtocolMessage& message) {
    int32_t value;
    std::memcpy(&value, message.Data, sizeof value);
    return value;
}

// Sends the bytes, ends the sending side, and tells whether any reply byte came back before
// the host closed the connection.
bool AnyReplyAfterHalfClose(const std::string& path, const std::string& bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bool replied = true;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) &&
            shutdown(fd, SHUT_WR) == 0) {
            pollfd ready{fd, POLLIN, 0};
            char byte;
            replied = poll(&ready, 1, 20000) != 1 || recv(fd, &byte, 1, 0) != 0;
        }
    }
    if (fd >= 0)
        close(fd);
    return replied;
}

class KestrunProcess : public ::testing::Test {
protected:
    ScopedTempDir temp{test_support::ShortFolderBase()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", temp.Path()};
    ScopedRegistryDir registry{temp.Path()};
    ScopedEnv journal{"VEXA_TEST_PROTOCOL_JOURNAL", temp.Join("journal.txt")};
    // The host runs as a copy of its own, which a Vexa of this build started meanwhile leaves alone.
    const std::string kestrun = test_support::PrivateKestrunPath();
    platform::ChildProcess host;
    std::string pipe = "kestrun-test-" + std::to_string(getpid());
    std::unique_ptr<KestrunClient> client;

    void SetMode(const std::string& mode) {
        auto key = platform::KeyScope::Create(kProcessModeSetting.root, kProcessModeSetting.keyPath);
        ASSERT_EQ(key.WriteValue(kProcessModeSetting.valueName, platform::RegistryValue::String(mode)), 0u);
    }

    void Start(const std::string& dll, std::vector<std::string> extra = {}) {
        ASSERT_FALSE(kestrun.empty());
        platform::SpawnRequest request;
        request.program = kestrun;
        request.arguments = {"--pipe", pipe, "--DLL", dll};
        request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_EQ(host.Spawn(request, &error), 0u) << error;
        client = std::make_unique<KestrunClient>(pipe);
    }

    void StartLoopback(std::vector<std::string> extra = {}) {
        std::string dll = PluginPath("test_loop.so");
        if (!PluginCanBeHosted(dll))
            GTEST_SKIP() << dll << " does not export RunAsExe";
        Start(dll, std::move(extra));
    }

    uint32_t Status(uint16_t operation, std::string_view payload = {}, uint32_t timeoutMs = 0) {
        KestrunReply reply;
        EXPECT_EQ(client->Request(operation, payload, reply, timeoutMs), 0u);
        EXPECT_TRUE(reply.received) << GetOperationName(operation);
        return reply.received ? reply.header.status : 0xFFFFFFFFu;
    }

    ProtocolMessage Exchange(uint16_t operation, ProtocolMessage message, uint32_t expectedStatus = 0) {
        KestrunReply reply;
        EXPECT_EQ(client->Exchange(operation, message, reply), 0u);
        EXPECT_TRUE(reply.received);
        EXPECT_EQ(reply.header.status, expectedStatus) << GetOperationName(operation) << " " << message.Code;
        return message;
    }

    void Configure(const std::string& settings) { Exchange(kOpIoctl, Message(PROTMSG_IOCTL_SETBYTEBUF, settings)); }

    // Waits for the host to end; its exit code as the parent sees it.
    int ExitCode(uint32_t timeoutMs = 20000) {
        platform::ProcessExit exit;
        EXPECT_EQ(host.Wait(timeoutMs, &exit), 0u);
        EXPECT_TRUE(exit.exited);
        return exit.code;
    }

    std::string Journal() {
        std::ifstream in(temp.Join("journal.txt"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool SocketFileExists() const {
        struct stat info {};
        return lstat(client->SocketPath().c_str(), &info) == 0;
    }

    // Waits (bounded) until the plug-in's journal holds `text`.
    bool WaitForJournal(const std::string& text) {
        return test_support::PollUntil([&] { return Journal().find(text) != std::string::npos; },
                                       std::chrono::seconds(20));
    }

    // A connection that sends nothing; -1 when none could be made.
    int ConnectRaw() const {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", client->SocketPath().c_str());
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }

    // Sockets the host holds open (connections plus its listener).
    size_t HostSocketCount() const {
        std::string folder = "/proc/" + std::to_string(host.Pid()) + "/fd";
        size_t count = 0;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                char target[64] = {};
                std::string link = folder + "/" + entry->d_name;
                if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
                    ++count;
            }
            closedir(dir);
        }
        return count;
    }

    // The host closes the connection (within 20 s) without a reply; closes fd.
    static void ExpectClosedWithoutReply(int fd) {
        pollfd ready{fd, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 20000), 1);
        char byte;
        EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0);
        close(fd);
    }

    void TearDown() override {
        if (host.IsValid() && host.IsRunning()) {
            host.Kill();
            host.Wait(5000);
        }
    }
};

// A command line the host cannot use ends with 2 and the usage on standard error, after a line
// naming the argument at fault.
TEST_F(KestrunProcess, InvalidCommandLineEndsWithTwo) {
    const std::string errors = temp.Join("stderr.txt");
    struct Case {
        std::vector<std::string> arguments;
        std::string fault;  // the line before the usage; empty: the usage alone
    };
    const Case cases[] = {
        {{}, ""},
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"--pipe"}, "Kestrun: --pipe without its value\n"},
        {{"--PIPE", "x"}, "Kestrun: unknown argument \"--PIPE\"\n"},
        {{"--pipe", "x", "--dll", "p.so"}, "Kestrun: unknown argument \"--dll\"\n"},
        {{"--pipe", "x", "--timeout", "0"}, "Kestrun: --timeout \"0\" is no time-out in milliseconds\n"},
        {{"--DLL", "p.so"}, "Kestrun: no pipe name (--pipe NAME)\n"},
        // Asking for the usage is a command line of its own: after other arguments it is unknown.
        {{"--pipe", "x", "--help"}, "Kestrun: unknown argument \"--help\"\n"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& arguments = c.arguments;
        platform::ChildProcess child;
        platform::SpawnRequest request;
        // The shell only sends the host's standard error to a file.
        request.program = "/bin/sh";
        request.arguments = {"-c", "exec \"$0\" \"$@\" 2>\"" + errors + "\"", kestrun};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(child.Spawn(request), 0u);
        platform::ProcessExit exit;
        ASSERT_EQ(child.Wait(20000, &exit), 0u);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, kExitInvalidCommandLine);
        std::ifstream in(errors);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, c.fault + KestrunUsageText()) << arguments.size();
    }
    EXPECT_NE(std::string(KestrunUsageText()).find("244 after a normal end"), std::string::npos);
}

TEST_F(KestrunProcess, UnusablePluginMeansNoReplies) {
    for (const std::string& dll : {temp.Join("missing.so"), PluginPath("not_a_plugin.so")}) {
        Start(dll);
        KestrunReply reply;
        ASSERT_EQ(client->Request(kOpPing, {}, reply), 0u);
        EXPECT_FALSE(reply.received) << dll;
        ASSERT_EQ(client->Request(kOpInitialize, {}, reply), 0u);
        EXPECT_FALSE(reply.received) << dll;
        host.Kill();
        host.Wait(5000);
        host = platform::ChildProcess();
    }
}

// A host that cannot serve stays up, as its client expects, and says why on standard error: at its
// start for a plug-in not named or not there, at the first connection for one the loader refuses.
TEST_F(KestrunProcess, AHostThatCannotServeSaysWhyOnStandardError) {
    const std::string errors = temp.Join("stderr.txt");
    struct Case {
        std::vector<std::string> dll;  // the --DLL pair, or none
        std::string said;
    };
    const std::string missing = temp.Join("missing.so");
    const std::string foreign = PluginPath("not_a_plugin.so");
    const std::string noRunAsExe = PluginPath("test_norunasexe.so");
    const std::string folder = temp.Path();
    const Case cases[] = {
        {{}, "Kestrun: no plug-in named (--DLL PLUGIN.so); no request is answered\n"},
        {{"--DLL", missing},
         "Kestrun: the plug-in " + missing + " cannot be served (No such file or directory); no request is answered\n"},
        {{"--DLL", foreign}, "Kestrun: the plug-in " + foreign + " cannot be served ("},
        {{"--DLL", noRunAsExe},
         "Kestrun: the plug-in " + noRunAsExe + " cannot be served (it exports no RunAsExe); no request is answered\n"},
        {{"--DLL", folder},
         "Kestrun: the plug-in " + folder + " cannot be served (not a file); no request is answered\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        platform::SpawnRequest request;
        request.program = "/bin/sh";
        request.arguments = {"-c", "exec \"$0\" \"$@\" 2>\"" + errors + "\"", kestrun, "--pipe", pipe};
        request.arguments.insert(request.arguments.end(), c.dll.begin(), c.dll.end());
        ASSERT_EQ(host.Spawn(request), 0u);
        client = std::make_unique<KestrunClient>(pipe);
        KestrunReply reply;
        ASSERT_EQ(client->Request(kOpPing, {}, reply), 0u);
        EXPECT_FALSE(reply.received);
        auto said = [&] {
            std::ifstream in(errors);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        EXPECT_TRUE(test_support::PollUntil([&] { return said().rfind(c.said, 0) == 0; }, std::chrono::seconds(20)))
            << said();
        // Told once: a second connection, refused as the first, adds nothing.
        const std::string afterFirst = said();
        ASSERT_EQ(client->Request(kOpPing, {}, reply), 0u);
        EXPECT_FALSE(reply.received);
        EXPECT_EQ(said(), afterFirst);
        EXPECT_TRUE(host.IsRunning());
        host.Kill();
        host.Wait(5000);
        host = platform::ChildProcess();
    }
}

TEST_F(KestrunProcess, PluginWithoutRunAsExeIsNeverServed) {
    std::string dll = PluginPath("test_norunasexe.so");
    ASSERT_FALSE(PluginCanBeHosted(dll));
    Start(dll);
    KestrunReply reply;
    ASSERT_EQ(client->Request(kOpPing, {}, reply), 0u);
    EXPECT_FALSE(reply.received);
}

TEST_F(KestrunProcess, EveryOperationInClientOrder) {
    SetMode("KEEP");
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpPing), 0u);
    EXPECT_EQ(Status(kOpInitialize), 0u);

    ProtocolMessage version = Exchange(kOpIoctl, Message(PROTMSG_IOCTL_VERSION));
    uint32_t words[7];
    std::memcpy(words, version.Data, sizeof words);
    EXPECT_EQ(words[2], 9001u);  // the loopback's object type

    // Callback values by both routes, then the host's own callback objects.
    ProtocolMessage value = Message(PROTMSG_IOCTL_SETCALLBACKVALUE, std::string_view("(\0", 2));
    value.Param = 1000;
    Exchange(kOpIoctl, value);
    EXPECT_EQ(Status(kOpInitializeCallbacks, KestrunClient::CallbackValuePayload(2000, "/nc")), 0u);
    ProtocolMessage foreign = Message(PROTMSG_IOCTL_SETMACHINECALLBACK);
    std::memset(foreign.Data, 0xAB, 8);
    ProtocolMessage echoed = Exchange(kOpIoctl, foreign);
    EXPECT_EQ(std::memcmp(&echoed, &foreign, sizeof foreign), 0);  // answered unchanged, not forwarded

    Configure("cb=1");
    EXPECT_EQ(Status(kOpOpen), 0u);

    // One file through the write side, back through the read side.
    for (int code : {PROTMSG_WRITENEEDED, PROTMSG_WRITESTART})
        Exchange(kOpWrite, Message(code));
    Exchange(kOpWrite, Message(PROTMSG_WRITEFILESTART, "O1000.NC"));
    Exchange(kOpWrite, Message(PROTMSG_WRITE, "G01 X10\n"));
    Exchange(kOpWrite, Message(PROTMSG_WRITEFILEDONE));
    Exchange(kOpWrite, Message(PROTMSG_WRITEDONE));
    Exchange(kOpRead, Message(PROTMSG_READNEEDED));
    Exchange(kOpRead, Message(PROTMSG_READSTART));
    ProtocolMessage start = Exchange(kOpRead, Message(PROTMSG_READ));
    EXPECT_EQ(start.Code, PROTMSG_READFILESTART);
    EXPECT_STREQ(reinterpret_cast<const char*>(start.Data), "O1000.NC");
    ProtocolMessage data = Exchange(kOpRead, Message(PROTMSG_READ));
    EXPECT_EQ(data.Code, PROTMSG_READ);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Data), data.DataLength), "G01 X10\n");

    EXPECT_EQ(Status(1006), kStatusUnknownOperation);
    EXPECT_EQ(Status(kOpCancel), 0u);
    EXPECT_EQ(Status(kOpClose), 0u);
    EXPECT_EQ(Status(kOpPing), 0u);  // keep mode: close leaves the host up
    EXPECT_EQ(Status(kOpFinalize), 0u);
    EXPECT_EQ(ExitCode(), kExitWatchdogAsSeenByParent);

    std::string journal = Journal();
    // The plug-in saw each host callback object once, and the answers came from the table.
    EXPECT_NE(journal.find("IOCTL 112"), std::string::npos) << journal;
    EXPECT_NE(journal.find("IOCTL 113"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("IOCTL 123"), std::string::npos) << journal;
    EXPECT_NE(journal.find("Finalize"), std::string::npos) << journal;
}

TEST_F(KestrunProcess, ChainElementIsBoundLinkedAndConfigured) {
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    ProtocolChainRecord record{};
    std::string last = PluginPath("test_last.so");
    std::snprintf(record.DllPath, sizeof record.DllPath, "%s", last.c_str());
    std::string settings = "pass=0";
    record.SettingsLength = static_cast<uint32_t>(settings.size());
    std::memcpy(record.Settings, settings.data(), settings.size());
    record.FirstPassiveFTPPort = 5000;
    record.LastPassiveFTPPort = 5010;
    std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
    EXPECT_EQ(Status(kOpInitializeChain, bytes), 0u) << Journal();
    record.SettingsLength = 3000;
    bytes.assign(reinterpret_cast<const char*>(&record), sizeof record);
    EXPECT_EQ(Status(kOpInitializeChain, bytes), kStatusInvalidParameter);
    std::snprintf(record.DllPath, sizeof record.DllPath, "%s", temp.Join("none.so").c_str());
    bytes.assign(reinterpret_cast<const char*>(&record), sizeof record);
    EXPECT_EQ(Status(kOpInitializeChain, bytes), kStatusInvalidParameter);
    std::string journal = Journal();
    EXPECT_NE(journal.find("IOCTL 105"), std::string::npos) << journal;
    EXPECT_NE(journal.find("IOCTL 115"), std::string::npos) << journal;
}

TEST_F(KestrunProcess, BadInputIsRefusedWithoutAReply) {
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    auto noReply = [&](const std::string& bytes, const char* what) {
        KestrunReply reply;
        EXPECT_EQ(client->RequestRaw(bytes, reply), 0u) << what;
        EXPECT_FALSE(reply.received) << what;
    };
    std::string ping = KestrunClient::EncodeRequest(kOpPing, 1, {});
    std::string badMagic = ping;
    badMagic[0] = 'X';
    noReply(badMagic, "wrong magic");
    std::string version2 = ping;
    version2[4] = 2;
    noReply(version2, "version 2");
    EXPECT_FALSE(AnyReplyAfterHalfClose(client->SocketPath(), ping.substr(0, 10))) << "short header";
    std::string shortPayload = KestrunClient::EncodeRequest(kOpWrite, 1, std::string(2068, '\0')).substr(0, 1000);
    EXPECT_FALSE(AnyReplyAfterHalfClose(client->SocketPath(), shortPayload)) << "short payload";
    EXPECT_FALSE(AnyReplyAfterHalfClose(client->SocketPath(), badMagic)) << "wrong magic, half-closed";
    std::string tooLong = ping;
    uint32_t length = kMaxPayload + 1;
    std::memcpy(tooLong.data() + 12, &length, 4);
    noReply(tooLong, "payload over the limit");

    KestrunReply reply;
    ASSERT_EQ(client->Request(kOpPing, std::string(kMaxPayload, 'p'), reply), 0u);
    EXPECT_TRUE(reply.received) << "payload of exactly 16 MiB";
    EXPECT_EQ(Status(1006, "x"), kStatusUnknownOperation);
    EXPECT_EQ(Status(kOpIoctl, std::string(100, '\0')), kStatusInvalidParameter);
    EXPECT_EQ(Status(kOpRead, std::string(2067, '\0')), kStatusInvalidParameter);
    EXPECT_EQ(Status(kOpInitializeChain, std::string(2607, '\0')), kStatusInvalidParameter);
    EXPECT_EQ(Status(kOpInitializeCallbacks, std::string("\x01\x02\x03\x04xyz", 7)), kStatusInvalidParameter);

    // Header and payload in separate writes are read alike.
    platform::UnixSocket socket;
    ASSERT_EQ(client->Connect(socket, platform::Deadline::AfterMs(5000)), 0u);
    std::string request = KestrunClient::EncodeRequest(kOpIoctl, 77, MessageBytes(Message(PROTMSG_IOCTL_VERSION)));
    ASSERT_EQ(socket.SendAll(request.data(), kFrameHeaderSize, platform::Deadline::AfterMs(5000)), 0u);
    ASSERT_EQ(socket.SendAll(request.data() + kFrameHeaderSize, request.size() - kFrameHeaderSize,
                             platform::Deadline::AfterMs(5000)),
              0u);
    unsigned char header[kFrameHeaderSize];
    ASSERT_EQ(socket.ReceiveExactly(header, sizeof header, platform::Deadline::AfterMs(5000)), 0u);
    EXPECT_EQ(DecodeReplyHeader(header).requestId, 77u);
    EXPECT_EQ(DecodeReplyHeader(header).payloadLength, sizeof(ProtocolMessage));

    EXPECT_EQ(Status(kOpPing), 0u);  // still serving
}

TEST_F(KestrunProcess, ErrorTextsReachTheInheritedErrorPipe) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Only the write end goes to the host, as a client hands over its error pipe.
    ASSERT_EQ(fcntl(ends[1], F_SETFD, 0), 0);
    StartLoopback();
    close(ends[1]);
    struct ReadEnd {
        int fd;
        ~ReadEnd() { close(fd); }
    } readEnd{ends[0]};
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);

    // A descriptor the host did not inherit is no error pipe: the plug-in sees -1, and a failure
    // writes nowhere (in particular not into one of the host's own descriptors).
    ProtocolMessage foreign = Message(PROTMSG_IOCTL_SETERRORHANDLE, std::string(4, '\0'));
    int32_t notInherited = 1000;
    std::memcpy(foreign.Data, &notInherited, sizeof notInherited);
    EXPECT_EQ(FirstWord(Exchange(kOpIoctl, foreign)), kNoErrorHandle);
    Configure("throw=write");
    KestrunReply reply;
    ProtocolMessage write = Message(PROTMSG_WRITE, "x");
    ASSERT_EQ(client->Exchange(kOpWrite, write, reply), 0u);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.header.status, kStatusException);
    EXPECT_EQ(ReadPipeText(readEnd.fd, 0), "");

    ProtocolMessage inherited = Message(PROTMSG_IOCTL_SETERRORHANDLE, std::string(4, '\0'));
    std::memcpy(inherited.Data, &ends[1], sizeof ends[1]);
    EXPECT_EQ(FirstWord(Exchange(kOpIoctl, inherited)), ends[1]);

    struct Failure {
        const char* injected;  // the plug-in step that throws
        uint16_t operation;
        int code;
        const char* text;  // exactly what the pipe receives: no terminator, no line end
    };
    for (const Failure& failure : {
             Failure{"throw=write", kOpWrite, PROTMSG_WRITE, "Exception with IO operation: injected failure at write"},
             Failure{"throw=read", kOpRead, PROTMSG_READ, "Exception with IO operation: injected failure at read"},
             Failure{"throw=open", kOpOpen, 0, "Exception in ProcessRequest(op=open)"},
         }) {
        Configure(failure.injected);
        if (failure.code != 0) {
            ProtocolMessage message = Message(failure.code);
            ASSERT_EQ(client->Exchange(failure.operation, message, reply), 0u);
            ASSERT_TRUE(reply.received);
            EXPECT_EQ(reply.header.status, kStatusException) << failure.text;
        } else {
            EXPECT_EQ(Status(failure.operation), kStatusException) << failure.text;
        }
        EXPECT_EQ(ReadPipeText(readEnd.fd), failure.text);
    }
    Configure("");
    EXPECT_EQ(Status(kOpPing), 0u);  // the host stays up after each exception
    EXPECT_EQ(ReadPipeText(readEnd.fd, 0), "");
}

TEST_F(KestrunProcess, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpPing), 0u);
    std::string path = client->SocketPath();
    chmod(temp.Path().c_str(), 0755);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        platform::UnixSocket socket;
        platform::ConnectOptions options;
        options.expectedServerUid = 0;
        // The socket file is 0600: another user cannot even connect. Either way: no reply.
        if (platform::ConnectUnixSocket(path, platform::SocketKind::Stream, platform::Deadline::AfterMs(3000), options,
                                        socket) != 0)
            _exit(0);
        std::string ping = KestrunClient::EncodeRequest(kOpPing, 1, {});
        socket.SendAll(ping.data(), ping.size(), platform::Deadline::AfterMs(3000));
        unsigned char header[kFrameHeaderSize];
        _exit(socket.ReceiveExactly(header, sizeof header, platform::Deadline::AfterMs(3000)) == 0 ? 11 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Status(kOpPing), 0u);
}

TEST_F(KestrunProcess, ReadAndWriteRunAtTheSameTime) {
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    EXPECT_EQ(Status(kOpOpen), 0u);
    Exchange(kOpWrite, Message(PROTMSG_WRITESTART));
    // The loopback's read waits while the write side is still producing files.
    auto read = std::async(std::launch::async, [&] {
        KestrunReply reply;
        ProtocolMessage message = Message(PROTMSG_READ);
        client->Exchange(kOpRead, message, reply);
        return std::make_pair(reply, message);
    });
    Exchange(kOpWrite, Message(PROTMSG_WRITEFILESTART, "P1"));
    Exchange(kOpWrite, Message(PROTMSG_WRITE, "abc"));
    Exchange(kOpWrite, Message(PROTMSG_WRITEFILEDONE));
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto [reply, message] = read.get();
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.header.status, 0u);
    EXPECT_EQ(message.Code, PROTMSG_READFILESTART);
}

// A plug-in writing past the user's file size limit ("ulimit -f"): the write fails, as on a full
// disk, and the host serves on instead of ending by SIGXFSZ. The loopback plug-in writes a
// journal line on every call.
TEST_F(KestrunProcess, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheHost) {
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    ASSERT_TRUE(WaitForJournal("\n")) << "the plug-in keeps a journal";
    rlimit limit{};
    ASSERT_EQ(prlimit(host.Pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = 1;
    ASSERT_EQ(prlimit(host.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    const std::string before = Journal();
    EXPECT_EQ(Status(kOpOpen), 0u);
    EXPECT_EQ(Status(kOpPing), 0u);
    EXPECT_EQ(Journal(), before) << "nothing more was written";
    EXPECT_TRUE(host.IsRunning());
}

TEST_F(KestrunProcess, LongReadIsNeverLate) {
    StartLoopback({"--timeout", "100"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    Configure("delay_ms=600");
    EXPECT_EQ(Status(kOpOpen), 0u);
    // Slower than both the default and its own time-out: read and write are not watched.
    ProtocolMessage answer = Exchange(kOpWrite, Message(PROTMSG_WRITE, "x"));
    KestrunReply reply;
    ProtocolMessage read = Message(PROTMSG_READ);
    ASSERT_EQ(client->Exchange(kOpRead, read, reply, 50), 0u);
    EXPECT_TRUE(reply.received);
    EXPECT_EQ(reply.header.status, 0u);
    (void)answer;
    EXPECT_EQ(Status(kOpPing), 0u);
    EXPECT_TRUE(host.IsRunning());
}

TEST_F(KestrunProcess, LateWatchedRequestEndsTheHost) {
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    Configure("delay_ms=60000");
    EXPECT_EQ(Status(kOpOpen), 0u);
    // A read that would run for a minute: not late itself, but answered when the host ends.
    auto read = std::async(std::launch::async, [&] {
        KestrunReply reply;
        ProtocolMessage message = Message(PROTMSG_READ);
        client->Exchange(kOpRead, message, reply);
        return reply;
    });
    // Loading a FIFO blocks in the loader until a writer comes: a watched request that hangs.
    // The read is inside the plug-in first.
    ASSERT_TRUE(WaitForJournal("Slow step begins"));
    std::string fifo = temp.Join("hang.so");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ProtocolChainRecord record{};
    std::snprintf(record.DllPath, sizeof record.DllPath, "%s", fifo.c_str());
    KestrunReply late;
    ASSERT_EQ(client->Request(kOpInitializeChain, std::string(reinterpret_cast<const char*>(&record), sizeof record),
                              late, 1500),
              0u);
    ASSERT_TRUE(late.received);
    EXPECT_EQ(late.header.status, kStatusWatchdog);
    EXPECT_EQ(late.header.payloadLength, 0u);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    KestrunReply readReply = read.get();
    ASSERT_TRUE(readReply.received);
    EXPECT_EQ(readReply.header.status, kStatusWatchdog);
    EXPECT_EQ(ExitCode(), kExitWatchdogAsSeenByParent);
}

TEST_F(KestrunProcess, DebugModeKeepsTheHostAfterFinalize) {
    SetMode("debug");
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    EXPECT_EQ(Status(kOpFinalize), 0u);
    KestrunReply reply;
    ASSERT_EQ(client->Request(kOpRead, MessageBytes(Message(PROTMSG_READ)), reply), 0u);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.header.status, kStatusAborted);  // shutting down: read refused
    // Without debug mode the next watchdog pass (50 ms) would end the host: it keeps answering
    // for many passes.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until)
        ASSERT_EQ(Status(kOpPing), 0u);
    EXPECT_TRUE(host.IsRunning());
    EXPECT_TRUE(SocketFileExists());
}

TEST_F(KestrunProcess, FinalizeAndDiscardingCloseEndTheHostWhateverThePluginDoes) {
    struct Case {
        const char* settings;
        uint16_t operation;
        uint32_t timeoutMs;  // the request's own time-out: far beyond the test's wait
        uint32_t status;
    };
    for (const Case& c : {
             Case{"", kOpFinalize, 0, 0},
             Case{"throw=finalize", kOpFinalize, 0, kStatusException},
             Case{"throw=close", kOpClose, 0, kStatusException},
             // Never returns in time: the host ends anyway, long before the request's deadline.
             Case{"hang=finalize", kOpFinalize, 600000, kStatusWatchdog},
         }) {
        StartLoopback();
        if (IsSkipped() || HasFatalFailure())
            return;
        EXPECT_EQ(Status(kOpInitialize), 0u);
        Configure(c.settings);
        EXPECT_EQ(Status(c.operation, {}, c.timeoutMs), c.status) << c.settings;
        EXPECT_EQ(ExitCode(), kExitWatchdogAsSeenByParent) << c.settings;
        EXPECT_FALSE(SocketFileExists()) << c.settings;
        host = platform::ChildProcess();
    }
}

TEST_F(KestrunProcess, WriteArrivingDuringFinalizeIsRefused) {
    SetMode("debug");  // the host stays while finalize runs, however long
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    Configure("hang=finalize");
    auto finalize = std::async(std::launch::async, [&] {
        KestrunReply reply;
        client->Request(kOpFinalize, {}, reply);
        return reply;
    });
    ASSERT_TRUE(WaitForJournal("Finalize"));
    KestrunReply reply;
    ProtocolMessage write = Message(PROTMSG_WRITE, "x");
    ASSERT_EQ(client->Exchange(kOpWrite, write, reply), 0u);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.header.status, kStatusAborted);
    EXPECT_EQ(Journal().find("Write "), std::string::npos) << Journal();
    host.Kill();  // ends the finalize that never returns
    finalize.wait();
}

TEST_F(KestrunProcess, EveryWayOutRemovesTheSocketFileItMade) {
    StartLoopback({"--timeout", "600000"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpPing), 0u);

    // A second host on the same name cannot listen: 3, and the first one's file stays.
    platform::ChildProcess second;
    platform::SpawnRequest request;
    request.program = kestrun;
    request.arguments = {"--pipe", pipe, "--DLL", PluginPath("test_loop.so")};
    ASSERT_EQ(second.Spawn(request), 0u);
    platform::ProcessExit exit;
    ASSERT_EQ(second.Wait(20000, &exit), 0u);
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, kExitCreatePipeFailed);
    EXPECT_TRUE(SocketFileExists());
    EXPECT_EQ(Status(kOpPing), 0u);

    // A plug-in that crashes: the signal is reported on the error pipe, the file removed.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    host.Kill();
    host.Wait(5000);
    host = platform::ChildProcess();
    ASSERT_EQ(fcntl(ends[1], F_SETFD, 0), 0);
    StartLoopback();
    close(ends[1]);
    struct ReadEnd {
        int fd;
        ~ReadEnd() { close(fd); }
    } readEnd{ends[0]};
    EXPECT_EQ(Status(kOpInitialize), 0u);
    ProtocolMessage inherited = Message(PROTMSG_IOCTL_SETERRORHANDLE, std::string(4, '\0'));
    std::memcpy(inherited.Data, &ends[1], sizeof ends[1]);
    Exchange(kOpIoctl, inherited);
    Configure("abort=write");
    KestrunReply reply;
    ProtocolMessage write = Message(PROTMSG_WRITE, "x");
    ASSERT_EQ(client->Exchange(kOpWrite, write, reply), 0u);
    EXPECT_FALSE(reply.received);
    ASSERT_EQ(host.Wait(20000, &exit), 0u);
    EXPECT_TRUE(exit.signalled);
    EXPECT_EQ(exit.signal, SIGABRT);
    EXPECT_FALSE(SocketFileExists());
    EXPECT_NE(ReadPipeText(readEnd.fd).find("SIGABRT"), std::string::npos);
}

TEST_F(KestrunProcess, FailedAcceptEndsWithFourAndRemovesTheSocketFile) {
    std::string dll = PluginPath("test_loop.so");
    if (!PluginCanBeHosted(dll))
        GTEST_SKIP() << dll << " does not export RunAsExe";
    if (access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "needs prlimit";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtime opens descriptors of its own to check dynamic types and reports a
    // false type error (ending the process) once none are left.
    GTEST_SKIP() << "runs out of descriptors, which the sanitizer runtime needs itself";
#endif
    // Few descriptors: silent clients use them up and accepting fails.
    platform::SpawnRequest request;
    request.program = "/usr/bin/prlimit";
    request.arguments = {"--nofile=48", kestrun, "--pipe", pipe, "--DLL", dll, "--timeout", "600000"};
    ASSERT_EQ(host.Spawn(request), 0u);
    client = std::make_unique<KestrunClient>(pipe);
    EXPECT_EQ(Status(kOpPing), 0u);
    std::vector<int> silent;
    while (host.IsRunning() && silent.size() < 200) {
        int fd = ConnectRaw();
        if (fd < 0)
            break;
        silent.push_back(fd);
    }
    EXPECT_EQ(ExitCode(), kExitConnectFailed);
    EXPECT_FALSE(SocketFileExists());
    for (int fd : silent)
        close(fd);
}

TEST_F(KestrunProcess, SilentConnectionIsDroppedAfterTheIdleLimit) {
    StartLoopback({"--timeout", "200"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpPing), 0u);
    int fd = ConnectRaw();
    ASSERT_GE(fd, 0);
    // Only the header, then silence: no payload ever comes.
    std::string header = KestrunClient::EncodeRequest(kOpWrite, 9, std::string(2068, '\0')).substr(0, kFrameHeaderSize);
    ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
    ExpectClosedWithoutReply(fd);
    EXPECT_EQ(Status(kOpPing), 0u);
}

// The payload of a request whose header asks for 49 days is still read under the host's limit.
TEST_F(KestrunProcess, SilentPayloadIsDroppedAtTheHostsLimitWhateverTheHeadersTimeOut) {
    StartLoopback({"--timeout", "200"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpPing), 0u);
    int fd = ConnectRaw();
    ASSERT_GE(fd, 0);
    const std::string header =
        KestrunClient::EncodeRequest(kOpWrite, 9, std::string(2068, '\0'), 49u * 24 * 3600 * 1000)
            .substr(0, kFrameHeaderSize);
    ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
    ExpectClosedWithoutReply(fd);
    EXPECT_EQ(Status(kOpPing), 0u);
}

// A request carrying a long time-out (here 49 days) does not let later silent clients keep
// their connections for that long: the host's own limit holds.
TEST_F(KestrunProcess, ARequestsTimeOutDoesNotRaiseTheIdleLimit) {
    StartLoopback({"--timeout", "200"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpPing, {}, 49u * 24 * 3600 * 1000), 0u);
    int fd = ConnectRaw();
    ASSERT_GE(fd, 0);
    ExpectClosedWithoutReply(fd);
    EXPECT_EQ(Status(kOpPing), 0u);
}

TEST_F(KestrunProcess, AtMost255ConnectionsAreServedAtOnce) {
    StartLoopback({"--timeout", "600000"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpPing), 0u);
    size_t before = HostSocketCount();
    std::vector<int> silent;
    for (int i = 0; i < 255; ++i) {
        int fd = ConnectRaw();
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // The host holds its 255 (`before` may still count the ping's connection).
    ASSERT_TRUE(test_support::PollUntil([&] { return HostSocketCount() >= before + 254; }, std::chrono::seconds(60),
                                        std::chrono::milliseconds(20)));
    // One more client asks for a ping: it waits in the listen queue, unanswered, until a slot frees.
    const int waiting = ConnectRaw();
    ASSERT_GE(waiting, 0);
    RequestHeader ping;
    ping.operation = kOpPing;
    ping.requestId = 7;
    FrameBytes frame;
    EncodeRequestHeader(ping, frame);
    ASSERT_EQ(send(waiting, frame, sizeof frame, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof frame));
    // Its answer would be an event: half a second without one shows the host kept it waiting (a
    // busy machine can only make this pass, never fail).
    pollfd ready{waiting, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 500), 0) << "the 256th client was served while 255 were held";
    EXPECT_LE(HostSocketCount(), before + 255);
    // As a connection ends, the waiting client is served.
    close(silent.front());
    silent.erase(silent.begin());
    ready.revents = 0;
    ASSERT_EQ(poll(&ready, 1, 20000), 1);
    FrameBytes answer;
    ASSERT_EQ(recv(waiting, answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
    const ReplyHeader reply = DecodeReplyHeader(answer);
    EXPECT_TRUE(IsAcceptableReplyHeader(reply, ping));
    EXPECT_EQ(reply.status, 0u);
    close(waiting);
    for (int fd : silent)
        close(fd);
}

TEST_F(KestrunProcess, CloseInDiscardModeEndsTheHost) {
    StartLoopback();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(Status(kOpInitialize), 0u);
    EXPECT_EQ(Status(kOpClose), 0u);
    EXPECT_EQ(ExitCode(), kExitWatchdogAsSeenByParent);
    EXPECT_FALSE(SocketFileExists());
}

}  // namespace
