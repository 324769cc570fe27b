// The engine half of the document host: installed by ScopedEngineServices, it runs the
// machine's dispatcher after a queue hint, and lets the document's task threads poll and end a
// command's run.

#include "engine/engine_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "cancelling_window.h"
#include "celltree/cancel_dialog.h"
#include "celltree/cell_task_events.h"
#include "machine_test_helpers.h"
#include "support/group_message_lines.h"

using namespace machine_test;

namespace {

using engine_test::CancellingWindow;

// Fixture whose engine member is built after the MachineTest base and destroyed before it, so the
// engine host is in place for the whole test body.
class EngineServicesTest : public MachineTest {
protected:
    ScopedEngineServices engine;
};

TEST_F(EngineServicesTest, InstalledForTheScopeOnly) {
    EXPECT_NE(dynamic_cast<EngineCellDocHost*>(&GetCellDocEngineHost()), nullptr);
    {
        // other must be declared before scope: locals are destroyed in reverse order, so the host
        // is swapped back while other still exists.
        ICellDocEngineHost other;
        ScopedCellDocEngineHost scope(other);
        EXPECT_EQ(&GetCellDocEngineHost(), &other);
    }
    EXPECT_NE(dynamic_cast<EngineCellDocHost*>(&GetCellDocEngineHost()), nullptr);
}

TEST_F(EngineServicesTest, AQueueHintRunsTheMachinesDispatcher) {
    FakeCommand* command = AddCommand("Send");
    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(command);
    machine->PushCommandBack(std::move(entry));

    // A worker reports the queue change; the drain on the document's thread dispatches.
    std::thread([&] {
        // The worker only posts. It is joined before the count is read, so the zero shows that
        // posting alone starts nothing on either thread.
        document->PostHint(std::make_unique<CCellHint>(command, HINT_COMMAND_QUEUE_CHANGED, 0), false);
    }).join();
    EXPECT_EQ(command->startRunCalls, 0);
    document->ProcessQueuedHints();
    EXPECT_EQ(command->startRunCalls, 1);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 0u);
}

TEST_F(EngineServicesTest, TheStartupMarkerRunsTheStartupWalk) {
    FakeCommand* command = AddCommand("Auto");
    document->ScheduleAutoStartup();
    document->ProcessQueuedHints();
    EXPECT_EQ(command->startupCalls, 1);
    EXPECT_EQ(document->GetTaskTarget(), nullptr) << "the start-up job clears its target when done";
}

TEST_F(EngineServicesTest, ForcedEndOfACommandGoesThroughItsRun) {
    CancellingWindow window;
    ScopedCancelDialogWindow scope(window);
    FakeCommand* idle = AddCommand("Idle");
    FakeCommand* stuck = AddCommand("Stuck");
    stuck->running = true;
    stuck->active = true;
    // With this answer waiting cannot end the run, so the forced end has to come through the
    // cancel window.
    stuck->waitAnswer = 1;  // never idle by itself

    document->TerminateNode(idle);
    EXPECT_EQ(idle->terminateCalls, 1) << "an idle command is terminated without waiting";

    // Set before TerminateNode, because the task thread may ask the window as soon as it starts.
    window.pressCancel = true;
    document->TerminateNode(stuck);
    // The fields of stuck are read only after the task threads have ended; reading them earlier
    // would race with the forced end.
    ASSERT_TRUE(document->WaitForTaskThreads(60000));
    EXPECT_EQ(stuck->terminateCalls, 1);
    EXPECT_FALSE(stuck->running);
    // The abort event is reached through a global accessor, so one left set would still be set for
    // whatever asks next.
    EXPECT_FALSE(GetAbortEvent().IsSet());

    const std::vector<std::string> lines = GroupMessageLines(*machine);
    const auto logged = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(logged("USER Forced Termination of Protocol: Stuck"));
    // The direct end of an idle command writes no forced-termination line; only the one that went
    // through the window does.
    EXPECT_FALSE(logged("USER Forced Termination of Protocol: Idle"));
}

TEST_F(EngineServicesTest, CancelAllWhileACommandRunsClearsTheQueueAndCancelsIt) {
    FakeCommand* command = AddCommand("Send");
    command->running = true;
    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(command);
    machine->PushCommandBack(std::move(entry));
    EXPECT_FALSE(document->CanCloseDocument());

    document->CancelAll();
    // The counts are read straight after the call, with no wait for task threads. The queued entry
    // names the same command, and it must go without being started.
    EXPECT_EQ(command->cancelCalls, 1);
    EXPECT_EQ(command->syncCalls, 1);
    EXPECT_EQ(machine->GetQueuedCommandCount(), 0u);
}

}  // namespace
