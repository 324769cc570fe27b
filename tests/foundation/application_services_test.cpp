// The application services: installed-service slots with their null default and nesting scopes,
// the CallAfter queue the timer routine drains, and the one process-state reset.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/call_after.h"
#include "foundation/installed_service.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/scoped_process_state.h"

namespace {

TEST(InstalledServiceTest, NullUntilInstalledAndScopesRestoreWhatWasBefore) {
    // Taken by reference because the last check compares addresses: once the scopes have ended,
    // the very same null object has to come back, not merely another one of its type.
    IUserInterface& none = CurrentUserInterface();
    EXPECT_NE(dynamic_cast<NullUserInterface*>(&none), nullptr);
    EXPECT_FALSE(InstalledService<IUserInterface>::IsInstalled());
    // The null form answers without asking anybody, never with a button that goes ahead.
    EXPECT_EQ(none.ShowMessageBox({0, "Delete everything?", MB_YESNO, 0, {}}), IDNO);

    FakeUserInterface outer;
    FakeUserInterface inner;
    {
        ScopedUserInterface outerScope(outer);
        EXPECT_EQ(&CurrentUserInterface(), &outer);
        {
            // Scopes nest like a stack. The inner one remembers `outer` as what was installed and
            // puts it back when its block ends, so scopes must end in the reverse order of their
            // start.
            ScopedUserInterface innerScope(inner);
            EXPECT_EQ(&CurrentUserInterface(), &inner);
        }
        EXPECT_EQ(&CurrentUserInterface(), &outer);
    }
    EXPECT_EQ(&CurrentUserInterface(), &none);
}

TEST(CallAfterTest, ActionsFromAnyThreadRunOnTheDrainingThreadInPostingOrder) {
    // The scope's queue replaces the process queue for every thread, not just this one: the
    // worker's posts below land in it.
    ScopedCallAfterQueue scope;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            CallAfter([&, i] {
                // `i` is copied because the loop is over by the time the action runs. The two
                // vectors need no lock, since the actions that touch them run later, on this
                // thread.
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    // Joining first makes the pending count exact and ends the worker before its actions run.
    worker.join();
    EXPECT_TRUE(ran.empty());  // nothing runs before the drain
    EXPECT_EQ(scope.Queue().GetPendingCount(), 3u);

    EXPECT_EQ(DrainCallAfters(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    for (std::thread::id id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(DrainCallAfters(), 0u);
}

TEST(CallAfterTest, ADrainEndsAndAFailingActionDoesNotStopTheOthers) {
    ScopedCallAfterQueue scope;
    std::vector<std::string> ran;
    // The first drain takes the three actions waiting when it starts. The one posted from inside
    // stays for the second drain, so an action that keeps posting cannot hold a drain forever. The
    // throwing action still counts as run, the null one was never queued: hence 3, then 1.
    CallAfter([&] {
        ran.push_back("first");
        CallAfter([&] { ran.push_back("posted while draining"); });
    });
    CallAfter([] { throw std::runtime_error("broken action"); });
    CallAfter([&] { ran.push_back("after the failure"); });
    CallAfter(nullptr);  // ignored

    EXPECT_EQ(DrainCallAfters(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after the failure"}));
    EXPECT_EQ(DrainCallAfters(), 1u);
    EXPECT_EQ(ran.back(), "posted while draining");
}

TEST(CallAfterTest, AScopedQueueKeepsTheProcessQueueApart) {
    int processRuns = 0;
    test_support::ScopedProcessState state;  // the process queue starts empty
    CallAfter([&] { ++processRuns; });
    {
        ScopedCallAfterQueue scope;
        CallAfter([] {});
        EXPECT_EQ(DrainCallAfters(), 1u);
        EXPECT_EQ(processRuns, 0);
    }
    EXPECT_EQ(DrainCallAfters(), 1u);
    EXPECT_EQ(processRuns, 1);
}

int g_CustomResets = 0;
// Registers at static initialisation, before a test runs. The counter is defined above it in the
// same file, so it is initialised first.
const ProcessStateReset g_CustomReset("test counter", [] { ++g_CustomResets; });

TEST(ProcessStateTest, OneCallResetsEveryRegisteredPiece) {
    // Earlier tests may already have reset the process state, so the counts are taken relative to
    // this value.
    const int before = g_CustomResets;
    theGlobal.SetIgnoreStartup(1);
    CallAfter([] {});
    ResetProcessState();
    EXPECT_EQ(g_CustomResets, before + 1);
    EXPECT_EQ(theGlobal.GetIgnoreStartup(), 0);
    EXPECT_EQ(DrainCallAfters(), 0u);  // what waited was dropped, not run
    {
        // The scope resets once on entry and once on exit, which gives before + 2 inside the block
        // and before + 3 after it.
        test_support::ScopedProcessState scope;
        EXPECT_EQ(g_CustomResets, before + 2);
    }
    EXPECT_EQ(g_CustomResets, before + 3);
}

}  // namespace
