#pragma once
// What the information pane does with a hint: open the node's tab, close it, or hand the hint to
// the tab that is shown. Pure decisions over node handles; the pane carries them out.

#include <cstdint>

#include "celltree/node_handle.h"

// Code handed to a tab that a select hint has just opened.
inline constexpr uint32_t kTabJustOpenedCode = 0x11223345;

struct CellViewStep {
    bool closeTab = false;  // close the shown tab
    bool openTab = false;   // then open the node's tab
    bool forward = false;   // hand the hint to the (new) tab
    uint32_t forwardCode = 0;
    friend bool operator==(const CellViewStep&, const CellViewStep&) = default;
};

// node: the hint's node; hintType 0 without a hint; code: the hint's lHint word; shown: the
// shown tab's node (empty without a tab); shownParent: that node's parent.
CellViewStep DecideCellViewStep(NodeHandle node, int hintType, uint32_t code, NodeHandle shown, NodeHandle shownParent);

// Whether a hint about node reaches the tab showing shown (whose parent is shownParent).
bool ShouldForwardToTab(NodeHandle node, int hintType, uint32_t code, NodeHandle shown, NodeHandle shownParent);
