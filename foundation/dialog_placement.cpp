#include "foundation/dialog_placement.h"

#include <algorithm>

namespace {

// The start of a span of length size centred on [start, start + length), then pulled inside
// [areaStart, areaStart + areaLength), its start first.
int Centred(int start, int length, int size, int areaStart, int areaLength) {
    const int centred = start + (length - size) / 2;
    return std::max(areaStart, std::min(centred, areaStart + areaLength - size));
}

}  // namespace

PlacementRect PlaceDialog(int width, int height, const PlacementRect* owner, const PlacementRect& workArea) {
    // An owner wholly off the work area (a window moved away) places like none.
    const bool onArea = owner != nullptr && owner->x < workArea.x + workArea.width &&
                        owner->x + owner->width > workArea.x && owner->y < workArea.y + workArea.height &&
                        owner->y + owner->height > workArea.y;
    const PlacementRect& over = onArea ? *owner : workArea;
    return {Centred(over.x, over.width, width, workArea.x, workArea.width),
            Centred(over.y, over.height, height, workArea.y, workArea.height), width, height};
}
