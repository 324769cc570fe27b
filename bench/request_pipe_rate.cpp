// Requests a second the request pipe answers when the window program's event loop drives it:
// the application timer fires every 200 ms and an idle event follows each timer event, as in a
// quiet window program (or a modal box). A client asks over a fresh connection per request, one
// after the other, as the request tool does. Prints the requests answered per second.
//
//   bench_request_pipe_rate [seconds]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/unix_socket.h"
#include "shell/request_pipe_client.h"
#include "shell/request_pipe_server.h"
#include "shell/shell_document.h"
#include "shell/timer_routine.h"

namespace {

class NoDocuments : public IShellDocumentList {
public:
    std::vector<std::vector<IShellDocument*>> GetDocumentsByTemplate() override { return {}; }
};

class PipeWork : public ITimerRoutineWork {
public:
    explicit PipeWork(CRequestPipeServer& server) : m_Server(server) {}
    int PollRequestPipe() override {
        m_Server.Poll([](std::string_view) { return std::string("<DNCResponse/>"); });
        return 0;
    }

private:
    CRequestPipeServer& m_Server;
};

bool Ask(const std::string& path, const std::string& request) {
    std::string reply;
    return AskRequestPipe(path, request, reply, platform::Deadline::AfterMs(10000)) == platform::kErrorSuccess &&
           !reply.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexa-pipe-rate-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "pipe").string();

    CRequestPipeServer server;
    if (server.CreateAt(path) != 0) {
        std::fprintf(stderr, "cannot listen at %s\n", path.c_str());
        return 1;
    }
    PipeWork work(server);
    NoDocuments documents;
    CTimerRoutine routine(work, documents, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<bool> clientDone{false};
    std::atomic<int> answered{0};
    std::thread client([&] {
        while (!stop.load())
            if (Ask(path, "<DNCRequest><getMachines/></DNCRequest>"))
                answered.fetch_add(1);
        clientDone.store(true);
    });

    // The event loop: a timer event every 200 ms, then the idle event that follows it.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextTick = start;
    auto tick = [&] {
        nextTick += std::chrono::milliseconds(kGlobalTimerMs);
        std::this_thread::sleep_until(nextTick);
        routine.GlobalTimer(11);
        routine.OnIdle();
    };
    while (std::chrono::steady_clock::now() < end)
        tick();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int count = answered.load();
    stop.store(true);
    while (!clientDone.load())  // its last request is answered on a later tick
        tick();
    server.Close();
    client.join();
    std::filesystem::remove_all(folder);
    std::printf("request pipe: %d requests answered in %.1f s = %.2f requests/s (timer %u ms, idle after each tick)\n",
                count, elapsed, count / elapsed, kGlobalTimerMs);
    return 0;
}
