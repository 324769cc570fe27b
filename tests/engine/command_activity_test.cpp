/*
 * Checks that marking an activity busy or idle switches that kind's two events in opposite
 * directions, and that waits report whether the state was reached, time ran out or a stop event
 * ended them.
 */
#include "engine/files/command_activity.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CommandActivity, NeverRunCommandIsIdle) {
    CommandActivity activity;
    EXPECT_FALSE(activity.IsAnyBusy());
    EXPECT_EQ(activity.WaitForIdle(0), CommandActivity::kReached);
}

TEST(CommandActivity, EachSideSwitchesItsPair) {
    for (auto kind : {CommandActivityKind::ReadSide, CommandActivityKind::SendSide, CommandActivityKind::Run}) {
        // A fresh object per kind, so the busy state seen below can come only from the kind under
        // test.
        CommandActivity activity;
        activity.SetActivity(kind, true);
        EXPECT_TRUE(activity.IsAnyBusy());
        EXPECT_TRUE(activity.Pair(kind).busy.IsSet());
        EXPECT_FALSE(activity.Pair(kind).idle.IsSet());
        EXPECT_EQ(activity.WaitForIdle(0), CommandActivity::kTimedOut);
        activity.SetActivity(kind, false);
        EXPECT_FALSE(activity.IsAnyBusy());
        EXPECT_FALSE(activity.Pair(kind).busy.IsSet());
    }
}

TEST(CommandActivity, WaitsEndOnIdleOrStop) {
    CommandActivity activity;
    activity.SetActivity(CommandActivityKind::SendSide, true);
    activity.SetActivity(CommandActivityKind::ReadSide, true);
    platform::Event stop;
    stop.Set();
    // With both sides busy and no time limit, only the stop event can end this wait; it must stay
    // set for the next one too.
    EXPECT_EQ(activity.WaitForIdle(platform::kInfinite, &stop), CommandActivity::kStopped);
    EXPECT_EQ(activity.WaitUntilIdle(CommandActivityKind::SendSide, platform::kInfinite, &stop),
              CommandActivity::kStopped);
    EXPECT_EQ(activity.WaitUntilBusy(CommandActivityKind::SendSide, 0), CommandActivity::kReached);

    std::thread sides([&activity] {
        activity.SetActivity(CommandActivityKind::ReadSide, false);
        activity.SetActivity(CommandActivityKind::SendSide, false);
    });
    platform::Event neverSet;
    // Passes whether the thread clears both sides before or during the wait.
    EXPECT_EQ(activity.WaitForIdle(platform::kInfinite, &neverSet), CommandActivity::kReached);
    sides.join();
}

}  // namespace
