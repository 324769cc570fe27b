// The user interface's way with a busy cell: nodes deleted, renamed and edited and the document
// closed while fifty runs start, cancel and end at random. Bounded by a number of steps; each run
// walks a path of its own (its seed is printed, so a failing walk can be replayed). What is checked is
// that nothing crashes or races (the sanitizers), nothing waits for ever, and every surviving
// command ends idle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <random>
#include <string>

#include "celltree/cell_doc.h"
#include "command_run_fixture.h"
#include "platform/worker_thread.h"
#include "support/poll_until.h"

namespace {

using engine_test::CommandRunTest;
using engine_test::kLoop;
using engine_test::kRunTimeoutMs;
using engine_test::MakeProtocolNode;
using engine_test::Pattern;
using engine_test::WriteAll;

constexpr int kMachines = 5;
constexpr int kCommandsPerMachine = 10;
constexpr int kSteps = 1000;

// VEXA_STRESS_SEED replays a walk; else gtest's seed (--gtest_shuffle, --gtest_random_seed), else a
// fresh one, so repeated runs walk new paths. Printed either way.
uint32_t StressSeed() {
    uint32_t seed = 0;
    if (const char* text = std::getenv("VEXA_STRESS_SEED"); text != nullptr && *text != '\0')
        seed = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    else if (const int gtestSeed = ::testing::UnitTest::GetInstance()->random_seed(); gtestSeed != 0)
        seed = static_cast<uint32_t>(gtestSeed);
    else
        seed = std::random_device{}();
    std::cout << "[   SEED   ] VEXA_STRESS_SEED=" << seed << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

class RunStressTest : public CommandRunTest {
protected:
    struct Cell {
        CMachineNode* machine;
        std::vector<CProtocolHeaderNode*> commands;
    };

    void BuildCell() {
        for (int m = 0; m < kMachines; ++m) {
            auto machine = std::make_unique<CMachineNode>();
            machine->SetName("M" + std::to_string(m));
            machine->Delay = 0;
            Cell cell{machine.get(), {}};
            const std::string device = device_ + "/m" + std::to_string(m);
            std::filesystem::create_directories(device);
            for (int c = 0; c < kCommandsPerMachine; ++c)
                cell.commands.push_back(AddCommand(*machine, device, c));
            doc_->GetRootNode()->AddTail(std::move(machine));
            cells_.push_back(cell);
        }
        doc_->AttachNodes(doc_->GetRootNode());
    }

    CProtocolHeaderNode* AddCommand(CMachineNode& machine, const std::string& device, int index) {
        auto command = std::make_unique<CProtocolHeaderNode>();
        command->SetName("C" + std::to_string(index));
        command->StartupDirectory = nc_;
        // Some devices answer slowly, so cancels and forced ends land in the middle of transfers.
        const std::string pace = index % 3 == 0 ? ";delay_ms=30" : "";
        command->AddTail(
            MakeProtocolNode(kLoop, "dir=" + device + ";end=threadcomplete;idle_write=threadcomplete" + pace));
        CProtocolHeaderNode* raw = command.get();
        machine.AddTail(std::move(command));
        return raw;
    }

    CProtocolHeaderNode* PickCommand(std::mt19937& random) {
        std::vector<CProtocolHeaderNode*> all;
        for (const Cell& cell : cells_)
            all.insert(all.end(), cell.commands.begin(), cell.commands.end());
        if (all.empty())
            return nullptr;
        return all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(random)];
    }

    void Forget(CProtocolHeaderNode* command) {
        for (Cell& cell : cells_)
            std::erase(cell.commands, command);
    }

    std::vector<Cell> cells_;
};

TEST_F(RunStressTest, DeletesRenamesEditsAndCloseWhileFiftyRunsStartAndCancel) {
    BuildCell();
    for (int i = 0; i < 8; ++i)
        WriteAll(nc_ + "/P" + std::to_string(i) + ".NC", Pattern(4096 * (i + 1), i));
    const uint32_t seed = StressSeed();
    SCOPED_TRACE("VEXA_STRESS_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    int started = 0;
    int deleted = 0;

    for (int step = 0; step < kSteps; ++step) {
        CProtocolHeaderNode* command = PickCommand(random);
        ASSERT_NE(command, nullptr);
        const int action = std::uniform_int_distribution<int>(0, 99)(random);
        if (action < 40) {
            // Start a send or a receive (refused while the command runs).
            const std::string name = "P" + std::to_string(step % 8) + ".NC";
            if (chance(60)) {
                command->SetInitialTransferFlags(kTransferSend);
                std::vector<std::string> files{nc_ + "/" + name};
                if (command->m_Run->StartRunWithFiles(&files))
                    ++started;
            } else {
                command->SetInitialTransferFlags(kTransferReceive);
                std::vector<std::string> files{name};
                if (!command->IsRunning() && command->m_Run->StartRunWithFiles(&files))
                    ++started;
            }
        } else if (action < 55) {
            command->Cancel(nullptr);
        } else if (action < 62) {
            command->TerminateRun();
        } else if (action < 72) {
            // Renames of commands and machines while their runs log under those names.
            command->SetName("C" + std::to_string(step));
            if (CCellNodeBase* machine = command->GetParent())
                machine->SetName("M" + std::to_string(step));
        } else if (action < 82) {
            // Edits through the one apply step: refused while the command runs. A refused edit
            // leaves the settings as they were (the run may have ended since, so whether it still
            // runs says nothing).
            const CommandSettings before = command->GetSettings();
            CommandSettings settings = before;
            settings.BackupNum = static_cast<uint32_t>(step % 5);
            settings.Flags1 ^= kFlags1SendMachineErrors;
            const bool applied = command->ApplySettings(settings);
            EXPECT_EQ(command->BackupNum, applied ? settings.BackupNum : before.BackupNum);
            EXPECT_EQ(command->Flags1, applied ? settings.Flags1 : before.Flags1);
        } else if (action < 90) {
            // Deletes through the document (refused while the command runs); a new command takes
            // its place.
            CMachineNode* machine = dynamic_cast<CMachineNode*>(command->GetParent());
            ASSERT_NE(machine, nullptr);
            if (DeleteNode(command)) {
                ++deleted;
                Forget(command);
                for (Cell& cell : cells_) {
                    if (cell.machine != machine)
                        continue;
                    CProtocolHeaderNode* added = AddCommand(*machine, device_ + "/m0", 100 + step);
                    cell.commands.push_back(added);
                    doc_->AttachNodes(added);
                }
            }
        } else {
            DrainCellDocumentHints();  // the timer routine of the window program
        }
        if (step % 10 == 0)
            DrainCellDocumentHints();
    }
    EXPECT_GT(started, 50);
    EXPECT_GT(deleted, 0);

    // The document is closed while runs are still active: every run is stopped (a stuck one
    // abandoned) within the close time-outs.
    auto closed = std::async(std::launch::async, [this] { doc_.reset(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(10 * kRunTimeoutMs)), std::future_status::ready);
    closed.wait();
    cells_.clear();
}

// The same cell left to finish: every run that was started ends idle on its own and the
// machines' running-task counts come back to zero.
TEST_F(RunStressTest, StartedRunsAllEndIdleAndTheCountsComeBack) {
    BuildCell();
    for (int i = 0; i < 8; ++i)
        WriteAll(nc_ + "/P" + std::to_string(i) + ".NC", Pattern(2048 * (i + 1), i));
    const uint32_t seed = StressSeed();
    SCOPED_TRACE("VEXA_STRESS_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    for (const Cell& cell : cells_) {
        for (CProtocolHeaderNode* command : cell.commands) {
            command->SetInitialTransferFlags(kTransferSend);
            std::vector<std::string> files{nc_ + "/P" + std::to_string(random() % 8) + ".NC"};
            ASSERT_TRUE(command->m_Run->StartRunWithFiles(&files));
            if (random() % 4 == 0)
                command->Cancel(nullptr);
        }
    }
    for (const Cell& cell : cells_) {
        for (CProtocolHeaderNode* command : cell.commands)
            EXPECT_EQ(command->WaitForIdle(nullptr, kRunTimeoutMs), 0);
        EXPECT_EQ(cell.machine->GetRunningTaskCount(), 0);
    }
}

// Every command keeps its run threads' handles until its next run, and a run's controller ends
// the run itself (it cannot join itself): once the runs are over, the process holds no more
// threads, live or ended, than before them (an ended thread not given back keeps its stack).
TEST_F(RunStressTest, EndedRunsGiveEveryThreadBack) {
    BuildCell();
    WriteAll(nc_ + "/P.NC", Pattern(4096, 3));
    const auto liveThreads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator{});
    };
    const auto runAll = [this](const std::vector<CProtocolHeaderNode*>& commands) {
        for (CProtocolHeaderNode* command : commands) {
            command->SetInitialTransferFlags(kTransferSend);
            std::vector<std::string> files{nc_ + "/P.NC"};
            ASSERT_TRUE(command->m_Run->StartRunWithFiles(&files));
        }
        for (CProtocolHeaderNode* command : commands)
            ASSERT_EQ(command->WaitForIdle(nullptr, kRunTimeoutMs), 0);
    };
    // An idle run's controller has only its return left; there is no event for the system's part.
    const size_t heldBefore = platform::WorkerThreadsHeld();
    const auto givenBack = [heldBefore] {
        return test_support::PollUntil([&] { return platform::WorkerThreadsHeld() <= heldBefore; },
                                       std::chrono::milliseconds(kRunTimeoutMs));
    };
    // The first run in a process may start threads that stay with the process (a sanitizer's
    // own): live threads are counted from after one.
    ASSERT_NO_FATAL_FAILURE(runAll({cells_.front().commands.front()}));
    ASSERT_TRUE(givenBack()) << "an ended run still holds its thread";
    const auto liveBefore = liveThreads();

    std::vector<CProtocolHeaderNode*> all;
    for (const Cell& cell : cells_)
        all.insert(all.end(), cell.commands.begin(), cell.commands.end());
    ASSERT_NO_FATAL_FAILURE(runAll(all));
    EXPECT_TRUE(givenBack()) << platform::WorkerThreadsHeld() - heldBefore << " of " << all.size()
                             << " ended runs still hold a thread";
    EXPECT_TRUE(
        test_support::PollUntil([&] { return liveThreads() <= liveBefore; }, std::chrono::milliseconds(kRunTimeoutMs)))
        << liveThreads() - liveBefore << " threads still live";
}

}  // namespace
