// A shop under load for a long stretch, in process: a cell document of N machines with two
// commands each (a send and a receive through the loopback test plug-in), every command run once
// (the warm-up), then for the given minutes rounds of K sends and K receives at once on machines
// taken in turn, with files queued by name as the request pipe queues them (addFileByName) between
// the rounds; this thread plays the window program's part (the document's hints and the queued
// actions, as its timer routine takes them). Prints, every minute, the resident memory (VmRSS) and
// the open descriptors, and at the end the growth after the warm-up per 10 minutes.
// The loopback plug-in keeps a journal of every call: it is cleared every round, so its growth
// does not count as the shop's.
//
//   bench_shop_soak [minutes] [machines] [runs-at-once] [trim] [unbounded]
// With "trim", malloc_trim runs before each minute's figures: RSS then shows what the allocator
// could give back, against the heap in use. The allocator's arenas are bounded as Vexa bounds
// them; "unbounded" leaves the C library's default (an arena per thread up to eight per core).
// The heap in use itself settles only after a few minutes (the machines' logs fill up to their
// length), so the growth is also given over the second half of the soak.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "bench/loopback_setup.h"
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"
#include "foundation/call_after.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "platform/malloc_arenas.h"
#include "shell/xml_reply_writer.h"

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Bytes the program holds from malloc now (what RSS holds beyond that is the allocator's).
long HeapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

long OpenDescriptors() {
    long count = 0;
    std::error_code error;
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

struct Station {
    CMachineNode* machine = nullptr;
    CProtocolHeaderNode* send = nullptr;
    CProtocolHeaderNode* receive = nullptr;
    std::string nc;
    std::string device;
};

class Shop {
public:
    Shop(const std::string& root, int machines) : root_(root) {
        doc_.OnNewDocument();
        for (int i = 0; i < machines; ++i) {
            Station s;
            s.nc = root + "/nc/" + std::to_string(i);
            s.device = root + "/device/" + std::to_string(i);
            fs::create_directories(s.nc);
            fs::create_directories(s.device);
            auto machine = std::make_unique<CMachineNode>();
            machine->SetName("Machine " + std::to_string(i));
            machine->Delay = 0;
            s.machine = machine.get();
            for (const bool sends : {true, false}) {
                auto command = std::make_unique<CProtocolHeaderNode>();
                command->SetName(sends ? "Send" : "Receive");
                command->StartupDirectory = s.nc;
                command->SetInitialTransferFlags(sends ? kTransferSend : kTransferReceive);
                command->AddTail(bench_support::LoopbackProtocol("dir=" + s.device +
                                                                 ";end=threadcomplete;idle_write=threadcomplete"));
                (sends ? s.send : s.receive) = command.get();
                machine->AddTail(std::move(command));
            }
            doc_.GetRootNode()->AddTail(std::move(machine));
            // A part program to send, and one on the device to receive.
            std::ofstream(s.nc + "/O1.NC") << "O1 (machine " << i << ")\nG0 X0 Y0\nM30\n";
            std::ofstream(s.device + "/O2.NC") << "O2 (machine " << i << ")\nG1 X10 F100\nM30\n";
            stations_.push_back(s);
        }
        doc_.AttachNodes(doc_.GetRootNode());
        for (Station& s : stations_) {
            s.send->BuildProtocolChain();
            s.receive->BuildProtocolChain();
        }
    }

    // Runs the window thread's part until done() holds; false after the limit.
    bool Pump(const std::function<bool()>& done, int limitSeconds = 600) {
        const auto limit = SteadyClock::now() + std::chrono::seconds(limitSeconds);
        while (SteadyClock::now() < limit) {
            doc_.ProcessQueuedHints();
            DrainCallAfters();
            if (done())
                return true;
            ::usleep(2000);
        }
        return false;
    }

    // count sends and count receives at once, from station `first` on (in turn).
    bool Round(size_t first, size_t count) {
        std::vector<CProtocolHeaderNode*> started;
        for (size_t k = 0; k < count; ++k) {
            Station& s = stations_[(first + k) % stations_.size()];
            const std::vector<std::string> sendFiles{s.nc + "/O1.NC"};
            const std::vector<std::string> receiveNames{"O2.NC"};
            if (s.send->m_Run->StartRunWithFiles(&sendFiles))
                started.push_back(s.send);
            if (s.receive->m_Run->StartRunWithFiles(&receiveNames))
                started.push_back(s.receive);
        }
        const bool ended = Pump([&] {
            return std::all_of(started.begin(), started.end(),
                               [](CProtocolHeaderNode* c) { return c->m_Run->WaitForIdle(nullptr, 0) == 0; });
        });
        bench_support::ClearLoopbackJournal(root_);
        return ended && started.size() == 2 * count;
    }

    // Files queued by name for count machines' send commands, as the request pipe does.
    bool Requests(size_t first, size_t count) {
        std::vector<Station*> asked;
        for (size_t k = 0; k < count; ++k) {
            Station& s = stations_[(first + k) % stations_.size()];
            pugi::xml_document xml;
            CXmlReplyWriter writer(xml.append_child("DNCResponse"));
            doc_.BuildAddFileByNameResponse(s.machine->GetName(), "Send", "O1.NC", writer);
            asked.push_back(&s);
        }
        const bool ended = Pump([&] {
            return std::all_of(asked.begin(), asked.end(), [](Station* s) {
                return s->machine->GetQueuedCommandCount() == 0 && s->send->m_Run->WaitForIdle(nullptr, 0) == 0;
            });
        });
        bench_support::ClearLoopbackJournal(root_);
        return ended;
    }

    size_t size() const { return stations_.size(); }

private:
    std::string root_;
    CCellDoc doc_;
    std::vector<Station> stations_;
};

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int machines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const size_t atOnce = argc > 3 ? static_cast<size_t>(std::max(1, std::atoi(argv[3]))) : 100;
    bool trim = false;
    bool unbounded = false;
    for (int i = 4; i < argc; ++i) {
        trim = trim || std::string(argv[i]) == "trim";
        unbounded = unbounded || std::string(argv[i]) == "unbounded";
    }
    const bool bounded = !unbounded && platform::BoundMallocArenas();
    std::printf("allocator arenas: %s\n", bounded ? "bounded as in Vexa" : "the C library's default");

    const std::string root = bench_support::MakeLoopbackRoot(bench_support::TempPath("vexa-soak-XXXXXX"));
    if (root.empty())
        return 1;
    NullUserInterface quiet;
    ScopedUserInterface ui(quiet);
    ScopedEngineServices engine;
    const long emptyKiB = ResidentKiB();
    const long emptyFds = OpenDescriptors();
    int failures = 0;
    {
        Shop shop(root, machines);
        const long loadedKiB = ResidentKiB();
        std::printf(
            "%d machines x 2 commands loaded: RSS %ld KiB (+%ld KiB, %.1f KiB a machine), %ld descriptors "
            "(+%ld)\n",
            machines, loadedKiB, loadedKiB - emptyKiB, static_cast<double>(loadedKiB - emptyKiB) / machines,
            OpenDescriptors(), OpenDescriptors() - emptyFds);
        // The warm-up: every command runs once.
        const auto warmStart = SteadyClock::now();
        for (size_t first = 0; first < shop.size(); first += atOnce)
            failures += shop.Round(first, std::min(atOnce, shop.size() - first)) ? 0 : 1;
        const long warmKiB = ResidentKiB();
        std::printf(
            "warm-up (every command ran once) %.1f s: RSS %ld KiB (%.1f KiB a machine over the empty "
            "process), %ld descriptors at rest\n",
            std::chrono::duration<double>(SteadyClock::now() - warmStart).count(), warmKiB,
            static_cast<double>(warmKiB - emptyKiB) / machines, OpenDescriptors());
        std::fflush(stdout);

        std::vector<long> perMinute{warmKiB};
        const auto start = SteadyClock::now();
        size_t first = 0;
        long rounds = 0;
        for (int minute = 1; minute <= minutes; ++minute) {
            const auto end = start + std::chrono::minutes(minute);
            while (SteadyClock::now() < end) {
                failures += shop.Round(first, atOnce) ? 0 : 1;
                failures += shop.Requests(first + atOnce, 20) ? 0 : 1;
                first = (first + atOnce + 20) % shop.size();
                ++rounds;
            }
            if (trim)
                ::malloc_trim(0);
            perMinute.push_back(ResidentKiB());
            std::printf(
                "minute %2d: RSS %ld KiB (%+ld KiB since the warm-up), heap in use %ld KiB, %ld descriptors "
                "at rest, %ld rounds\n",
                minute, perMinute.back(), perMinute.back() - warmKiB, HeapInUseKiB(), OpenDescriptors(), rounds);
            std::fflush(stdout);
        }
        // After the first minute the allocator has settled; growth is read from there.
        if (perMinute.size() > 2) {
            const double growth =
                static_cast<double>(perMinute.back() - perMinute[1]) * 10.0 / static_cast<double>(perMinute.size() - 2);
            std::printf("growth after the first minute: %+.0f KiB per 10 minutes\n", growth);
        }
        if (perMinute.size() > 3) {
            const size_t half = perMinute.size() / 2;
            const double growth = static_cast<double>(perMinute.back() - perMinute[half]) * 10.0 /
                                  static_cast<double>(perMinute.size() - 1 - half);
            std::printf("growth from minute %zu to %zu: %+.0f KiB per 10 minutes (goal under 1024), %zu arenas\n", half,
                        perMinute.size() - 1, growth, platform::MallocArenaCount());
        }
    }
    if (failures != 0)
        std::fprintf(stderr, "FAILED: %d rounds did not run through\n", failures);
    std::filesystem::remove_all(root);
    return failures == 0 ? 0 : 1;
}
