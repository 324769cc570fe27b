// The engine half of the document host: installed by ScopedEngineServices, it runs the
// machine's dispatcher after a queue hint and the start-up walk after the start-up marker.

#include <gtest/gtest.h>

#include <thread>

#include "engine/engine_services.h"
#include "machine_test_helpers.h"

using namespace machine_test;

namespace {

class EngineServicesTest : public MachineTest {
 protected:
    ScopedEngineServices engine;
};

TEST_F(EngineServicesTest, InstalledForTheScopeOnly) {
    EXPECT_NE(dynamic_cast<EngineCellDocHost*>(&GetCellDocEngineHost()), nullptr);
    {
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
    EXPECT_EQ(document->GetTaskTarget(), document->GetRootNode());
}

}  // namespace
