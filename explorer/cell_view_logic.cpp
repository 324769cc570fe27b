/*
 * Maps one hint onto a step for the pane: queued hints and display changes are only forwarded, a
 * deletion only closes, and the rest may replace the shown tab. The cases are tested in that order
 * and a match returns, so a later case sees only what the earlier ones left over.
 */
#include "explorer/cell_view_logic.h"

#include "celltree/cell_hint.h"
#include "celltree/document_view.h"

bool ShouldForwardToTab(NodeHandle node, int hintType, uint32_t code, NodeHandle shown, NodeHandle shownParent) {
    if (!shown)
        return false;
    if (node == shown)
        return true;
    // A machine's log lines (and its queued updates) reach the tab of any of its children.
    if (node && node == shownParent)
        return hintType != 0 ? hintType == HINT_LOG_LINE : code == kQueuedHintWord;
    return false;
}

CellViewStep DecideCellViewStep(NodeHandle node, int hintType, uint32_t code, NodeHandle shown,
                                NodeHandle shownParent) {
    CellViewStep step;
    if (code == kQueuedHintWord) {
        step.forward = ShouldForwardToTab(node, hintType, code, shown, shownParent);
        step.forwardCode = code;
        return step;
    }
    if (hintType != 0 && node) {
        if (hintType == HINT_NODE_DELETED) {
            step.closeTab = shown && node == shown;
            return step;
        }
        if ((hintType >= HINT_DISPLAY_STATE && hintType <= HINT_COMMAND_QUEUE_CHANGED) ||
            hintType == HINT_CHILDREN_RELOADED) {
            step.forward = ShouldForwardToTab(node, hintType, 0, shown, shownParent);
            return step;
        }
    }
    if (node && !(shown && node == shown)) {
        step.closeTab = static_cast<bool>(shown);
        step.openTab = true;
    }
    // Forwarding does not depend on openTab: selecting the node already shown gives forward with
    // neither close nor open.
    if (node && hintType == HINT_SELECT_NODE) {
        step.forward = true;
        step.forwardCode = kTabJustOpenedCode;
    }
    return step;
}
