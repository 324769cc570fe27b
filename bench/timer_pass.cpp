// One pass of the application timer routine while 100 machines transfer through the loopback
// test plug-in: every machine of one cell document sends a file, and the routine drains the
// document's hints (progress, log lines, states) into a view on each pass. Prints the passes'
// median, 90th percentile and longest time, and the hints delivered per pass.
//
//   bench_timer_pass [machines] [file-size-in-MiB]
#include <algorithm>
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
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/run/command_run.h"
#include "foundation/settings.h"
#include "shell/timer_routine.h"

namespace fs = std::filesystem;

namespace {

// Stands in for a window: it draws nothing, so a pass is timed without the cost of painting. Calls
// that carry no hint are left out of the count.
class CountingView : public IDocumentView {
public:
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        if (hint != nullptr)
            ++hints;
    }
    long hints = 0;
};

// One object plays all three parts the timer routine asks for: the list, its single document and
// the per-pass work. It only refers to the cell document, so it has to be destroyed first.
class DocumentList : public IShellDocumentList, public IShellDocument, public ITimerRoutineWork {
public:
    explicit DocumentList(CCellDoc& doc) : m_Doc(doc) {}
    // One template holding one document, this object itself.
    std::vector<std::vector<IShellDocument*>> GetDocumentsByTemplate() override { return {{this}}; }
    void ProcessQueued(int argument) override { m_Doc.ProcessQueuedHints(argument); }
    bool CanCloseDocument() override { return true; }

private:
    CCellDoc& m_Doc;
};

}  // namespace

int main(int argc, char** argv) {
    const int machines = argc > 1 ? std::atoi(argv[1]) : 100;
    const size_t sizeMiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
    const std::string root = bench_support::MakeLoopbackRoot(bench_support::TempPath("vexa-bench-timer-XXXXXX"));
    if (root.empty())
        return 1;

    // Counts the runs that would not start. The times are printed all the same; only the exit
    // status changes.
    int failures = 0;
    {
        CCellDoc doc;
        doc.OnNewDocument();
        CountingView view;
        const ViewConnection connection = doc.AddView(&view);
        // Plain pointers for starting and polling the runs; the node tree owns the commands, so
        // these are good only while the document lives.
        std::vector<CProtocolHeaderNode*> commands;
        // One buffer serves every machine's file: 4 MiB is 4 << 20 = 4194304 bytes.
        const std::string data(sizeMiB << 20, 'N');
        for (int i = 0; i < machines; ++i) {
            const std::string nc = root + "/nc" + std::to_string(i), device = root + "/device" + std::to_string(i);
            fs::create_directories(nc);
            fs::create_directories(device);
            std::ofstream(nc + "/P.NC", std::ios::binary) << data;
            auto machine = std::make_unique<CMachineNode>();
            machine->SetName("Machine " + std::to_string(i));
            machine->Delay = 0;
            auto command = std::make_unique<CProtocolHeaderNode>();
            command->SetName("Send");
            command->StartupDirectory = nc;
            // Each write waits a millisecond, so the transfers last long enough for many passes.
            command->AddTail(bench_support::LoopbackProtocol(
                "dir=" + device + ";end=threadcomplete;idle_write=threadcomplete;delay_ms=1"));
            command->SetInitialTransferFlags(kTransferSend);
            // Taken before the move below, which leaves the unique_ptr empty.
            commands.push_back(command.get());
            machine->AddTail(std::move(command));
            doc.GetRootNode()->AddTail(std::move(machine));
        }
        doc.AttachNodes(doc.GetRootNode());

        DocumentList documents(doc);
        // The routine reads this counter as its clock, by reference, so it moves exactly 200 per
        // pass however long the sleep really took.
        uint64_t now = 0;
        CTimerRoutine routine(documents, documents, [&now] { return now; });
        // Every run is started before the first pass, so that the transfers overlap.
        for (int i = 0; i < machines; ++i) {
            const std::vector<std::string> files{root + "/nc" + std::to_string(i) + "/P.NC"};
            if (!commands[static_cast<size_t>(i)]->m_Run->StartRunWithFiles(&files))
                ++failures;
        }
        std::vector<double> passes;
        std::vector<long> hintsPerPass;
        auto anyRunning = [&] {
            return std::any_of(commands.begin(), commands.end(), [](CProtocolHeaderNode* c) { return c->IsRunning(); });
        };
        // The second condition keeps the passes going for hints still queued once the last run has
        // ended.
        while (anyRunning() || doc.GetQueuedHintCount() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the timer's period
            now += 200;
            // Done before the clock starts, so that clearing the journal does not count as part of
            // the pass.
            bench_support::ClearLoopbackJournal(root);
            // The view's count only grows, so the difference is this pass's share: 1500 before and
            // 1620 after give 120.
            const long before = view.hints;
            const auto start = std::chrono::steady_clock::now();
            routine.Timer(0);
            passes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            hintsPerPass.push_back(view.hints - before);
        }
        // The runs are waited for while the document, and with it the commands, still exists.
        for (CProtocolHeaderNode* command : commands)
            command->m_Run->WaitForIdle(nullptr, 600000);
        doc.RemoveView(&view);
        std::vector<double> sorted = passes;
        std::sort(sorted.begin(), sorted.end());
        // max_element of an empty vector gives end(), which must not be dereferenced.
        const long maxHints = hintsPerPass.empty() ? 0 : *std::max_element(hintsPerPass.begin(), hintsPerPass.end());
        std::printf("timer-routine pass, %d machines sending %zu MiB each through the loopback plug-in\n", machines,
                    sizeMiB);
        // With 50 sorted passes the median is index 25 and the 90% value index 45; an even count
        // takes the upper middle one. A single pass gives index 0 for both.
        if (!sorted.empty())
            std::printf(
                "  %zu passes: median %.3f ms, 90%% %.3f ms, longest %.3f ms (target < 2 ms); "
                "%ld hints delivered in all, at most %ld in one pass\n",
                sorted.size(), sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back(), view.hints,
                maxHints);
    }
    // The block above has ended, so the document and its protocol nodes are gone before the
    // library is cleared and the folders are removed.
    theProtocolLibrary.Clear();
    fs::remove_all(root);
    return failures == 0 ? 0 : 1;
}
