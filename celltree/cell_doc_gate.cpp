/*
 * Passes hints, node updates and task counts to a cell document through a mutex-guarded pointer
 * that Close sets to null. On the document's thread the pointer is fetched under the lock and used
 * after its release. Other threads hold the lock for the whole call, so Close waits for them
 * before the document is taken apart. A ViewConnection uses the same gate to remove its view from
 * the document.
 */
#include "celltree/cell_doc_gate.h"

#include "celltree/cell_doc.h"
#include "celltree/view_connection.h"

bool CellDocGate::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Document != nullptr;
}

void CellDocGate::Close() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Document = nullptr;
}

CCellDoc* CellDocGate::OwnThreadDocument() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Document != nullptr && m_Document->IsDocumentThread() ? m_Document : nullptr;
}

bool CellDocGate::PostHint(std::unique_ptr<CCellHint> hint) {
    // The document is destroyed on its own thread only, so there it stays valid without the
    // lock, and views may run (and close it) during the delivery.
    if (CCellDoc* document = OwnThreadDocument()) {
        document->PostHint(std::move(hint), false);
        return true;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Document == nullptr)
        return false;
    m_Document->PostHint(std::move(hint), true);
    return true;
}

bool CellDocGate::UpdateNode(NodeHandle node, int type) {
    if (CCellDoc* document = OwnThreadDocument()) {
        CCellNodeBase* resolved = node.Resolve();
        // An empty handle goes on as a null node, while a handle whose node is gone ends here.
        if (node && resolved == nullptr)
            return false;
        document->UpdateNode(resolved, type, nullptr);
        return true;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Document == nullptr)
        return false;
    // The handle is queued unresolved, so true means only that the request was queued.
    m_Document->QueueUpdateRequest(node, type, nullptr);
    return true;
}

bool CellDocGate::AddRunningTasks(int delta) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Document == nullptr)
        return false;
    m_Document->AddRunningTasks(delta);
    return true;
}

// ---- View connections ---------------------------------------------------------------------

ViewConnection::ViewConnection(std::shared_ptr<CellDocGate> gate, IDocumentView* view)
    : m_Gate(std::move(gate)), m_View(view) {}

ViewConnection::~ViewConnection() { Disconnect(); }

ViewConnection::ViewConnection(ViewConnection&& other) noexcept
    : m_Gate(std::move(other.m_Gate)), m_View(other.m_View) {
    // Without this the moved-from connection would still remove the view when destroyed.
    other.m_View = nullptr;
}

ViewConnection& ViewConnection::operator=(ViewConnection&& other) noexcept {
    if (this != &other) {
        // The old view has to be removed before its gate and pointer are overwritten.
        Disconnect();
        m_Gate = std::move(other.m_Gate);
        m_View = other.m_View;
        other.m_View = nullptr;
    }
    return *this;
}

void ViewConnection::Disconnect() {
    // Both members are cleared below, so a second call does nothing.
    if (m_Gate && m_View != nullptr) {
        if (CCellDoc* document = m_Gate->OwnThreadDocument())
            document->RemoveView(m_View);
    }
    m_Gate.reset();
    m_View = nullptr;
}

bool ViewConnection::IsConnected() const { return m_Gate && m_View != nullptr && m_Gate->IsOpen(); }
