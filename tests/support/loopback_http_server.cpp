#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace {

constexpr int kRequestWaitMs = 10000;  // a client that sends no request is dropped after it

// send() may take only part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a client that hung up into a false result instead of a SIGPIPE.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::map<std::string, Page> pages) : m_Pages(std::move(pages)) {
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the kernel pick one, which getsockname then writes back
    // into address. After a failure no thread runs and the destructor closes what was opened.
    if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_Listener, 16) != 0 ||
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_Stop, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "the test's web server cannot listen: " << errno;
        return;
    }
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (m_Thread.joinable()) {
        const char stop = 1;
        if (::write(m_Stop[1], &stop, 1) != 1) {
        }
        m_Thread.join();
    }
    for (int fd : {m_Listener, m_Stop[0], m_Stop[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

int LoopbackHttpServer::Served(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    const auto found = m_Served.find(path);
    return found != m_Served.end() ? found->second : 0;
}

void LoopbackHttpServer::Serve() {
    for (;;) {
        pollfd waits[2] = {{m_Listener, POLLIN, 0}, {m_Stop[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0)
            continue;
        if (waits[1].revents != 0)
            break;
        const int connection = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            m_Connections.emplace_back([this, connection] {
                Answer(connection);
                ::close(connection);
            });
    }
    // Only this thread touches m_Connections, so the list needs no lock.
    for (std::thread& thread : m_Connections)
        thread.join();
}

void LoopbackHttpServer::Answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waits[2] = {{connection, POLLIN, 0}, {m_Stop[0], POLLIN, 0}};
        // The wait starts anew with every chunk received; a timeout or a stop closes the
        // connection with no reply.
        if (::poll(waits, 2, kRequestWaitMs) <= 0 || waits[1].revents != 0)
            return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<size_t>(n));
    }
    // "GET /path HTTP/1.1"; a query is not part of the path.
    const size_t start = request.find(' ') + 1;
    // "GET /a.html?x=1 HTTP/1.1" gives start 4 and the next space at 15, so 11 characters; the cut
    // at the question mark leaves "/a.html".
    std::string path = request.substr(start, request.find(' ', start) - start);
    path = path.substr(0, path.find('?'));
    std::string reply;
    const auto page = m_Pages.find(path);
    if (page == m_Pages.end()) {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        reply = "HTTP/1.1 200 OK\r\n" + page->second.headers +
                "Content-Length: " + std::to_string(page->second.body.size()) +
                "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page->second.body;
        // Counted before the reply goes out, so a client that has its page finds itself in
        // Served().
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_Served[path];
    }
    WriteAll(connection, reply);
}

}  // namespace test_support
