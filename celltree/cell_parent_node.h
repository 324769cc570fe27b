#pragma once
// CCellParentNodeBase: a node that owns an ordered list of children. Removing a child from the
// list hands it to the caller (it is never deleted by a remove); destroying the parent deletes
// every child still in the list, head first.
//
// The remove operations are the tree's raw material: they are for nodes outside any document
// (building or loading a tree, a copy being edited). A node of a document leaves the tree only
// through the document's DeleteNode / DeleteChildren, which DeleteAllChildren uses by itself.

#include <memory>
#include <mutex>

#include "celltree/cell_node_base.h"

class CCellParentNodeBase : public CCellNodeBase {
public:
    static constexpr uint32_t kParentRecordVersion = 1;

    CCellParentNodeBase() = default;
    ~CCellParentNodeBase() override;

    std::string_view GetArchiveClassName() const override { return "CCellParentNodeBase"; }
    void Serialize(platform::Archive& ar) override;

    NodePosition GetHeadPosition() const override;
    NodePosition GetTailPosition() const override;
    CCellNodeBase* GetNext(NodePosition& pos) const override;
    CCellNodeBase* GetPrev(NodePosition& pos) const override;
    CCellNodeBase* GetAt(NodePosition pos) const override;
    std::unique_ptr<CCellNodeBase> RemoveHead() override;
    std::unique_ptr<CCellNodeBase> RemoveTail() override;
    bool IsEmpty() const override { return m_Children.empty(); }
    bool HasNoChildren() const override { return m_Children.empty(); }

    // ---- Slots added by parents --------------------------------------------------------------
    // Detaches the child at pos and hands it over (throws std::invalid_argument for no position).
    virtual std::unique_ptr<CCellNodeBase> RemoveAt(NodePosition pos);
    // Detaches that child; null when it is not a child of this node.
    virtual std::unique_ptr<CCellNodeBase> RemoveChild(CCellNodeBase* child);
    // The add operations take the child over and make this node its parent. The document
    // pointer is the document's business. A null child is refused (no position).
    virtual NodePosition AddHead(std::unique_ptr<CCellNodeBase> child);
    virtual NodePosition AddTail(std::unique_ptr<CCellNodeBase> child);
    // Inserts after pos (throws std::invalid_argument for no position).
    virtual NodePosition InsertAfter(NodePosition pos, std::unique_ptr<CCellNodeBase> child);
    // after null: first; else after that child. When after is not a child, or the parent refuses
    // the child (a linked schedule), no position is returned and the node stays with the caller.
    virtual NodePosition InsertAfterChild(CCellNodeBase* after, std::unique_ptr<CCellNodeBase>& child);

    // ---- Plain operations --------------------------------------------------------------------
    NodePosition FindChildPosition(const CCellNodeBase* child) const;
    std::size_t GetChildCount() const { return m_Children.size(); }
    // A derived record that already read the parent record's version word hands it over; the
    // next load of the parent record takes it instead of reading one.
    void SetPendingVersion(int version);
    // Appends the send paths of the files below, walking folders recursively, in child order.
    void CollectSendPaths(CellFileList* paths) const;
    // Deletes every child; false (nothing deleted) when a child is busy or this node or an
    // ancestor runs. A node of a document goes through its document's DeleteChildren, so the views
    // hear of each child and the document forgets them.
    bool DeleteAllChildren();
    // Stores this node's record as if child were its only child (the clipboard block). The child
    // stays where it is; its parent pointer is not touched.
    void StoreWithOnlyChild(platform::Archive& ar, CCellNodeBase* child);
    // Text export of this node's children block.
    void WriteChildrenXml(std::FILE* file, int depth) const;

protected:
    // The child-list lock hook: a node whose list other threads read while the document's thread
    // changes it returns its (re-entrant) lock, and every list operation of this class takes it,
    // so derived nodes add no overrides just to lock. Changes take ChildChangeLock; walks
    // (positions, next, previous, at) take ChildWalkLock. Null: a list only one thread touches.
    virtual std::recursive_mutex* ChildChangeLock() const { return nullptr; }
    virtual std::recursive_mutex* ChildWalkLock() const { return nullptr; }

    // Reads or writes the parent record: version word, base record, child list.
    void SerializeParentRecord(platform::Archive& ar);
    // A derived record made of its own version word only, followed by the parent record.
    void SerializeOwnVersionThenParent(platform::Archive& ar, uint32_t currentVersion);
    // Children of a cell or a machine are nested in its text element.
    void WriteXmlContent(std::FILE* file, int depth) const override;
    // While set, the parent record is stored with an empty child list (dynamic folders never
    // store the nodes they show).
    void SetStoreWithoutChildren(bool on) { m_StoreNoChildren = on; }

private:
    using ChildList = std::list<std::unique_ptr<CCellNodeBase>>;
    static void Require(NodePosition pos);
    static std::unique_lock<std::recursive_mutex> Hold(std::recursive_mutex* lock);
    NodePosition Adopt(ChildList::iterator where, std::unique_ptr<CCellNodeBase> child);
    std::unique_ptr<CCellNodeBase> Detach(ChildList::iterator it);
    void DestroyChildren();

    ChildList m_Children;
    CCellNodeBase* m_StoreOnlyChild = nullptr;  // set only during StoreWithOnlyChild
    bool m_StoreNoChildren = false;
    int m_PendingVersion = 0;
    bool m_HasPendingVersion = false;
};
