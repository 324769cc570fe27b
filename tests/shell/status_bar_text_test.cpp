/*
 * Checks how the client width is shared among four panes, how a text is shortened to fit its pane,
 * and how often the texts are rebuilt. The fitting takes the measuring function as an argument, so
 * round widths replace real fonts.
 */
#include "shell/status_bar_text.h"

#include <gtest/gtest.h>

#include "foundation/settings.h"

namespace {

TEST(StatusBarText, PaneWidthsFollowTheClientWidth) {
    struct Row {
        int client;
        std::array<int, 4> widths;
    };
    // Four pixels come off first. At 454, 20 % of 450 is 90; raised to 100 for three panes it
    // leaves 150. At 404 the raise would leave only 100, so the 30 % split applies.
    for (const Row& row :
         {Row{1004, {400, 200, 200, 200}}, Row{404, {120, 80, 80, 120}},  // the 30 % rule: panes 1 and 2 keep 20 %
          Row{2004, {800, 400, 400, 400}},
          Row{454, {150, 100, 100, 100}},  // raised panes leave exactly 150: no fallback
          Row{104, {30, 20, 20, 30}}}) {
        const auto widths = StatusPaneWidths(row.client);
        EXPECT_EQ(widths, row.widths) << row.client;
        EXPECT_EQ(widths[0] + widths[1] + widths[2] + widths[3], row.client - 4) << row.client;
    }
}

// Every character 10 pixels wide.
int TenPerCharacter(const std::string& text) { return static_cast<int>(text.size()) * 10; }

TEST(StatusBarText, FitCutsFromTheFrontBehindAnEllipsis) {
    struct Row {
        const char* text;
        int width;
        const char* fitted;
    };
    // An uncut text needs 4 spare pixels: 100 wide fits 104, not 103. A cut one may fill the
    // width, as 8 characters do at 80; below that the last four characters stay and dots go.
    for (const Row& row : {Row{"User : bob", 104, "User : bob"},   // fits with the margin
                           Row{"User : bob", 103, "...  : bob"},   // cut to the tail
                           Row{"User : someone", 80, "... eone"},  // cut down to 4 characters
                           Row{"User : someone", 60, ". eone"},    // the prefix gives way too
                           Row{"User : someone", 75, ".. eone"}}) {
        EXPECT_EQ(FitPaneText(row.text, row.width, TenPerCharacter), row.fitted) << row.text << " " << row.width;
    }
}

TEST(StatusBarText, FitDropsWholeCharacters) {
    auto perCharacter = [](const std::string& text) {
        int count = 0;
        // Skips UTF-8 continuation bytes, so "... M\xC3\xBCller" measures 10 characters, exactly
        // 100 pixels.
        for (unsigned char c : text)
            count += (c & 0xC0) != 0x80;
        return count * 10;
    };
    EXPECT_EQ(FitPaneText("User : J\xC3\xBCrgen M\xC3\xBCller", 100, perCharacter), "... M\xC3\xBCller");
}

TEST(StatusBarText, UserPaneNamesTheAdministratorWithoutSecurity) {
    theGlobal.Reset();
    EXPECT_EQ(GetUserPaneText(), "User : Administrator");
}

TEST(StatusBarText, TextsAreRebuiltOnEveryFifthRequest) {
    CStatusRefreshCounter counter;
    std::vector<int> rebuilt;
    for (int request = 1; request <= 12; ++request)
        if (counter.NextRequestRebuilds())
            rebuilt.push_back(request);
    // The very first request rebuilds as well.
    EXPECT_EQ(rebuilt, (std::vector<int>{1, 6, 11}));
}

}  // namespace
