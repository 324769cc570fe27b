#pragma once
// Where a dialog opens: centred over the window it belongs to (the screen's work area when it
// belongs to none on the screen), then moved as little as needed to lie wholly on the work area.
// A dialog larger than the work area keeps its top-left corner on it, so its title stays in reach.

struct PlacementRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PlacementRect&) const = default;
};

// The dialog's rectangle of width x height over owner (null: none) on the work area.
PlacementRect PlaceDialog(int width, int height, const PlacementRect* owner, const PlacementRect& workArea);
