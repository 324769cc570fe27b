#pragma once
// What a document hint does to the cell tree. Pure decisions; the tree view carries them out on its
// items.

#include <cstdint>

class CMFCCellHint;

enum class TreeHintAction {
    Invalidate,     // no hint object: repaint everything
    SelectItem,     // select the node's item (none: clear the selection); list a dynamic folder
    DeleteItem,     // the node is gone: its item (and the index entries) go
    SetStateImage,  // show the new display state, and the state its machine follows
    RefreshItem,    // renamed by another view: text and images anew
    Nothing,
};

// The action for a hint of type hintType (0: no hint object).
TreeHintAction TreeActionForHint(int hintType);

// The state image shown for a display state: 1..9 as they are, anything else none (0).
int MapStateImage(int state);

// The state bitmap used for an icon size (24, 32, 48, 64 or 96 pixel images).
uint32_t GetStateBitmapId(int size);
// The item height for an icon size: size x 1.2, truncated (48 gives 57).
int TreeItemHeightFor(int size);
