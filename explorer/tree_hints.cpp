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

bool ShouldUpdateMachineState(int m, int c) {
    if (m == c)
        return false;
    const bool known = m == 1 || m == 2 || m == 3 || m == 9;
    if (!known)
        return true;
    if (c == 0 || c == 8)
        return true;
    return m >= 1 && m <= 3 && c >= 1 && c <= 3;
}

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

int TreeItemHeightFor(int size) { return size * 12 / 10; }
