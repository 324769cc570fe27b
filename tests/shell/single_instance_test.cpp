#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fake_user_interface.h"
#include "support/temp_dir.h"

namespace {

TEST(SingleInstance, ASecondInstanceIsRefusedWhileTheFirstRunsAndMayStartAfterIt) {
    test_support::ScopedTempDir folder;
    FakeUserInterface ui;
    ScopedUserInterface install(ui);
    auto first = std::make_unique<CSingleInstance>(folder.Path());
    ASSERT_TRUE(IsFirstInstance(*first));
    EXPECT_TRUE(ui.Boxes().empty());

    // A second start in another process (flock locks belong to the open file description).
    const pid_t child = fork();
    if (child == 0) {
        CSingleInstance second(folder.Path());
        _exit(second.TryAcquire() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    CSingleInstance second(folder.Path());
    EXPECT_FALSE(IsFirstInstance(second));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].caption, "Multiple instances are not allowed");
    EXPECT_EQ(
        ui.Boxes()[0].text,
        "An instance of this program is already running on this computer.\nOnly one instance of DNC is allowed.\n");
    // The refused start asked the running one to come forward.
    EXPECT_TRUE(first->PollRaiseRequest());
    EXPECT_FALSE(first->PollRaiseRequest());

    first.reset();
    CSingleInstance third(folder.Path());
    EXPECT_TRUE(third.TryAcquire());
}

}  // namespace
