// The walks over a machine's commands: start-up, cancel, stop, forced termination, polling, and
// the Task command and the command queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "celltree/node_run_services.h"
#include "machine_test_helpers.h"
#include "platform/event.h"
#include "support/group_message_lines.h"
#include "support/recording_run_services.h"

using machine_test::FakeCommand;
using machine_test::MachineTest;

namespace {

// Drives a machine node's walks over its commands: start-up, cancel, stop, forced end, polling,
// numbered task requests and the queue. The children are FakeCommand objects that count calls and
// give scripted answers, so a test sets the answers, makes one call on the machine and checks
// counters, states, hints and logged lines. Run services are replaced by a recorder for the life
// of the fixture; its cancelAfter simulates a pressed cancel. Group lines come newest first, so
// front() is the latest message and back() the oldest.
class MachineWalksTest : public MachineTest {
protected:
    MachineWalksTest() : m_Scope(services) {}

    std::vector<std::string> GroupLines() { return GroupMessageLines(*machine); }
    // The size test must come first: for a text shorter than the tail the subtraction would wrap
    // round and compare would throw. Only the tail is compared because the logged lines have other
    // text in front of it.
    static bool EndsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    RecordingRunServices services;

private:
    // Declared after services, so it is built once the recorder exists and destroyed before it.
    // With the two members swapped, the scope would be handed a recorder that is not yet
    // constructed.
    ScopedNodeRunServices m_Scope;
};

}  // namespace

TEST_F(MachineWalksTest, StartupStopsAtFirstStartedCommandUnlessMultipleTasks) {
    FakeCommand* a = AddCommand("A");
    FakeCommand* b = AddCommand("B");
    FakeCommand* c = AddCommand("C");
    b->startupAnswer = 1;
    c->startupAnswer = 1;

    EXPECT_EQ(machine->Startup(), 1);
    // A and B are asked once each and B's answer 1 ends the walk, so the sum is 1 + 1 + 0. C would
    // answer 1 as well but is not reached.
    EXPECT_EQ(a->startupCalls + b->startupCalls + c->startupCalls, 2);
    ASSERT_EQ(services.actions.size(), 1u);
    EXPECT_EQ(services.actions[0].type, kCancelActionShowText);
    EXPECT_EQ(services.actions[0].text, "Mill 1");

    // Now the walk goes on past B to C. Two commands answer 1, yet Startup still returns 1: the
    // result says that something started, not how many.
    machine->MultipleTasks = 1;
    EXPECT_EQ(machine->Startup(), 1);
    EXPECT_EQ(c->startupCalls, 1);

    services.cancelAfter = 0;  // cancel pressed before the walk
    EXPECT_EQ(machine->Startup(), 0);
    // Still the 2 from the two earlier walks, so the cancelled walk asked nobody.
    EXPECT_EQ(a->startupCalls, 2);
}

TEST_F(MachineWalksTest, CancelClearsQueueAndCancelsEveryCommand) {
    FakeCommand* a = AddCommand("A");
    FakeCommand* b = AddCommand("B");
    // The queue takes ownership of the entry, while the command it names stays a child of the
    // machine.
    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(a);
    machine->PushCommandBack(std::move(entry));

    platform::Event cancelEvent;
    // The event is never set here. Passing it is what marks the cancel as the user's; a null
    // pointer stands for a remote command.
    EXPECT_TRUE(machine->Cancel(&cancelEvent));
    EXPECT_EQ(a->cancelCalls, 1);
    EXPECT_EQ(b->cancelCalls, 1);
    EXPECT_EQ(a->syncCalls, 1);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 0u);
    const auto lines = GroupLines();
    ASSERT_FALSE(lines.empty());
    // A cancel event comes with the user's cancel, whatever thread carries it out.
    EXPECT_TRUE(EndsWith(lines.back(), " USER Cancels ALL Protocols in Mill 1")) << lines.back();
}

TEST_F(MachineWalksTest, CancelAlreadyRequestedOnlyLogs) {
    FakeCommand* a = AddCommand("A");
    // With the cancel already pressed, the walk returns false and reaches no command, but the
    // request still leaves one line in the log.
    services.cancelAfter = 0;
    EXPECT_FALSE(machine->Cancel(nullptr));
    EXPECT_EQ(a->cancelCalls, 0);
    EXPECT_EQ(GroupLines().size(), 1u);
}

TEST_F(MachineWalksTest, CancelIsLoggedByWhoAskedNotByTheThread) {
    AddCommand("A");
    platform::Event cancelEvent;
    for (const bool byUser : {true, false}) {
        SCOPED_TRACE(byUser);
        // Both rounds run on a worker thread, so wording chosen by thread would come out the same
        // twice and one round would fail. The join comes before the lines are read, so the machine
        // is not used from two threads at once.
        std::thread worker([&] { machine->Cancel(byUser ? &cancelEvent : nullptr); });
        worker.join();
        const auto lines = GroupLines();
        ASSERT_FALSE(lines.empty());
        const char* expected =
            byUser ? " USER Cancels ALL Protocols in Mill 1" : " Remote Command Cancels ALL Protocols in Mill 1";
        EXPECT_TRUE(EndsWith(lines.front(), expected)) << lines.front();  // the newest line first
    }
}

TEST_F(MachineWalksTest, StopLogsByCallerAndStopsEveryCommand) {
    FakeCommand* a = AddCommand("A");
    FakeCommand* b = AddCommand("B");
    machine->Stop(false);
    EXPECT_EQ(a->stopCalls, 1);
    EXPECT_EQ(b->stopCalls, 1);
    // The fake keeps the flag of its last stop, which shows that the caller's kind is passed down
    // to the commands and not just logged.
    EXPECT_FALSE(b->lastStopUser);
    EXPECT_TRUE(EndsWith(GroupLines().front(), " Remote Command Cancels ALL Protocols in Mill 1"));
    machine->Stop(true);
    EXPECT_TRUE(a->lastStopUser);
    EXPECT_TRUE(EndsWith(GroupLines().front(), " USER Cancels ALL Protocols in Mill 1"));
}

TEST_F(MachineWalksTest, ForceTerminateEndsRunsAndClearsCounts) {
    FakeCommand* a = AddCommand("A");
    FakeCommand* b = AddCommand("B");
    machine->MultipleTasks = 1;
    a->StartRun(nullptr);
    b->StartRun(nullptr);
    a->SetState(5);
    b->SetState(7);
    machine->IncrementRunningTasks();
    machine->IncrementRunningTasks();
    // Two increments on the machine show as 2 in the document as well. The assertion makes sure
    // that the zeros checked below are a change.
    ASSERT_EQ(document->GetRunningTaskCount(), 2);
    // Empties the recorded hints, so those read after ForceTerminate belong to it and not to the
    // set-up.
    TakeStateHints();

    machine->ForceTerminate(true);
    EXPECT_EQ(a->terminateCalls, 1);
    EXPECT_EQ(b->terminateCalls, 1);
    EXPECT_EQ(a->GetState(), 0);
    EXPECT_EQ(machine->GetRunningTaskCount(), 0);
    EXPECT_EQ(document->GetRunningTaskCount(), 0);
    EXPECT_EQ(machine->GetState(), 0);
    const auto hints = TakeStateHints();
    // The casts give the pair the base pointer type that the hints hold; a pair with a derived
    // pointer would be another type. The command's hint may stand anywhere, but the machine's own
    // must be the last.
    EXPECT_NE(std::find(hints.begin(), hints.end(), std::make_pair(static_cast<CCellNodeBase*>(a), 0)), hints.end());
    EXPECT_EQ(hints.back(), std::make_pair(static_cast<CCellNodeBase*>(machine), 0));
    EXPECT_TRUE(EndsWith(GroupLines().front(), " USER Forced Termination of ALL Protocols in Mill 1"));
}

TEST_F(MachineWalksTest, PollTasksCountsBusyCommandsAndStopsOnCancel) {
    struct Case {
        std::vector<int> answers;
        bool cancelSet;
        int result;
        std::vector<int> states;
        int machineState;
        const char* why;
    };
    // In the second row two of three commands answer 1, so the result is 2 and those two go to
    // state 8, as does the machine. In the third row the walk ends at the second command, which is
    // left at 0 although it would answer 1; the third is not reached and keeps its initial 1.
    const Case cases[] = {
        {{0, 0}, false, 0, {0, 0}, 0, "all idle"},
        {{1, 0, 1}, false, 2, {8, 0, 8}, 8, "busy commands are counted and marked 8"},
        {{0, 1, 1}, true, -1, {0, 0, 1}, 0, "a set cancel event ends the walk with -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<FakeCommand*> commands;
        while (!machine->IsEmpty())
            machine->RemoveHead();
        for (size_t i = 0; i < c.answers.size(); ++i) {
            commands.push_back(AddCommand("C" + std::to_string(i)));
            commands.back()->waitAnswer = c.answers[i];
            // The starting state 1 is neither 0 nor 8, so a state written by the walk can be told
            // from one left alone.
            commands.back()->SetState(1);
        }
        platform::Event cancelEvent;
        if (c.cancelSet)
            cancelEvent.Set();
        TakeStateHints();
        EXPECT_EQ(machine->PollTasks(&cancelEvent), c.result);
        for (size_t i = 0; i < commands.size(); ++i)
            EXPECT_EQ(commands[i]->GetState(), c.states[i]) << i;
        EXPECT_EQ(machine->GetState(), c.machineState);
        EXPECT_FALSE(TakeStateHints().empty());
    }
    // Without a cancel event nothing is hinted.
    machine->PollTasks(nullptr);
    // The last row's three commands are still below the machine and its hints were taken in the
    // loop, so the empty list is due to the missing event.
    EXPECT_TRUE(TakeStateHints().empty());
}

TEST_F(MachineWalksTest, TaskCommandStartsCancelsOrQueues) {
    FakeCommand* a = AddCommand("A");
    FakeCommand* b = AddCommand("B");
    a->accessible = false;  // still numbered 0

    CellFileList files{"part.nc"};
    // A start id is 11000 plus the command's position: 11001 is B at position 1. A is not
    // accessible but still counts as position 0, otherwise B would answer to 11000.
    machine->OnTaskCommand(11001, &files, nullptr);
    EXPECT_EQ(b->startRunCalls, 1);
    EXPECT_EQ(b->startedFiles, files);
    EXPECT_EQ(a->startRunCalls, 0);

    // The running task gets the files added.
    machine->OnTaskCommand(11001, &files, nullptr);
    EXPECT_EQ(b->addFilesCalls, 1);

    // Another task pre-empts B: B is stopped and comes back behind A; the dispatcher starts A
    // once B is idle, and B waits for A.
    machine->OnTaskCommand(11000, nullptr, nullptr);
    EXPECT_EQ(a->startRunCalls, 0);
    EXPECT_EQ(b->stopCalls, 1);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 2u);
    EXPECT_EQ(machine->PeekCommand()->GetCommand(), a);
    EXPECT_EQ(machine->GetDependsOn(b).Command().Resolve(), a);
    machine->RunCommandQueue();
    // B has been told to stop but is not idle yet, so running the queue starts nothing and both
    // requests stay.
    EXPECT_EQ(a->startRunCalls, 0);
    b->TerminateRun();
    machine->RunCommandQueue();
    EXPECT_EQ(a->startRunCalls, 1);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 1u);
    machine->RunCommandQueue();  // A runs: B stays queued
    EXPECT_EQ(b->startRunCalls, 1);

    // Cancel id of a running task stops it; unknown ids only log.
    const int stopsBefore = a->stopCalls;
    // A cancel id is 11100 plus the position, so this one names A.
    machine->OnTaskCommand(11100, nullptr, nullptr);
    EXPECT_EQ(a->stopCalls, stopsBefore + 1);
    EXPECT_TRUE(a->lastStopUser);
    const size_t before = GroupLines().size();
    machine->OnTaskCommand(11202, nullptr, nullptr);
    machine->OnTaskCommand(11005, nullptr, nullptr);
    const auto lines = GroupLines();
    // Each unknown id adds exactly one line. 11005 was sent last, so its message is at index 0;
    // with two commands there is no position 5.
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_TRUE(EndsWith(lines[0], "Unable to find appropriate command node for this machine.")) << lines[0];
}

TEST_F(MachineWalksTest, QueueDropsRequestsForCommandsNoLongerBelowTheMachine) {
    FakeCommand* a = AddCommand("A");
    // The caller owns the removed command from here on. It is kept alive just long enough for the
    // queue entry to be pointed at it.
    auto removed = machine->RemoveChild(a);
    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(removed.get());
    machine->PushCommandBack(std::move(entry));
    removed.reset();  // the request now names a deleted node

    machine->RunCommandQueue();
    EXPECT_EQ(machine->GetQueuedCommandCount(), 0u);
    EXPECT_TRUE(EndsWith(GroupLines().front(), " Command node is invalid"));
}

TEST_F(MachineWalksTest, ReceiveOverAnExistingFileAsksFirst) {
    FakeCommand* r = AddCommand("Receive");
    r->initialTransferFlags = 2;
    const std::string existing = programFolder.Join("here.nc");
    // An empty file is enough, since the question depends on the file being there and not on what
    // it holds.
    std::FILE* f = std::fopen(existing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    CellFileList files{existing};
    machine->OnTaskCommand(11000, &files, nullptr);  // the recording UI answers OK, not Yes
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{268});
    // An answer other than Yes leaves the command unstarted, so the existing file is not written
    // over.
    EXPECT_EQ(r->startRunCalls, 0);
}
