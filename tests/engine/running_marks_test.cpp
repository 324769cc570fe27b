// The running marks that IsBusy reads, kept where runs start and end on run threads while the
// window thread asks: a node and its ancestors are busy exactly while a run below holds its mark,
// and no mark is left once every run has ended.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "celltree/celltree_test_helpers.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"

namespace running_marks_test {

using celltree_test::AddChild;

TEST(RunningMarks, RunsStartingAndEndingOnRunThreadsKeepTheirAncestorsBusy) {
    constexpr int kMachines = 4;
    constexpr int kRounds = 300;
    CCellNode cell;
    std::vector<CMachineNode*> machines;
    std::vector<CProtocolHeaderNode*> commands;
    for (int i = 0; i < kMachines; ++i) {
        machines.push_back(AddChild<CMachineNode>(cell, "Mill " + std::to_string(i)));
        commands.push_back(AddChild<CProtocolHeaderNode>(*machines.back(), "Send"));
    }
    const size_t marksBefore = CCellNodeBase::CountRunningMarks();

    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    std::vector<std::thread> runs;
    for (int i = 0; i < kMachines; ++i) {
        runs.emplace_back([&, i] {
            CMachineNode& machine = *machines[i];
            CProtocolHeaderNode& command = *commands[i];
            for (int round = 0; round < kRounds; ++round) {
                command.m_Run->SetRunFlagBits(kRunInProgressBits);
                machine.IncrementRunningTasks();
                if (!command.IsBusy() || !machine.IsBusy() || !cell.IsBusy())
                    ++wrong;
                command.m_Run->ClearRunFlagBits(kRunReadInProgress | kRunWriteInProgress);
                if (!machine.IsBusy())
                    ++wrong;
                command.m_Run->ClearRunFlagBits(kRunInProgress);
                machine.DecrementRunningTasks();
                // No other thread runs anything of this machine.
                if (machine.IsBusy() || command.IsBusy())
                    ++wrong;
            }
            ++done;
        });
    }
    // The window thread asks meanwhile; what it sees changes, but asking never disturbs a run.
    while (done.load() < kMachines)
        (void)cell.IsBusy();
    for (std::thread& run : runs)
        run.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(cell.IsBusy());
    EXPECT_EQ(CCellNodeBase::CountRunningMarks(), marksBefore);
}

}  // namespace running_marks_test
