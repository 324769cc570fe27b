/*
 * Keeps an ordered list that owns its child nodes. Every add ends in Adopt, which sets the parent
 * pointer and inserts; every remove ends in Detach, which takes the node out and clears that
 * pointer. Changes hold ChildChangeLock and walks hold ChildWalkLock, and since the operations
 * call one another, such a lock must be re-entrant. Deleting the whole list goes through the
 * document first and falls back to DestroyChildren for a node outside its tree.
 */
#include "celltree/cell_parent_node.h"

#include <stdexcept>

#include "celltree/node_document.h"
#include "celltree/plain_nodes.h"

// By now virtual calls reach this class's own versions, so a derived node's RemoveHead and lock
// hook are no longer used and no lock is taken.
CCellParentNodeBase::~CCellParentNodeBase() { DestroyChildren(); }

void CCellParentNodeBase::Require(NodePosition pos) {
    if (!pos)
        throw std::invalid_argument("cell node list: no position");
}

std::unique_lock<std::recursive_mutex> CCellParentNodeBase::Hold(std::recursive_mutex* lock) {
    return lock != nullptr ? std::unique_lock<std::recursive_mutex>(*lock) : std::unique_lock<std::recursive_mutex>();
}

NodePosition CCellParentNodeBase::GetHeadPosition() const {
    const auto hold = Hold(ChildWalkLock());
    return m_Children.empty() ? NodePosition{} : NodePosition{m_Children.cbegin()};
}

NodePosition CCellParentNodeBase::GetTailPosition() const {
    const auto hold = Hold(ChildWalkLock());
    return m_Children.empty() ? NodePosition{} : NodePosition{std::prev(m_Children.cend())};
}

CCellNodeBase* CCellParentNodeBase::GetNext(NodePosition& pos) const {
    const auto hold = Hold(ChildWalkLock());
    Require(pos);
    CountNodeVisits(1);
    CCellNodeBase* node = pos.m_It->get();
    auto next = std::next(pos.m_It);
    // pos moves on before the node is handed out, so the caller may remove that node and continue.
    // With children A and B the first call returns A and leaves pos at B; the second returns B and
    // leaves no position.
    pos = next == m_Children.cend() ? NodePosition{} : NodePosition{next};
    return node;
}

CCellNodeBase* CCellParentNodeBase::GetPrev(NodePosition& pos) const {
    const auto hold = Hold(ChildWalkLock());
    Require(pos);
    CountNodeVisits(1);
    CCellNodeBase* node = pos.m_It->get();
    pos = pos.m_It == m_Children.cbegin() ? NodePosition{} : NodePosition{std::prev(pos.m_It)};
    return node;
}

CCellNodeBase* CCellParentNodeBase::GetAt(NodePosition pos) const {
    const auto hold = Hold(ChildWalkLock());
    Require(pos);
    return pos.m_It->get();
}

std::unique_ptr<CCellNodeBase> CCellParentNodeBase::Detach(ChildList::iterator it) {
    // The pointer is taken out before the erase, which would otherwise delete the node with its
    // list entry.
    std::unique_ptr<CCellNodeBase> node = std::move(*it);
    m_Children.erase(it);
    node->SetParent(nullptr);
    return node;
}

NodePosition CCellParentNodeBase::Adopt(ChildList::iterator where, std::unique_ptr<CCellNodeBase> child) {
    if (!child)
        return {};
    child->SetParent(this);
    return NodePosition{m_Children.insert(where, std::move(child))};
}

std::unique_ptr<CCellNodeBase> CCellParentNodeBase::RemoveHead() {
    const auto hold = Hold(ChildChangeLock());
    return m_Children.empty() ? nullptr : Detach(m_Children.begin());
}

std::unique_ptr<CCellNodeBase> CCellParentNodeBase::RemoveTail() {
    const auto hold = Hold(ChildChangeLock());
    return m_Children.empty() ? nullptr : Detach(std::prev(m_Children.end()));
}

std::unique_ptr<CCellNodeBase> CCellParentNodeBase::RemoveAt(NodePosition pos) {
    const auto hold = Hold(ChildChangeLock());
    Require(pos);
    // An empty erase turns the stored const iterator into a mutable one.
    return Detach(m_Children.erase(pos.m_It, pos.m_It));
}

std::unique_ptr<CCellNodeBase> CCellParentNodeBase::RemoveChild(CCellNodeBase* child) {
    const auto hold = Hold(ChildChangeLock());
    // Search and removal share one hold, so the position can't go stale between them; RemoveAt
    // takes the same lock again.
    NodePosition pos = FindChildPosition(child);
    return pos ? RemoveAt(pos) : nullptr;
}

NodePosition CCellParentNodeBase::AddHead(std::unique_ptr<CCellNodeBase> child) {
    const auto hold = Hold(ChildChangeLock());
    return Adopt(m_Children.begin(), std::move(child));
}

NodePosition CCellParentNodeBase::AddTail(std::unique_ptr<CCellNodeBase> child) {
    const auto hold = Hold(ChildChangeLock());
    return Adopt(m_Children.end(), std::move(child));
}

NodePosition CCellParentNodeBase::InsertAfter(NodePosition pos, std::unique_ptr<CCellNodeBase> child) {
    const auto hold = Hold(ChildChangeLock());
    Require(pos);
    auto where = m_Children.erase(pos.m_It, pos.m_It);
    // A list inserts before the given place, so stepping to the next one puts the child behind
    // pos. Behind the last child that is the end, and the child is appended.
    return Adopt(std::next(where), std::move(child));
}

NodePosition CCellParentNodeBase::InsertAfterChild(CCellNodeBase* after, std::unique_ptr<CCellNodeBase>& child) {
    const auto hold = Hold(ChildChangeLock());
    if (!child)
        return {};
    if (after == nullptr)
        return AddHead(std::move(child));
    NodePosition pos = FindChildPosition(after);
    if (!pos)
        return {};
    return InsertAfter(pos, std::move(child));
}

NodePosition CCellParentNodeBase::FindChildPosition(const CCellNodeBase* child) const {
    if (child == nullptr)
        return {};
    for (auto it = m_Children.cbegin(); it != m_Children.cend(); ++it)
        if (it->get() == child)
            return NodePosition{it};
    return {};
}

void CCellParentNodeBase::SetPendingVersion(int version) {
    m_PendingVersion = version;
    m_HasPendingVersion = true;
}

void CCellParentNodeBase::DestroyChildren() {
    // Each node is detached before it is deleted, so its destructor runs with no parent and
    // outside the hold RemoveHead took.
    while (!m_Children.empty())
        RemoveHead().reset();
}

bool CCellParentNodeBase::DeleteAllChildren() {
    INodeDocument* document = GetDocument();
    if (document != nullptr && document->HasTree()) {
        // The document's answer is final unless it is kNotInTree: kRemoved gives true and other
        // results give false, with no second try below.
        const INodeDocument::RemoveResult result = document->DeleteChildren(this, nullptr);
        if (result != INodeDocument::RemoveResult::kNotInTree)
            return result == INodeDocument::RemoveResult::kRemoved;
    }
    // Not (or no longer) in a document's tree: nothing but its own subtree refers to it.
    if (INodeDocument::AreChildrenRemovalRefused(*this))
        return false;
    DestroyChildren();
    return true;
}

void CCellParentNodeBase::CollectSendPaths(CellFileList* paths) const {
    if (paths == nullptr)
        return;
    // Folders get the same list, so their files land where the folder stands: file a, a folder
    // with b, then file c are asked in the order a, b, c. Other kinds of child add nothing.
    for (const auto& child : m_Children) {
        if (auto* folder = dynamic_cast<const CFolderNode*>(child.get()))
            folder->CollectSendPaths(paths);
        else if (auto* file = dynamic_cast<CFileNode*>(child.get()))
            file->GetSendPaths(paths);
    }
}
