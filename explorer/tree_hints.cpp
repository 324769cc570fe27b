/*
 * Stateless lookups that turn hint types, display states and icon sizes into tree actions, image
 * numbers and measurements, with a fallback for unlisted values.
 */
#include "explorer/tree_hints.h"

#include "celltree/cell_hint.h"

TreeHintAction TreeActionForHint(int hintType) {
    switch (hintType) {
    case 0: return TreeHintAction::Invalidate;
    case HINT_SELECT_NODE: return TreeHintAction::SelectItem;
    case HINT_NODE_DELETED: return TreeHintAction::DeleteItem;
    case HINT_DISPLAY_STATE: return TreeHintAction::SetStateImage;
    case HINT_NAME_CHANGED: return TreeHintAction::RefreshItem;
    default: return TreeHintAction::Nothing;
    }
}

int MapStateImage(int state) { return state >= 1 && state <= 9 ? state : 0; }

// The limits lie between the icon sizes and the first match wins, so their ascending order
// matters: 48 fails 30 and 40, then passes 56.
uint32_t GetStateBitmapId(int size) {
    if (size < 30)
        return 2060;
    if (size < 40)
        return 322;
    if (size < 56)
        return 2061;
    if (size < 72)
        return 321;
    if (size < 112)
        return 2062;
    return 2061;
}

// Multiplies first, because 12 / 10 alone truncates to 1 in integer arithmetic.
int TreeItemHeightFor(int size) { return size * 12 / 10; }
