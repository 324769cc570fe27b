/*
 * Checks where a dialog goes: it is centred on its owner, or on the work area without a usable
 * one, then pushed inside the work area.
 */
#include "foundation/dialog_placement.h"

#include <gtest/gtest.h>

namespace {

// The work area of a 1280x1024 screen with a 24-pixel panel at its top.
constexpr PlacementRect kArea{0, 24, 1280, 1000};

TEST(DialogPlacementTest, CentredOverItsOwnerAndWhollyOnTheWorkArea) {
    // Traced for the first case: x = 100 + (800 - 400) / 2 = 300 and y = 100 + (600 - 200) / 2 =
    // 300. At the right and bottom edges the limits are 1280 - 400 = 880 and 1024 - 300 = 724.
    // When the dialog is too large, the top left corner wins.
    const struct {
        const char* why;
        int width, height;
        bool hasOwner;
        PlacementRect owner;
        PlacementRect expected;
    } cases[] = {
        {"over its owner", 400, 200, true, {100, 100, 800, 600}, {300, 300, 400, 200}},
        {"no owner: over the work area", 400, 200, false, {}, {440, 424, 400, 200}},
        {"wider than its owner at the screen's corner", 900, 300, true, {0, 0, 800, 600}, {0, 150, 900, 300}},
        {"owner partly off the right and bottom edges", 400, 300, true, {1100, 900, 400, 300}, {880, 724, 400, 300}},
        {"owner partly off the left and top edges", 400, 300, true, {-300, -200, 400, 300}, {0, 24, 400, 300}},
        {"owner wholly off the work area", 400, 200, true, {3000, 3000, 800, 600}, {440, 424, 400, 200}},
        {"larger than the work area: its corner on it", 1400, 1100, true, {100, 100, 800, 600}, {0, 24, 1400, 1100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const PlacementRect placed = PlaceDialog(c.width, c.height, c.hasOwner ? &c.owner : nullptr, kArea);
        EXPECT_EQ(placed, c.expected) << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
    }
}

}  // namespace
