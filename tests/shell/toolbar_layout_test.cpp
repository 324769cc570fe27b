/*
 * Checks how the toolbar gets its sizes and its buttons. A menu height, worked out from the
 * toolkit's bar height and the screen scale, selects the icon sizes and their bitmap resources.
 * Separately, the group switches decide which entries of one fixed item list stay, and separators
 * are then thinned out to match. The switches are also saved as registry text and loaded again,
 * for which the test puts a registry of its own in place.
 */
#include "shell/toolbar_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "celltree/node_images.h"
#include "foundation/registry_settings.h"
#include "support/scoped_env.h"

namespace {

TEST(ToolbarLayout, IconSizesFollowTheMenuHeight) {
    struct Row {
        int height, small, large, smallRes, largeRes;
    };
    // The rows sit on both sides of each step: up to 29 gives 24, 30 to 44 gives 32, 45 to 59
    // gives 48, and 60 gives 64, with the large size twice the small one. A negative height stands
    // for one that is not known and gets the 32 column, while 0 counts as a real, very small
    // height.
    for (const Row& r : {Row{-1, 32, 64, 625, 617}, Row{0, 24, 48, 626, 314}, Row{29, 24, 48, 626, 314},
                         Row{30, 32, 64, 625, 617}, Row{44, 32, 64, 625, 617}, Row{45, 48, 96, 314, 624},
                         Row{59, 48, 96, 314, 624}, Row{60, 64, 128, 617, 627}}) {
        const ToolbarIconSizes sizes = SelectToolbarIconSizes(r.height);
        EXPECT_EQ(sizes.small, r.small) << r.height;
        EXPECT_EQ(sizes.large, r.large) << r.height;
        EXPECT_EQ(sizes.smallResource, r.smallRes) << r.height;
        EXPECT_EQ(sizes.largeResource, r.largeRes) << r.height;
    }
    EXPECT_EQ(ToolbarItems().size(), 58u);
}

// GTK's own menu bar is 25 pixels high on an ordinary desktop: that desktop gets the icon rule's
// ordinary column (the rule's menu height 40), larger fonts and scaled screens the larger ones. The
// column's sizes are screen pixels: a scaled screen shows the ordinary sizes in toolkit units, at
// its own resolution.
TEST(ToolbarLayout, AnOrdinaryDesktopGetsTheOrdinaryIconColumn) {
    struct Row {
        int bar;
        double scale;
        int size24, size32, size48, toolbar;  // screen pixels
        int units32, unitsToolbar, unitsLargeToolbar;
        const char* desktop;
    };
    // With scale 2, a bar of 25 units turns a base of 32 into 64 screen pixels, and 64 / 2 = 32
    // units again. Larger fonts at scale 1 have nothing to divide by, so their 48 pixels stay 48
    // units.
    for (const Row& r :
         {Row{25, 1.0, 24, 32, 48, 32, 32, 32, 64, "ordinary"}, Row{20, 1.0, 24, 32, 48, 32, 32, 32, 64, "small font"},
          Row{30, 1.0, 32, 48, 64, 48, 48, 48, 96, "fonts at 1.25"},
          Row{25, 2.0, 48, 64, 96, 64, 32, 32, 64, "scale 2"}, Row{17, 1.0, 24, 24, 32, 24, 24, 24, 48, "tiny font"}}) {
        const int height = DesktopMenuHeightFromToolkit(r.bar, r.scale);
        EXPECT_EQ(ScaleIconSize(24, height, nullptr), r.size24) << r.desktop;
        EXPECT_EQ(ScaleIconSize(32, height, nullptr), r.size32) << r.desktop;
        EXPECT_EQ(ScaleIconSize(48, height, nullptr), r.size48) << r.desktop;
        EXPECT_EQ(SelectToolbarIconSizes(height).small, r.toolbar) << r.desktop;
        EXPECT_EQ(ToToolkitIconSize(ScaleIconSize(32, height, nullptr), r.scale), r.units32) << r.desktop;
        const ToolbarIconSizes units = SelectToolbarIconSizes(height, r.scale);
        EXPECT_EQ(units.small, r.unitsToolbar) << r.desktop;
        EXPECT_EQ(units.large, r.unitsLargeToolbar) << r.desktop;
        // The bitmaps are those of the size on the screen.
        EXPECT_EQ(units.smallResource, SelectToolbarIconSizes(height).smallResource) << r.desktop;
    }
    uint32_t bitmap = 0;
    EXPECT_EQ(ScaleIconSize(32, DesktopMenuHeightFromToolkit(25, 1.0), &bitmap), 32);
    EXPECT_EQ(bitmap, 12002u);
    // A bar the toolkit could not measure leaves the sizes at their bases.
    EXPECT_LT(DesktopMenuHeightFromToolkit(0, 1.0), 0);
    EXPECT_EQ(ScaleIconSize(48, DesktopMenuHeightFromToolkit(-1, 1.0), nullptr), 48);
    // With no measured height the scale changes nothing: the answer is 32, not 32 / 2 = 16.
    EXPECT_EQ(SelectToolbarIconSizes(-1, 2.0).small, 32);
}

std::vector<uint32_t> Buttons(const std::vector<uint32_t>& items) {
    std::vector<uint32_t> buttons;
    std::copy_if(items.begin(), items.end(), std::back_inserter(buttons), [](uint32_t id) { return id != 0; });
    return buttons;
}

TEST(ToolbarLayout, GroupsDecideWhichButtonsStay) {
    // A fresh ToolbarGroups has the main group on, so it must be cleared to get an empty bar.
    ToolbarGroups none;
    none.main = 0;
    EXPECT_TRUE(ToolbarLayoutItems(none).empty());

    ToolbarGroups schedule = none;
    schedule.schedule = 1;
    EXPECT_EQ(Buttons(ToolbarLayoutItems(schedule)), (std::vector<uint32_t>{32971, 32927, 32925, 32883}));

    ToolbarGroups all;
    all.explorer = all.job = all.shopFloor = all.schedule = 1;
    all.web = 1;  // even when set, never shown
    const auto items = Buttons(ToolbarLayoutItems(all));
    for (uint32_t never : {30001u, 30006u, 32873u, 11200u, 32932u})
        EXPECT_EQ(std::count(items.begin(), items.end(), never), 0) << never;
    const auto separators = static_cast<size_t>(std::count(ToolbarItems().begin(), ToolbarItems().end(), 0u));
    // The whole list is accounted for: whatever is not a separator, a web button or one of the 9
    // left out with every group on must be shown.
    EXPECT_EQ(items.size(), 58u - separators - 6u /*web*/ - 9u /*always removed*/);
}

// Hidden groups leave no empty runs: one separator between runs of buttons, none at the ends.
TEST(ToolbarLayout, SeparatorsOnlyStandBetweenButtons) {
    ToolbarGroups mainOnly;
    ToolbarGroups scheduleOnly;
    scheduleOnly.main = 0;
    scheduleOnly.schedule = 1;
    ToolbarGroups jobAndShop = scheduleOnly;
    jobAndShop.schedule = 0;
    jobAndShop.job = jobAndShop.shopFloor = 1;
    ToolbarGroups all;
    all.explorer = all.job = all.shopFloor = all.schedule = 1;
    for (const ToolbarGroups& groups : {mainOnly, scheduleOnly, jobAndShop, all}) {
        const auto items = ToolbarLayoutItems(groups);
        // front() and back() have no meaning on an empty vector, so an empty result must end the
        // test here.
        ASSERT_FALSE(items.empty());
        EXPECT_NE(items.front(), 0u);
        EXPECT_NE(items.back(), 0u);
        EXPECT_EQ(
            std::adjacent_find(items.begin(), items.end(), [](uint32_t a, uint32_t b) { return a == 0 && b == 0; }),
            items.end());
    }
    EXPECT_EQ(ToolbarLayoutItems(scheduleOnly), (std::vector<uint32_t>{32971, 32927, 32925, 32883}));
    // Two runs of three and six buttons with a single 0 between them.
    EXPECT_EQ(ToolbarLayoutItems(jobAndShop),
              (std::vector<uint32_t>{32788, 32787, 32841, 0, 32886, 32780, 32777, 32781, 32784, 32775}));
}

TEST(ToolbarLayout, StateRoundTripsThroughTheRegistryWithItsDefaults) {
    test_support::ScopedRegistryDir registry;
    ResetRegistrySettingsCacheForTesting();
    const ToolbarGroups defaults = LoadToolbarState();
    EXPECT_EQ(defaults.main, 1);
    EXPECT_EQ(defaults.explorer + defaults.job + defaults.shopFloor + defaults.schedule, 0);

    ToolbarGroups groups;
    groups.main = 0;
    groups.job = 1;
    groups.schedule = 1;
    ASSERT_TRUE(SaveToolbarState(groups));
    EXPECT_EQ(ReadRegistryText(kToolbarStateKey, "ZSF_active"), "ON");  // the job group's stored name
    EXPECT_EQ(ReadRegistryText(kToolbarStateKey, "main_active"), "OFF");
    const ToolbarGroups loaded = LoadToolbarState();
    EXPECT_EQ(loaded.main, 0);
    EXPECT_EQ(loaded.job, 1);
    EXPECT_EQ(loaded.shopFloor, 0);
    EXPECT_EQ(loaded.schedule, 1);

    // Anything but ON/YES/OFF/NO reads as the default.
    ASSERT_EQ(WriteRegistryUserText(kToolbarStateKey, "main_active", "maybe"), 0);
    // Lower case is read too; ZXP_active is the name the explorer group is stored under.
    ASSERT_EQ(WriteRegistryUserText(kToolbarStateKey, "ZXP_active", "yes"), 0);
    const ToolbarGroups odd = LoadToolbarState();
    // OFF was stored here before, so 1 is the default and not the earlier value.
    EXPECT_EQ(odd.main, 1);
    EXPECT_EQ(odd.explorer, 1);
}

TEST(ToolbarLayout, SizeFactors) {
    // The margin grows with the icon: a row is 3 pixels over at 32 and 12 over at 128.
    EXPECT_EQ(ToolbarRowHeight(32), 35);
    EXPECT_EQ(ToolbarColumnWidth(32), 36);
    EXPECT_EQ(ToolbarRowHeight(128), 140);
}

}  // namespace
