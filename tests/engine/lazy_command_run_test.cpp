// A command makes its run object when a run first needs it: one that never ran holds none, the
// questions the display and the machine ask of an idle command never make one, and every thread
// that needs it gets the same object for the command's life.

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "engine/command/protocol_header_node.h"
#include "engine/run/command_run.h"
#include "support/scoped_process_state.h"

namespace {

TEST(LazyCommandRun, IdleQuestionsMakeNoRun) {
    test_support::ScopedProcessState processState;
    CProtocolHeaderNode command;
    EXPECT_FALSE(command.m_Run);
    EXPECT_FALSE(command.IsRunning());
    EXPECT_FALSE(command.IsActive());
    EXPECT_FALSE(command.IsUserCancelled());
    EXPECT_EQ(command.GetTransferFlags(), 0u);
    EXPECT_EQ(command.StopRunThreads(false), 0);
    EXPECT_EQ(command.m_Run.get(), nullptr);
}

TEST(LazyCommandRun, MadeOnceAndKept) {
    test_support::ScopedProcessState processState;
    CProtocolHeaderNode command;
    CCommandRun& run = *command.m_Run;
    EXPECT_EQ(command.m_Run.get(), &run);
    EXPECT_EQ(&*command.m_Run, &run);
    EXPECT_EQ(command.m_Run.Shared().get(), &run);
    EXPECT_FALSE(run.IsRunning());
    EXPECT_EQ(command.WaitForIdle(nullptr, 0), 0);
    EXPECT_EQ(command.m_Run.get(), &run);
}

TEST(LazyCommandRun, ThreadsAskingAtOnceShareOneRun) {
    test_support::ScopedProcessState processState;
    CProtocolHeaderNode command;
    constexpr int kThreads = 8;
    std::vector<CCommandRun*> seen(kThreads, nullptr);
    std::latch start(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[static_cast<size_t>(i)] = i % 2 == 0 ? &command.m_Run.Get() : command.m_Run.Shared().get();
            });
    }
    ASSERT_NE(command.m_Run.get(), nullptr);
    for (CCommandRun* run : seen)
        EXPECT_EQ(run, command.m_Run.get());
}

}  // namespace
