// The one way nodes leave a cell document's tree: the busy refusal, the views' delete hint, and
// forgetting whatever the document remembers about the removed subtree.

#include <algorithm>
#include <unordered_set>

#include "celltree/cell_doc.h"
#include "celltree/cell_parent_node.h"
#include "celltree/plain_nodes.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"

namespace {

// Preorder walk: the node comes first, then its descendants. Handles are stored instead of
// pointers, so the list can still be compared after the nodes have left the tree.
void CollectSubtree(const CCellNodeBase* node, std::vector<NodeHandle>& handles) {
    handles.push_back(node->GetHandle());
    NodePosition pos = node->GetHeadPosition();
    while (pos)
        CollectSubtree(node->GetNext(pos), handles);
}

// Climbs the parent links and compares the top with the root, so a detached node or one from
// another document's tree fails. The root itself passes, which lets DeleteChildren empty the whole
// tree. The node must not be null.
bool IsInTreeOf(const CCellNodeBase* node, const CCellNodeBase* root) {
    const CCellNodeBase* top = node;
    while (top->GetParent() != nullptr)
        top = top->GetParent();
    return top == root;
}

}  // namespace

// kRemoved here means only that removal may go ahead; nothing has changed yet. A message box
// appears for the busy case alone, and only with kTellUser.
CCellDoc::RemoveResult CCellDoc::CheckRemovable(CCellNodeBase* node, RefusalNotice notice) const {
    if (!IsDocumentThread())
        return RemoveResult::kWrongThread;
    if (node == nullptr || node == m_Root.get() || node->GetParent() == nullptr || !m_Root ||
        !IsInTreeOf(node, m_Root.get()))
        return RemoveResult::kNotInTree;
    // An idle node is refused too while a task thread runs, including the forced end that works on
    // every open document, because those threads use plain node pointers while they go through the
    // tree.
    if (IsRemovalRefused(*node) || HasRunningTaskThreads()) {
        WriteTraceText("Removal of \"%s\" refused: it or a node around it is running", node->GetName());
        if (notice == RefusalNotice::kTellUser)
            theGlobal.MessageBoxById(kMsgOpenTransfers, MB_OK);
        return RemoveResult::kBusy;
    }
    return RemoveResult::kRemoved;
}

CCellDoc::RemoveResult CCellDoc::DeleteNode(CCellNodeBase* node, IDocumentView* sender, RefusalNotice notice) {
    const RemoveResult check = CheckRemovable(node, notice);
    if (check != RemoveResult::kRemoved)
        return check;
    return RemoveAndDelete(node, sender) ? RemoveResult::kRemoved : RemoveResult::kNotInTree;
}

CCellDoc::RemoveResult CCellDoc::DeleteChildren(CCellNodeBase* parent, IDocumentView* sender, RefusalNotice notice) {
    if (!IsDocumentThread())
        return RemoveResult::kWrongThread;
    if (parent == nullptr || !m_Root || !IsInTreeOf(parent, m_Root.get()))
        return RemoveResult::kNotInTree;
    if (AreChildrenRemovalRefused(*parent) || HasRunningTaskThreads()) {
        WriteTraceText("Removal of the children of \"%s\" refused: a node is running", parent->GetName());
        if (notice == RefusalNotice::kTellUser)
            theGlobal.MessageBoxById(kMsgOpenTransfers, MB_OK);
        return RemoveResult::kBusy;
    }
    // A view may delete the parent itself while it handles one of the delete hints.
    const NodeHandle parentHandle = parent->GetHandle();
    // The handle is resolved and the head fetched anew for each child, since a hint handler may
    // have changed the list. A failed removal ends the loop, which would otherwise meet the same
    // head forever.
    while (CCellNodeBase* current = parentHandle.Resolve()) {
        NodePosition head = current->GetHeadPosition();
        if (!head || !RemoveAndDelete(current->GetAt(head), sender))
            break;
    }
    return RemoveResult::kRemoved;
}

bool CCellDoc::RemoveAndDelete(CCellNodeBase* node, IDocumentView* sender) {
    auto* parent = dynamic_cast<CCellParentNodeBase*>(node->GetParent());
    if (parent == nullptr)
        return false;
    // Must be gathered while the node is still attached: the selection test below and
    // ForgetSubtree both compare against this list.
    std::vector<NodeHandle> subtree;
    CollectSubtree(node, subtree);
    const CCellNodeBase* selected = GetSelectedNode();
    const bool selectionGoes =
        selected != nullptr && std::find(subtree.begin(), subtree.end(), selected->GetHandle()) != subtree.end();
    // From here the local pointer owns the node. On null the function leaves before the modified
    // flag, the selection or a hint is touched.
    std::unique_ptr<CCellNodeBase> removed = parent->RemoveChild(node);
    if (!removed)
        return false;
    SetModifiedFlag(true);
    // Comes before the hints, so that a view handling one no longer finds the removed nodes in the
    // document's selection, targets or queued hints.
    ForgetSubtree(subtree, selectionGoes ? parent->GetHandle() : NodeHandle{});
    if (selectionGoes) {
        RefreshMenuBar();
        DeliverHint(std::make_unique<CCellHint>(parent, HINT_SELECT_NODE, 0), false);
    }
    auto hint = std::make_unique<CCellHint>();
    hint->m_Sender = sender;
    hint->m_Type = HINT_NODE_DELETED;
    // Ownership moves into the hint, so views can still look at the node while they handle the
    // deletion.
    hint->AdoptDeletedNode(std::move(removed));
    DeliverHint(std::move(hint), false);
    return true;
}

void CCellDoc::ForgetSubtree(const std::vector<NodeHandle>& subtree, NodeHandle newSelection) {
    const std::unordered_set<NodeHandle> gone(subtree.begin(), subtree.end());
    auto forget = [&](NodeHandle& handle, NodeHandle replacement) {
        if (handle && gone.count(handle) != 0)
            handle = replacement;
    };
    forget(m_Selection, newSelection);
    forget(m_CommandTarget, {});
    // Also true when no command target was set before, so the file list never outlives its
    // command.
    if (!m_CommandTarget)
        m_CommandFiles.clear();
    forget(m_ListContextNode, {});
    {
        // Task threads read and clear the target under this lock.
        std::lock_guard<std::mutex> lock(m_TaskLock);
        forget(m_TaskTarget, {});
    }

    std::deque<std::unique_ptr<CCellHint>> dropped;  // destroyed outside the lock
    // Declared after the dropped list and therefore released before it: hints, and any nodes they
    // own, are destroyed with the lock free.
    std::lock_guard<std::mutex> lock(m_HintLock);
    for (auto& queued : m_HintQueue) {
        if (queued->GetNodeHandle() && gone.count(queued->GetNodeHandle()) != 0)
            dropped.push_back(std::move(queued));
    }
    // Moved-out entries are null by now. With A, B, C queued and B about a removed node, the queue
    // reads A, null, C and closes up to A, C in the same order.
    m_HintQueue.erase(std::remove(m_HintQueue.begin(), m_HintQueue.end(), nullptr), m_HintQueue.end());
}
