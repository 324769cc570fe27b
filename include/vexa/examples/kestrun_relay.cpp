// kestrun_relay.cpp: the in-process part of a hosted protocol. The workstation loads it and calls
// it like any plug-in; it starts a Kestrun of its own serving the plug-in that does the work and
// relays each call over Kestrun's socket (protocolhost/README.md). The served plug-in is
// $VEXA_RELAY_PLUGIN (it must export RunAsExe), Kestrun is $VEXA_RELAY_KESTRUN; the socket lives in
// $XDG_RUNTIME_DIR/zorvanta-dnc/. Kept small: one-protocol chains, the host's initialize, open,
// read, write, cancel, close and finalize; IOCTLs are answered here and not relayed.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vexa/plugin.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kSignature[4] = {0x5E01, 0, 0, 0x52};
constexpr uint32_t kLayerFlags = PROTLAYER_FIRST | PROTLAYER_LAST;
constexpr const char* kDisplayName = "Relay to Kestrun";

// The operations of protocolhost/README.md this relay sends.
enum : uint16_t {
    kInitialize = 1000,
    kOpen = 1003,
    kRead = 1004,
    kWrite = 1005,
    kIoctl = 1007,
    kCancel = 1008,
    kClose = 1009,
    kFinalize = 1010
};
constexpr uint32_t kMagic = 0x53414346;
constexpr int kHostDied = 401;  // the connection ended without a reply

struct Relay {
    std::string socketPath;  // empty until the host runs
    pid_t host = -1;
};

Relay* Of(ProtocolHandle handle) { return static_cast<Relay*>(handle); }

void PutWord(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t Word(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

bool SendAll(int socket, const void* data, size_t size) {
    for (auto* at = static_cast<const char*>(data); size > 0;) {
        const ssize_t sent = ::send(socket, at, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int socket, void* data, size_t size) {
    for (auto* at = static_cast<char*>(data); size > 0;) {
        const ssize_t got = ::recv(socket, at, size, 0);
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return socket;
    if (socket >= 0)
        ::close(socket);
    return -1;
}

// One request on a connection of its own: the reply's status, its payload copied into message
// (when one is given). The host's status is the plug-in's result. Reads and writes may wait for
// the machine as long as it takes; any other call that gets no reply in time counts as a dead host
// (a host that cannot serve its plug-in stays up and answers nothing).
int Request(const Relay* relay, uint16_t operation, ProtocolMessage* message) {
    const int socket = Connect(relay->socketPath);
    if (socket < 0)
        return kHostDied;
    if (operation != kRead && operation != kWrite) {
        const timeval limit{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    unsigned char frame[20] = {};
    PutWord(frame, kMagic);
    frame[4] = 1;  // version
    frame[6] = static_cast<unsigned char>(operation);
    frame[7] = static_cast<unsigned char>(operation >> 8);
    PutWord(frame + 12, message != nullptr ? sizeof *message : 0);
    int result = kHostDied;
    if (SendAll(socket, frame, sizeof frame) && (message == nullptr || SendAll(socket, message, sizeof *message)) &&
        ReceiveAll(socket, frame, sizeof frame)) {
        result = static_cast<int>(Word(frame + 12));
        const uint32_t length = Word(frame + 16);
        if (length > 0 && (message == nullptr || length != sizeof *message || !ReceiveAll(socket, message, length)))
            result = kHostDied;
    }
    ::close(socket);
    return result;
}

// Starts the host with the error pipe inherited, waits for its socket and initializes it.
int StartHost(Relay* relay, int errorPipe) {
    const char* kestrun = std::getenv("VEXA_RELAY_KESTRUN");
    const char* plugin = std::getenv("VEXA_RELAY_PLUGIN");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (kestrun == nullptr || plugin == nullptr || runtime == nullptr)
        return 2;
    static std::atomic<int> hosts{0};
    const std::string name = "vexa-relay-" + std::to_string(::getpid()) + "-" + std::to_string(++hosts);
    relay->socketPath = std::string(runtime) + "/zorvanta-dnc/" + name;

    const int inherited = errorPipe >= 0 ? ::dup(errorPipe) : -1;  // dup clears FD_CLOEXEC
    const char* argv[] = {kestrun, "--pipe", name.c_str(), "--DLL", plugin, nullptr};
    const int spawned = ::posix_spawn(&relay->host, kestrun, nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (inherited >= 0)
        ::close(inherited);
    if (spawned != 0) {
        relay->host = -1;
        return spawned;
    }
    // The listener appears shortly after the start: retry, bounded, while the host lives.
    for (int tries = 0; tries < 500; ++tries) {
        const int socket = Connect(relay->socketPath);
        if (socket >= 0) {
            ::close(socket);
            break;
        }
        if (::waitpid(relay->host, nullptr, WNOHANG) == relay->host) {
            relay->host = -1;
            return kHostDied;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int result = Request(relay, kInitialize, nullptr);
    if (result == 0 && inherited >= 0) {
        ProtocolMessage message{};
        message.Code = PROTMSG_IOCTL_SETERRORHANDLE;
        PutWord(message.Data, static_cast<uint32_t>(inherited));  // its number in the host
        message.DataLength = 4;
        result = Request(relay, kIoctl, &message);
    }
    return result;  // a host that failed here is ended at finalize
}

// The host ends by itself after finalize; collect it.
void EndHost(Relay* relay) {
    if (relay->host < 0)
        return;
    Request(relay, kFinalize, nullptr);
    // It ends within about a second of finalize; one that does not is ended here.
    for (int tries = 0; tries < 300; ++tries) {
        if (::waitpid(relay->host, nullptr, WNOHANG) == relay->host) {
            relay->host = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(relay->host, SIGKILL);
    ::waitpid(relay->host, nullptr, 0);
    relay->host = -1;
}

}  // namespace

extern "C" {

VEXA_PLUGIN_EXPORT int ProtocolInitialize(ProtocolInitBlock* block) {
    if (block == nullptr)
        return 87;
    switch (block->Mode) {
    case PROTINIT_STANDARD:
        block->Handle = new Relay;
        block->Mode = PROTINIT_HOSTED;
        return 0;
    case PROTINIT_ERRORPIPE:  // at each open: a new host, as discard mode finalizes after a close
        if (Of(block->Handle) == nullptr)
            return 87;
        EndHost(Of(block->Handle));
        return StartHost(Of(block->Handle), block->Arg1);
    default:  // PROTINIT_CHAINRECORDS: a one-protocol chain has none
        return 0;
    }
}

VEXA_PLUGIN_EXPORT int ProtocolIOCTL(ProtocolHandle, ProtocolMessage* message) {
    if (message == nullptr)
        return 87;
    switch (message->Code) {
    case PROTMSG_IOCTL_VERSION:
        PutWord(message->Data, kVersion);
        PutWord(message->Data + 4, 1);  // build
        for (int i = 0; i < 4; ++i)
            PutWord(message->Data + 8 + 4 * i, kSignature[i]);
        PutWord(message->Data + 24, kLayerFlags);
        message->DataLength = 28;
        return 0;
    case PROTMSG_IOCTL_IDENTIFIER:
        std::strcpy(reinterpret_cast<char*>(message->Data), kDisplayName);
        message->DataLength = static_cast<uint32_t>(std::strlen(kDisplayName) + 1);
        return 0;
    case PROTMSG_IOCTL_BYTEBUFSIZE:  // no settings
    case PROTMSG_IOCTL_WRITEDATA: return 120;
    default: return 0;
    }
}

VEXA_PLUGIN_EXPORT int ProtocolOpen(ProtocolHandle handle) {
    return Of(handle) != nullptr ? Request(Of(handle), kOpen, nullptr) : 87;
}

VEXA_PLUGIN_EXPORT int ProtocolRead(ProtocolHandle handle, ProtocolMessage* message) {
    return Of(handle) != nullptr && message != nullptr ? Request(Of(handle), kRead, message) : 87;
}

VEXA_PLUGIN_EXPORT int ProtocolWrite(ProtocolHandle handle, ProtocolMessage* message) {
    return Of(handle) != nullptr && message != nullptr ? Request(Of(handle), kWrite, message) : 87;
}

VEXA_PLUGIN_EXPORT int ProtocolCancel(ProtocolHandle handle) {
    return Of(handle) != nullptr ? Request(Of(handle), kCancel, nullptr) : 87;
}

// In discard mode the host ends after the close, and the workstation finalizes this instance.
VEXA_PLUGIN_EXPORT int ProtocolClose(ProtocolHandle handle) {
    return Of(handle) != nullptr ? Request(Of(handle), kClose, nullptr) : 87;
}

VEXA_PLUGIN_EXPORT int ProtocolFinalize(ProtocolHandle handle) {
    Relay* relay = Of(handle);
    if (relay == nullptr)
        return 87;
    EndHost(relay);
    delete relay;
    return 0;
}

}  // extern "C"
