#pragma once
// CellDocGate: how a thread that may outlive a cell document reaches it. A run, a search or a
// plug-in callback takes the document's gate (CCellDoc::GetGate) on the document's thread while
// the document surely exists, and keeps it instead of the document pointer. The gate is shared:
// the document closes it first thing when it is destroyed, and from then on every call through
// it does nothing and answers false. So a worker that was abandoned inside a plug-in call and
// comes back after the document closed drops its hints instead of touching freed memory.
//
// Any thread may call the gate. The gate's lock is held only while a hint is appended to the
// queue or the task count changes, never while views run, so a view may close the document
// from inside a hint.

#include <memory>
#include <mutex>

#include "celltree/node_handle.h"

class CCellDoc;
class CCellHint;

class CellDocGate {
public:
    explicit CellDocGate(CCellDoc* document) : m_Document(document) {}
    CellDocGate(const CellDocGate&) = delete;
    CellDocGate& operator=(const CellDocGate&) = delete;

    // False once the document has begun to close.
    bool IsOpen() const;

    // CCellDoc::PostHint with the queue flag set: types 3 and 7 mark the document modified, the
    // hint waits for the next drain. On the document's own thread it is delivered at once, as
    // CCellDoc::PostHint does. False (the hint is dropped) when the document is closed.
    bool PostHint(std::unique_ptr<CCellHint> hint);
    // CCellDoc::UpdateNode for a node named by handle; from another thread the request waits
    // for the drain. False when the document is closed.
    bool UpdateNode(NodeHandle node, int type);
    // CCellDoc::AddRunningTasks; false (nothing counted) when the document is closed.
    bool AddRunningTasks(int delta);

private:
    friend class CCellDoc;
    friend class ViewConnection;
    // Called by the document's destructor before anything of it is destroyed.
    void Close();
    // The document when open and the caller is on its thread; else null.
    CCellDoc* OwnThreadDocument() const;

    mutable std::mutex m_Lock;
    CCellDoc* m_Document;
};
