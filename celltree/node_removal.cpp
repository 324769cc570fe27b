/*
 * Takes a node out of the tree by one of two routes, through its document or straight from its
 * parent, and holds the tests for whether a removal has to be refused.
 */
#include "celltree/node_removal.h"

#include "celltree/cell_hint.h"
#include "celltree/cell_parent_node.h"
#include "celltree/node_document.h"

bool RemoveNodeFromTree(CCellNodeBase* node) {
    if (node == nullptr)
        return false;
    // The cast also covers a node without a parent, since a dynamic_cast of null gives null.
    auto* parent = dynamic_cast<CCellParentNodeBase*>(node->GetParent());
    if (parent == nullptr)
        return false;
    if (INodeDocument* document = node->GetDocument()) {
        document->UpdateNode(node, HINT_NODE_DELETED, nullptr);
        return true;
    }
    return parent->RemoveChild(node) != nullptr;
}

bool INodeDocument::IsRemovalRefused(const CCellNodeBase& node) {
    if (node.IsBusy())
        return true;
    // A running node works with its children (a command with its protocols, a machine with
    // its commands and their queued requests).
    const CCellNodeBase* parent = node.GetParent();
    return parent != nullptr && parent->IsRunning();
}

bool INodeDocument::AreChildrenRemovalRefused(const CCellNodeBase& parent) {
    if (parent.IsRunning())
        return true;
    NodePosition pos = parent.GetHeadPosition();
    while (pos) {
        // GetNext also moves pos on, so the loop ends when no child is left.
        if (parent.GetNext(pos)->IsBusy())
            return true;
    }
    return false;
}
