// Display states and the running-task count of a machine.

#include <gtest/gtest.h>

#include "machine_test_helpers.h"

using machine_test::FakeCommand;
using machine_test::MachineTest;

namespace {

class MachineStateTest : public MachineTest {};

// One row gives the machine's situation before the update, the icon and state reported by a
// command, and the machine state that must result.
struct MachineStateCase {
    uint32_t icon;
    int childState;
    int currentState;
    uint32_t multipleTasks;
    int running;  // commands counted as running
    int expected;
    const char* why;
};

// States 1, 2 and 3 are the colours. Icons 2 and 3 map crosswise to states 3 and 2, so an icon
// number must not be used as a state directly.
constexpr MachineStateCase kMachineStateCases[] = {
    // A command with an icon and a state colours the machine.
    {1, 5, 0, 0, 0, 1, "green icon gives state 1"},
    {2, 5, 0, 0, 0, 3, "yellow icon gives state 3"},
    {3, 5, 0, 0, 0, 2, "red icon gives state 2"},
    {4, 7, 0, 0, 0, 7, "an unknown icon passes the command's state on"},
    {2, 5, 2, 0, 0, 3, "a new colour replaces the old one"},
    // Otherwise a colour state is kept.
    {0, 5, 2, 0, 0, 2, "no icon keeps colour state 2"},
    {1, 0, 3, 0, 0, 3, "an idle command keeps colour state 3"},
    {0, 5, 1, 1, 2, 1, "colour state 1 outlives several running commands"},
    // Without a colour the command's state shows, or 9 for several running commands.
    {0, 5, 0, 0, 0, 5, "no colour: the command's state"},
    {0, 7, 8, 0, 3, 7, "without MultipleTasks the count does not matter"},
    {0, 5, 0, 1, 2, 9, "MultipleTasks with two running gives 9"},
    {0, 6, 0, 1, 1, 6, "MultipleTasks with one running: the command's state"},
    {0, 0, 9, 1, 0, 0, "the last end brings the machine back to idle"},
};

}  // namespace

TEST_F(MachineStateTest, UpdateStateFromCommandFollowsTheColourRules) {
    for (const MachineStateCase& c : kMachineStateCases) {
        SCOPED_TRACE(c.why);
        machine->MultipleTasks = c.multipleTasks;
        // The machine is shared by all rows, so the count left by the previous row has to be
        // cleared first.
        machine->ResetRunningTasks();
        // Counting past one works only with MultipleTasks on, so it is switched on while the count
        // is built and then set to the row's own value. In the row with three running commands and
        // the setting off, the count would otherwise stop at 1.
        machine->MultipleTasks = 1;
        for (int i = 0; i < c.running; ++i)
            machine->IncrementRunningTasks();
        machine->MultipleTasks = c.multipleTasks;
        machine->SetState(c.currentState);
        machine->UpdateStateFromCommand(c.icon, c.childState);
        EXPECT_EQ(machine->GetState(), c.expected);
    }
}

// The counts are those expected after the step, for the machine and for its document.
struct CountStep {
    char op;  // '+' increment, '-' decrement, '0' reset
    int machineCount;
    int documentCount;
};

TEST_F(MachineStateTest, RunningCountFollowsMultipleTasks) {
    struct Case {
        uint32_t multipleTasks;
        std::vector<CountStep> steps;
        const char* why;
    };
    // With the setting off, three starts still give 1, the first end gives 0 and a further end
    // stays at 0. With it on, three starts give 3, one end gives 2, and the reset takes the
    // remaining 2 off the document as well.
    const Case cases[] = {
        {0,
         {{'+', 1, 1}, {'+', 1, 1}, {'+', 1, 1}, {'-', 0, 0}, {'-', 0, 0}},
         "one command counts at a time; the first end clears it"},
        {1,
         {{'+', 1, 1}, {'+', 2, 2}, {'+', 3, 3}, {'-', 2, 2}, {'0', 0, 0}, {'-', 0, 0}},
         "each start counts; reset takes the whole count off the document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        machine->MultipleTasks = c.multipleTasks;
        // Both counters must begin at zero, so each list of steps has to end there for the next
        // case to be valid.
        ASSERT_EQ(machine->GetRunningTaskCount(), 0);
        ASSERT_EQ(document->GetRunningTaskCount(), 0);
        for (const CountStep& step : c.steps) {
            if (step.op == '+')
                machine->IncrementRunningTasks();
            else if (step.op == '-')
                machine->DecrementRunningTasks();
            else
                machine->ResetRunningTasks();
            EXPECT_EQ(machine->GetRunningTaskCount(), step.machineCount) << step.op;
            EXPECT_EQ(document->GetRunningTaskCount(), step.documentCount) << step.op;
            EXPECT_EQ(machine->IsRunning(), step.machineCount > 0);
        }
    }
}

TEST_F(MachineStateTest, RefreshMachineStateShowsHighestCommandOrNine) {
    FakeCommand* a = AddCommand("A");
    FakeCommand* b = AddCommand("B");
    a->SetState(5);
    b->SetState(7);
    // Discards the hints queued during setup, so that the list taken below holds only what the two
    // refreshes produced.
    TakeStateHints();

    // The argument is the number of running commands: 1 shows the higher of the states 5 and 7,
    // while 2 shows 9 whatever the commands' states are.
    machine->RefreshMachineState(1);
    EXPECT_EQ(machine->GetState(), 7);
    machine->RefreshMachineState(2);
    EXPECT_EQ(machine->GetState(), 9);
    const auto hints = TakeStateHints();
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0], std::make_pair(static_cast<CCellNodeBase*>(machine), 7));
    EXPECT_EQ(hints[1], std::make_pair(static_cast<CCellNodeBase*>(machine), 9));

    // A machine without a document changes nothing.
    CMachineNode detached;
    detached.SetState(3);
    detached.RefreshMachineState(5);
    EXPECT_EQ(detached.GetState(), 3);
}

TEST_F(MachineStateTest, RefreshCommandStatesIdlesInactiveCommands) {
    FakeCommand* busy = AddCommand("busy");
    FakeCommand* done = AddCommand("done");
    FakeCommand* idle = AddCommand("idle");
    busy->active = true;
    busy->SetState(5);
    done->SetState(7);
    machine->SetState(7);
    TakeStateHints();

    // With false, only a command whose state really changes gives a hint: busy is active and idle
    // is already at 0, which leaves done.
    machine->RefreshCommandStates(false);
    EXPECT_EQ(busy->GetState(), 5);
    EXPECT_EQ(done->GetState(), 0);
    EXPECT_EQ(machine->GetState(), 7);  // one command is still active
    EXPECT_EQ(TakeStateHints(), (std::vector<std::pair<CCellNodeBase*, int>>{{done, 0}}));

    busy->active = false;
    // With true, hints are queued even for done and idle, which were already at 0. The machine
    // goes idle as well now that no command is active, and its hint comes last.
    machine->RefreshCommandStates(true);
    EXPECT_EQ(machine->GetState(), 0);
    EXPECT_EQ(TakeStateHints(),
              (std::vector<std::pair<CCellNodeBase*, int>>{{busy, 0}, {done, 0}, {idle, 0}, {machine, 0}}));
}

TEST_F(MachineStateTest, ActivityQueriesLookOnlyAtCommandChildren) {
    FakeCommand* a = AddCommand("A");
    FakeCommand* b = AddCommand("B");
    auto folder = std::make_unique<CFolderNode>();
    // A folder is a legal child but not a command, so the queries must step over it.
    machine->AddTail(std::move(folder));
    EXPECT_FALSE(machine->HasActiveTasks());
    EXPECT_EQ(machine->CountActiveTasks(), 0);

    b->active = true;
    EXPECT_TRUE(machine->HasActiveTasks());
    EXPECT_EQ(machine->CountActiveTasks(), 1);
    EXPECT_TRUE(machine->IsCommandActive(b));
    EXPECT_FALSE(machine->IsCommandActive(a));
    FakeCommand stranger;
    stranger.active = true;
    EXPECT_FALSE(machine->IsCommandActive(&stranger));  // not a child: never active here

    // The command passed in is left out of the question: asking for a finds b busy, while asking
    // for b leaves only a, which is idle.
    b->waitAnswer = 1;
    EXPECT_TRUE(machine->IsOtherCommandBusy(a));
    EXPECT_FALSE(machine->IsOtherCommandBusy(b));
}

TEST_F(MachineStateTest, AcceptsTheChildKindsOfAMachine) {
    // The range runs beyond the accepted kinds at both ends, so 0 to 4, 6, 10 to 12 and 17 are
    // checked as refusals.
    for (int type = 0; type <= 17; ++type) {
        const bool expected = type == 5 || type == 7 || type == 8 || type == 9 || (type >= 13 && type <= 16);
        EXPECT_EQ(machine->CanAcceptChild(type), expected) << type;
    }
    EXPECT_EQ(machine->GetNodeType(), CELLNODE_MACHINE);
}
