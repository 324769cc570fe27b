// The request pipe's frames from untrusted bytes (any program of the user may connect): a client
// sends a run of messages, then ends its side; the server is polled until it lets the client go.
// The requests it dispatches are exactly those the framing gives (a 4-byte length message, then
// body messages until the length, cut at 1023 bytes; a broken frame drops the client), every
// dispatched request gets its whole reply (length message, then the body) in order, and the
// server never stalls on what a client sends.
//
// Input: messages, each a u16 length (little-endian, 0 taken as 1) and that many bytes.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "driver/scratch_folder.h"
#include "shell/request_pipe_server.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "request pipe frames: %s\n", what);
    std::abort();
}

struct Server {
    Server() {
        if (pipe.CreateAt((MakeScratchFolder("request-frames-fuzz") / "pipe").string()) != 0)
            Fail("the server does not listen");
        pipe.SetClientTimeoutMs(600000);  // no time-out while a slow machine runs an input
    }
    CRequestPipeServer pipe;
};

// The requests the framing gives for these messages, sent in order, the client then ending.
std::vector<std::string> ExpectedRequests(const std::vector<std::string>& messages) {
    constexpr size_t kMaxBody = CRequestPipeServer::kMaxBody;
    std::vector<std::string> requests;
    size_t next = 0;
    for (;;) {
        if (next == messages.size() || messages[next].size() != 4)
            return requests;  // the client has gone, or a broken length drops it
        const auto* b = reinterpret_cast<const uint8_t*>(messages[next++].data());
        const uint32_t announced = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        const size_t wanted = std::min<size_t>(announced, kMaxBody);
        std::string body;
        while (body.size() < wanted) {
            if (next == messages.size() || messages[next].size() > kMaxBody - body.size())
                return requests;  // gone mid-body, or a body message beyond the space left
            body += messages[next++];
        }
        requests.push_back(body);
    }
}

std::string Reply(std::string_view request) { return "<r>" + std::string(request) + "</r>"; }

std::string LengthOf(const std::string& text) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    return bytes;
}

int Connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("the client cannot connect");
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server* server = new Server();  // lives for the process
    std::vector<std::string> messages;
    for (size_t at = 0; at + 2 <= size;) {
        size_t length = std::max<size_t>(1, data[at] | data[at + 1] << 8);
        at += 2;
        length = std::min(length, size - at);
        if (length == 0)
            break;
        messages.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    const std::vector<std::string> expected = ExpectedRequests(messages);

    const int client = Connect(server->pipe.Path());
    std::vector<std::string> dispatched;
    std::deque<std::string> awaited;  // reply messages not yet seen by the client, in order
    const auto dispatch = [&](std::string_view request) {
        dispatched.emplace_back(request);
        const std::string reply = Reply(request);
        awaited.push_back(LengthOf(reply));
        awaited.push_back(reply);
        return reply;
    };
    // False once the server has ended the connection.
    const auto drain = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                return false;
            if (n < 0)
                return true;
            if (awaited.empty() || awaited.front() != std::string_view(buffer, static_cast<size_t>(n)))
                Fail("the client got a reply message out of turn");
            awaited.pop_front();
        }
    };

    size_t sent = 0;
    bool ended = false;
    for (long pass = 0;; ++pass) {
        if (pass > 2000000)
            Fail("the server stalls");
        while (sent < messages.size()) {
            const std::string& m = messages[sent];
            const ssize_t n = ::send(client, m.data(), m.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n < 0) {
                sent = messages.size();  // dropped: the rest cannot go
                break;
            }
            ++sent;
        }
        if (sent == messages.size() && !ended) {
            ::shutdown(client, SHUT_WR);
            ended = true;
        }
        server->pipe.Poll(dispatch);
        if (!drain())
            break;
    }
    ::close(client);
    if (dispatched != expected)
        Fail("the requests dispatched are not those the framing gives");
    if (!awaited.empty())
        Fail("a dispatched request's reply did not arrive whole");
    return 0;
}
