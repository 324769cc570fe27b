// A web server of the test's own on the loopback interface: threads answering GET requests from
// a fixed table of pages, started with the object on a port the kernel picks and ended with it.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class LoopbackHttpServer {
public:
    struct Page {
        std::string headers;  // extra header lines, each ending in "\r\n"
        std::string body;
    };

    // Serves pages by path ("/x.html"); any other path gets 404. Fails the test when it cannot listen.
    explicit LoopbackHttpServer(std::map<std::string, Page> pages);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;
    // Requests answered for path so far.
    int Served(const std::string& path) const;

private:
    void Serve();
    void Answer(int connection);

    std::map<std::string, Page> m_Pages;
    std::map<std::string, int> m_Served;
    mutable std::mutex m_Lock;
    int m_Listener = -1;
    int m_Stop[2] = {-1, -1};  // a byte on [1] ends the thread
    int m_Port = 0;
    std::thread m_Thread;
    std::vector<std::thread> m_Connections;  // one each, so an idle connection holds up no other
};

}  // namespace test_support
