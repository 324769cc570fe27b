/*
 * Checks that one folder admits one running instance at a time, with a real second process as the
 * rival, and that the folder is free again once the holder is gone. Between the two it reads the
 * refusal box, first in the built-in wording and then from a language catalogue. The steps share
 * one folder and one fake user interface, so box counts and raise requests build on what ran
 * before.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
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
    // The child leaves by _exit, so it runs no destructors and none of the test program's own
    // ending; status 0 means that it was refused.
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
    // The first poll took the request, so one refused start is reported once.
    EXPECT_FALSE(first->PollRaiseRequest());
    // The box is the language catalogue's where it has it.
    const auto catalogue =
        CLanguageCatalogue::Parse("23311\tD\xc3\xa9j\xc3\xa0 lanc\xc3\xa9.\n23312\tUne seule fois\n");
    ASSERT_NE(catalogue, nullptr);
    {
        const CModuleStateGuard restore;
        SetThreadResourceModule(catalogue.get());
        EXPECT_FALSE(IsFirstInstance(second));
    }
    ASSERT_EQ(ui.Boxes().size(), 2u);
    EXPECT_EQ(ui.Boxes()[1].caption, "Une seule fois");
    EXPECT_EQ(ui.Boxes()[1].text, "D\xc3\xa9j\xc3\xa0 lanc\xc3\xa9.");
    first->PollRaiseRequest();

    // `second` still exists here but never got the lock, so ending the holder is enough for
    // `third`.
    first.reset();
    CSingleInstance third(folder.Path());
    EXPECT_TRUE(third.TryAcquire());
}

}  // namespace
