#pragma once
// CCellHint: a change notice from nodes and worker threads to the views of a cell document.
// Whoever holds a hint owns it: the poster, then the document's queue, then the CMFCCellHint that
// carries it to the views. A hint owns its data block; a node-deleted hint (type 3) also owns
// the node it reports, which was already taken out of the tree.
//
// A hint names its node by handle: a hint may wait in the queue, or a view may delete the node
// while the hint is delivered, and GetNode() then answers null instead of a freed node.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "celltree/node_handle.h"

class CCellNodeBase;
class IDocumentView;

enum CellHintType : int {
    HINT_SELECT_NODE = 1,
    HINT_SELECT_CHILD_ITEM = 2,
    HINT_NODE_DELETED = 3,
    HINT_UPDATE = 4,
    HINT_DISPLAY_STATE = 5,
    HINT_MODIFIED = 6,
    HINT_NAME_CHANGED = 7,
    HINT_READ_FILE_START = 8,
    HINT_READ_DATA = 9,
    HINT_READ_FILE_DONE = 10,
    HINT_WRITE_FILE_START = 11,
    HINT_WRITE_DATA = 12,
    HINT_WRITE_FILE_DONE = 13,
    HINT_LOG_LINE = 14,
    HINT_COMMAND_QUEUE_CHANGED = 15,
    HINT_STARTUP_MARKER = 16,
    // A node's children were replaced (a linked schedule read again from its database): a pane
    // that shows the node shows it anew; no pane turns to it for that.
    HINT_CHILDREN_RELOADED = 17,
};

class CCellHint {
public:
    // All fields zero; the creating thread is the caller.
    CCellHint();
    CCellHint(CCellNodeBase* node, int type, int value);
    // For a thread that knows the node by handle only (it may be gone already).
    CCellHint(NodeHandle node, int type, int value);
    ~CCellHint();
    CCellHint(const CCellHint&) = delete;
    CCellHint& operator=(const CCellHint&) = delete;

    // Keeps a copy of the text (nothing for an empty text).
    void SetText(std::string_view text);
    // Keeps a copy of the block plus a terminating zero byte (nothing for null or length 0).
    void SetData(const void* bytes, std::size_t length);
    // The data block (zero-terminated) or null.
    const char* GetData() const { return m_Data.empty() ? nullptr : m_Data.data(); }
    std::size_t GetDataLength() const { return m_Data.empty() ? 0 : m_Data.size() - 1; }

    // For a node-deleted hint: the hint takes over the removed node and deletes it with itself.
    void AdoptDeletedNode(std::unique_ptr<CCellNodeBase> node);

    // The node the hint is about while it exists; null for none or once it is destroyed. Good
    // for the current step on the document's thread only.
    CCellNodeBase* GetNode() const { return m_Node.Resolve(); }
    NodeHandle GetNodeHandle() const { return m_Node; }
    void SetNode(const CCellNodeBase* node) { m_Node = NodeHandle::Of(node); }

    IDocumentView* m_Sender = nullptr;
    int m_Type = 0;
    int m_Value = 0;
    uint32_t m_CreatingThread = 0;
    // A selection or deletion asked for off the document's thread: the drain carries it out
    // there (UpdateNode) instead of handing it to the views.
    bool m_DeferredUpdate = false;

private:
    NodeHandle m_Node;
    std::vector<char> m_Data;
    std::unique_ptr<CCellNodeBase> m_DeletedNode;
};

// The wrapper that carries one hint to the views; it owns the hint.
class CMFCCellHint {
public:
    explicit CMFCCellHint(std::unique_ptr<CCellHint> hint);
    ~CMFCCellHint();
    CMFCCellHint(const CMFCCellHint&) = delete;
    CMFCCellHint& operator=(const CMFCCellHint&) = delete;

    CCellHint* GetHint() const { return m_Hint.get(); }
    uint32_t GetCreatingThread() const { return m_CreatingThread; }

private:
    std::unique_ptr<CCellHint> m_Hint;
    uint32_t m_CreatingThread;
};
