/*
 * Keeps the process-wide count of open boxes and the pixel offset for the next one, both under one
 * mutex. Each open must be paired with one close, since only a count of zero puts the offset back.
 */
#include "celltree/not_responding_box.h"

#include <mutex>

#include "foundation/process_state.h"

template <>
INotRespondingBox& NullServiceOf<INotRespondingBox>() {
    static NullNotRespondingBox box;
    return box;
}

namespace {

struct Cascade {
    std::mutex lock;
    int shown = 0;
    int offset = 0;
};

Cascade& TheCascade() {
    static Cascade cascade;
    return cascade;
}

const ProcessStateReset g_ResetCascade("not-responding box cascade", [] {
    Cascade& cascade = TheCascade();
    std::lock_guard guard(cascade.lock);
    cascade.shown = 0;
    cascade.offset = 0;
});

}  // namespace

NotRespondingBoxPosition OpenNotRespondingBoxPlace(int fontHeight) {
    Cascade& cascade = TheCascade();
    std::lock_guard guard(cascade.lock);
    NotRespondingBoxPosition place;
    place.x = place.y = 20 * fontHeight + cascade.offset;
    ++cascade.shown;
    // With height 15 the first box opens at 300 and the step is 10.05, cut to an offset of 10, so
    // the second opens at 310.
    double step = 0.67 * fontHeight - cascade.offset / 10;
    if (step < 5)
        step = 5;
    cascade.offset = static_cast<int>(cascade.offset + step);
    return place;
}

void CloseNotRespondingBoxPlace() {
    Cascade& cascade = TheCascade();
    std::lock_guard guard(cascade.lock);
    if (cascade.shown > 0)
        --cascade.shown;
    if (cascade.shown == 0)
        cascade.offset = 0;
}
