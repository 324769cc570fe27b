// The machine's dispatcher under load: 100 machines with 1,000 queued requests each for a command
// that sends a zero-length file through the loopback plug-in. The user-interface thread's loop
// runs every machine's dispatcher until every request was dispatched and every run ended; then
// the cost of one dispatcher pass while all machines are busy (their heads held).
//
//   bench_command_queue [machines] [requests-per-machine]
#include "engine/machine/command_queue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folders.h"
#include "bench/loopback_setup.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/run/command_run.h"
#include "foundation/call_after.h"
#include "foundation/settings.h"

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Drives the command queues of many machines from one thread, in two parts. In the first, each
// machine starts with a full queue, and a loop calls RunCommandQueue wherever work is left, then
// drains the deferred calls, until no request is queued and no command is active. In the second, a
// long run keeps every command busy, so a pass has to leave the queued request alone, and 1,000
// sweeps over all machines are timed. Each part has stations of its own below one temporary root,
// and failures from both decide the exit status.
double Seconds(SteadyClock::time_point since) {
    return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

// The machine owns the command as its child; the raw pointer is borrowed and valid as long as the
// machine lives. When the vector of stations grows, only the pointers move, so it stays valid.
struct Station {
    std::unique_ptr<CMachineNode> machine;
    CProtocolHeaderNode* command = nullptr;
};

Station MakeStation(const std::string& root, int index, const std::string& settings) {
    Station s;
    const std::string nc = root + "/nc" + std::to_string(index);
    const std::string device = root + "/device" + std::to_string(index);
    fs::create_directories(nc);
    fs::create_directories(device);
    std::ofstream(nc + "/Z.NC").close();  // zero length
    s.machine = std::make_unique<CMachineNode>();
    s.machine->SetName("Machine" + std::to_string(index));
    s.machine->Delay = 0;
    auto command = std::make_unique<CProtocolHeaderNode>();
    command->SetName("Send");
    command->StartupDirectory = nc;
    command->StartupFile = "Z.NC";
    command->SetInitialTransferFlags(0);
    // The caller's settings follow the device folder after a semicolon, as in
    // "dir=<root>/device1003;serve=1".
    command->AddTail(bench_support::LoopbackProtocol("dir=" + device + ";" + settings));
    // Taken before the move in the next line, which leaves the local pointer empty.
    s.command = command.get();
    s.machine->AddTail(std::move(command));
    return s;
}

// Each request is an entry of its own that the queue takes over, and all of them point to the
// station's one command.
void Queue(Station& s, int requests) {
    for (int i = 0; i < requests; ++i) {
        auto entry = std::make_unique<CCommandNode>();
        entry->SetCommand(s.command);
        s.machine->PushCommandBack(std::move(entry));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int machines = argc > 1 ? std::atoi(argv[1]) : 100;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 1000;

    const std::string root = bench_support::MakeLoopbackRoot(bench_support::TempPath("vexa-bench-queue-XXXXXX"));
    if (root.empty())
        return 1;

    int failures = 0;
    {
        std::vector<Station> stations;
        for (int i = 0; i < machines; ++i) {
            stations.push_back(MakeStation(root, i, "end=threadcomplete;idle_write=threadcomplete"));
            // Queues are filled before the clock starts, so filling them is not part of the
            // measured time.
            Queue(stations.back(), requests);
        }
        const auto start = SteadyClock::now();
        double dispatcherSeconds = 0;
        uint64_t passes = 0;
        for (;;) {
            // Set anew in each round; the loop ends after a full round in which no machine had
            // anything left.
            bool pending = false;
            for (Station& s : stations) {
                // Both tests are needed: a queue can be empty while the last request's run is
                // still going.
                if (s.machine->GetQueuedCommandCount() == 0 && !s.command->IsActive())
                    continue;
                pending = true;
                const auto passStart = SteadyClock::now();
                s.machine->RunCommandQueue();
                dispatcherSeconds += Seconds(passStart);
                ++passes;
            }
            // No event loop runs here, so calls deferred to this thread are carried out at this
            // point. It stands before the end test, so the last round drains them too.
            DrainCallAfters();
            // Cleared in every round so that it does not pile up over 100 x 1,000 runs.
            bench_support::ClearLoopbackJournal(root);
            if (!pending)
                break;
            if (Seconds(start) > 1800) {
                std::printf("gave up after 30 minutes\n");
                ++failures;
                break;
            }
        }
        const double wall = Seconds(start);
        const double total = static_cast<double>(machines) * requests;
        std::printf("machines x requests          %d x %d\n", machines, requests);
        std::printf("all dispatched and run in    %8.3f s  (%.0f requests/s)\n", wall, total / wall);
        // Seconds times 1e6 give microseconds: 0.5 s over 250,000 passes is 2.00 us each. Only the
        // RunCommandQueue calls are in that sum, not the draining.
        std::printf("dispatcher passes            %ju, %.2f us each on average (starts included)\n",
                    static_cast<uintmax_t>(passes), dispatcherSeconds * 1e6 / static_cast<double>(passes));
    }
    {
        // Every machine busy with a serving run that waits for its cancel, one request held each.
        std::vector<Station> stations;
        for (int i = 0; i < machines; ++i) {
            // The offset gives these stations other folders than the first part's, for up to 1,000
            // machines: nc1000 onwards beside nc0 to nc99.
            stations.push_back(MakeStation(root, 1000 + i, "serve=1"));
            // Started directly and not through the queue, so that the request queued next finds
            // its command taken.
            if (!stations.back().command->m_Run->StartRunWithFiles(nullptr))
                ++failures;
            Queue(stations.back(), 1);
        }
        // The sweeps may begin only when every command is active; before that, a pass could start
        // the request it is meant to hold.
        for (Station& s : stations)
            while (!s.command->IsActive())
                std::this_thread::yield();
        constexpr int kSweeps = 1000;
        const auto start = SteadyClock::now();
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            for (Station& s : stations)
                s.machine->RunCommandQueue();
            DrainCallAfters();
        }
        const double perSweep = Seconds(start) / kSweeps;
        std::printf("one pass over %d busy machines %8.1f us (%.2f us per machine)\n", machines, perSweep * 1e6,
                    perSweep * 1e6 / machines);
        for (Station& s : stations) {
            if (s.machine->GetQueuedCommandCount() != 1)
                ++failures;  // held, never started
            s.machine->ClearCommandQueue();
            s.command->Cancel(nullptr);
            // The run has to be over before the end of the block destroys the machine and its
            // command.
            s.command->m_Run->WaitForIdle(nullptr, 60000);
        }
    }
    fs::remove_all(root);
    if (failures != 0)
        std::printf("FAILURES: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
