#include "celltree/node_removal.h"

#include "celltree/cell_doc.h"
#include "celltree/cell_parent_node.h"

bool RemoveNodeFromTree(CCellNodeBase* node) {
    if (node == nullptr)
        return false;
    auto* parent = dynamic_cast<CCellParentNodeBase*>(node->GetParent());
    if (parent == nullptr)
        return false;
    if (CCellDoc* document = node->GetDocument()) {
        document->UpdateNode(node, HINT_NODE_DELETED, nullptr);
        return true;
    }
    return parent->RemoveChild(node) != nullptr;
}
