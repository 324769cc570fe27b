#pragma once
// INodeDocument: what a node asks of the document that holds it. Nodes see only this, so the node
// classes build without the document and the document (CCellDoc) is one implementation of it.
// Threads and removal rules are the document's (cell_doc.h).

#include <memory>

class CCellHint;
class CCellNodeBase;
class IDocumentView;

class INodeDocument {
public:
    // The outcome of a removal through the document (DeleteNode, DeleteChildren).
    enum class RemoveResult {
        kRemoved,      // removed and deleted (for DeleteChildren: every child)
        kBusy,         // refused: something in the subtree runs (nothing was removed)
        kNotInTree,    // null, the root, no parent, or not a node of this document
        kWrongThread,  // called off the document's thread
    };
    enum class RefusalNotice { kSilent, kTellUser };

    virtual ~INodeDocument() = default;

    // The busy rule of the removal path: true when node or any node below it is busy, or its
    // parent runs. Holds for nodes outside any document too.
    static bool IsRemovalRefused(const CCellNodeBase& node);
    // The same rule for removing every child of parent at once.
    static bool AreChildrenRemovalRefused(const CCellNodeBase& parent);

    // True while the document holds a tree (a node may outlive the document's root).
    virtual bool HasTree() const = 0;
    // Gives the node and every node below it this document.
    virtual void AttachNodes(CCellNodeBase* node) = 0;
    // Deletes every child of parent, after one busy test of them all (all or nothing).
    virtual RemoveResult DeleteChildren(CCellNodeBase* parent, IDocumentView* sender,
                                        RefusalNotice notice = RefusalNotice::kSilent) = 0;

    // Hints to the views (cell_hint.h); the queued forms are safe from any thread.
    virtual void UpdateNode(CCellNodeBase* node, int type, IDocumentView* sender) = 0;
    virtual void PostHint(std::unique_ptr<CCellHint> hint, bool queue) = 0;
    virtual void PostStateHint(CCellNodeBase* node, int state, IDocumentView* sender) = 0;
    virtual void QueueStateHint(CCellNodeBase* node, int state) = 0;

    // The running-task counter (any thread; never below 0).
    virtual int AddRunningTasks(int delta) = 0;

    // Document settings a run hands to its plug-in.
    virtual int GetFirstPassiveFTPPort() const = 0;
    virtual int GetLastPassiveFTPPort() const = 0;
    virtual int GetVersionMarker() const = 0;
};
