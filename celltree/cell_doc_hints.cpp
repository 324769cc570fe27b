// Hints from nodes and worker threads to the views of a cell document: immediate delivery on the
// document's thread, the queue for every other thread, and the drain run by the timer routine.

#include <algorithm>
#include <atomic>

#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/cell_task_events.h"
#include "celltree/machine_state_rule.h"
#include "celltree/plain_nodes.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"

namespace {

constexpr int kDrainLimit = 1000;         // hints per drain call: this many plus one
constexpr int kDrainLimitStopping = 100;  // while the stop-request event is set

// Set by a drained start-up marker, cleared by the drain that finds it set after its loop. One
// switch for the whole process, as the start-up runs for the document that drained the marker.
std::atomic<bool> g_StartupSwitch{false};
const ProcessStateReset g_ResetStartupSwitch("start-up switch", [] { g_StartupSwitch.store(false); });

std::mutex g_DocumentsLock;
std::vector<CCellDoc*> g_Documents;

bool IsQueuedTransferOrLogHint(int type) { return type >= HINT_READ_FILE_START && type <= HINT_LOG_LINE; }

}  // namespace

// ---- Open documents -------------------------------------------------------------------------

void CCellDoc::RegisterOpenDocument(CCellDoc* document) {
    std::lock_guard<std::mutex> lock(g_DocumentsLock);
    g_Documents.push_back(document);
}

void CCellDoc::UnregisterOpenDocument(CCellDoc* document) {
    std::lock_guard<std::mutex> lock(g_DocumentsLock);
    g_Documents.erase(std::remove(g_Documents.begin(), g_Documents.end(), document), g_Documents.end());
}

std::vector<CCellDoc*> GetOpenCellDocuments() {
    std::lock_guard<std::mutex> lock(g_DocumentsLock);
    return g_Documents;
}

void DrainCellDocumentHints() {
    for (int pass = 0; pass < 2; ++pass) {
        for (CCellDoc* document : GetOpenCellDocuments()) {
            // A view may close a document while hints are delivered: drain only those still open.
            const std::vector<CCellDoc*> open = GetOpenCellDocuments();
            if (std::find(open.begin(), open.end(), document) != open.end())
                document->ProcessQueuedHints(pass == 0 ? 0 : static_cast<int>(kQueuedHintWord));
        }
    }
}

// ---- Views ----------------------------------------------------------------------------------

ViewConnection CCellDoc::AddView(IDocumentView* view) {
    if (view == nullptr || std::find(m_Views.begin(), m_Views.end(), view) != m_Views.end())
        return {};
    m_Views.push_back(view);
    return ViewConnection(m_Gate, view);
}

void CCellDoc::RemoveView(IDocumentView* view) {
    m_Views.erase(std::remove(m_Views.begin(), m_Views.end(), view), m_Views.end());
    std::lock_guard<std::mutex> lock(m_HintLock);
    for (auto& queued : m_HintQueue) {
        if (queued->m_Sender == view)
            queued->m_Sender = nullptr;
    }
}

void CCellDoc::UpdateAllViews(IDocumentView* sender, uint32_t lHint, CMFCCellHint* hint) {
    // A view may add or remove views while it handles a hint: walk a copy, skip removed ones.
    const std::vector<IDocumentView*> views = m_Views;
    for (IDocumentView* view : views) {
        if (view == sender || std::find(m_Views.begin(), m_Views.end(), view) == m_Views.end())
            continue;
        view->OnUpdate(sender, lHint, hint);
    }
}

void CCellDoc::RefreshMenuBar() { GetCellDocWindowHost().RefreshMenuBar(); }

// ---- Posting --------------------------------------------------------------------------------

void CCellDoc::QueueUpdateRequest(NodeHandle node, int type, IDocumentView* sender) {
    // Never resolved here: on another thread the node may go at any moment.
    auto request = std::make_unique<CCellHint>(node, type, 0);
    request->m_Sender = sender;
    request->m_DeferredUpdate = true;
    QueueHint(std::move(request));
}

void CCellDoc::UpdateNode(CCellNodeBase* node, int type, IDocumentView* sender) {
    if ((type == HINT_SELECT_NODE || type == HINT_SELECT_CHILD_ITEM || type == HINT_NODE_DELETED) &&
        !IsDocumentThread()) {
        // The selection and the tree change on the document's thread only: the drain does it.
        QueueUpdateRequest(NodeHandle::Of(node), type, sender);
        return;
    }
    switch (type) {
    case HINT_SELECT_NODE:
    case HINT_SELECT_CHILD_ITEM: {
        SetSelectedNode(node);
        RefreshMenuBar();
        auto hint = std::make_unique<CCellHint>(node, type, 0);
        hint->m_Sender = sender;
        DeliverHint(std::move(hint), false);
        return;
    }
    case HINT_NODE_DELETED: DeleteNode(node, sender, RefusalNotice::kTellUser); return;
    case HINT_MODIFIED:
    case HINT_NAME_CHANGED: SetModifiedFlag(true); [[fallthrough]];
    case HINT_UPDATE:
    case HINT_CHILDREN_RELOADED:
    case HINT_COMMAND_QUEUE_CHANGED: {
        auto hint = std::make_unique<CCellHint>(node, type, 0);
        hint->m_Sender = sender;
        DeliverHint(std::move(hint), false);
        return;
    }
    default: {
        auto hint = std::make_unique<CCellHint>(node, HINT_UPDATE, 0);
        hint->m_Sender = sender;
        DeliverHint(std::move(hint), false);
        return;
    }
    }
}

void CCellDoc::PostHint(std::unique_ptr<CCellHint> hint, bool queue) {
    if (!hint)
        return;
    if (hint->m_Type == HINT_NODE_DELETED || hint->m_Type == HINT_NAME_CHANGED)
        SetModifiedFlag(true);
    DeliverHint(std::move(hint), queue);
}

void CCellDoc::PostStateHint(CCellNodeBase* node, int state, IDocumentView* sender) {
    auto hint = std::make_unique<CCellHint>(node, HINT_DISPLAY_STATE, state);
    hint->m_Sender = sender;
    DeliverHint(std::move(hint), false);
}

void CCellDoc::QueueStateHint(CCellNodeBase* node, int state) {
    DeliverHint(std::make_unique<CCellHint>(node, HINT_DISPLAY_STATE, state), true);
}

void CCellDoc::ScheduleAutoStartup() {
    if (theGlobal.GetIgnoreStartup())
        return;
    DeliverHint(std::make_unique<CCellHint>(nullptr, HINT_STARTUP_MARKER, 0), true);
}

void CCellDoc::DeliverHint(std::unique_ptr<CCellHint> hint, bool queue) {
    if (!hint)
        return;
    if (queue || !IsDocumentThread()) {
        QueueHint(std::move(hint));
        return;
    }
    if (hint->m_Type == HINT_LOG_LINE && hint->GetData() == nullptr) {
        FlushViews();  // a flush request; the request itself is dropped
        return;
    }
    DeliverNow(std::move(hint), 0);
}

void CCellDoc::DeliverNow(std::unique_ptr<CCellHint> hint, uint32_t lHint) {
    // A child's new state moves its machine's state before any view shows either.
    if (hint->m_Type == HINT_DISPLAY_STATE)
        if (const CCellNodeBase* node = hint->GetNode())
            if (CCellNodeBase* machine = node->GetAncestorOfType(CELLNODE_MACHINE))
                FollowChildStates(*machine);
    IDocumentView* sender = hint->m_Sender;
    CMFCCellHint wrapper(std::move(hint));
    UpdateAllViews(sender, lHint, &wrapper);
    AfterDelivery(*wrapper.GetHint());
}

void CCellDoc::AfterDelivery(const CCellHint& hint) {
    // Resolved after the views ran: one of them may have deleted the node.
    CCellNodeBase* node = hint.GetNode();
    if (node == nullptr)
        return;
    ICellDocEngineHost& host = GetCellDocEngineHost();
    if (hint.m_Type == HINT_COMMAND_QUEUE_CHANGED) {
        CCellNodeBase* parent = node->GetParent();
        if (parent == nullptr || parent->GetNodeType() != CELLNODE_MACHINE)
            return;
        host.RunCommandQueue(parent);
    }
    host.PollFileSearchTasks();
}

void CCellDoc::FlushViews() {
    UpdateAllViews(nullptr, 0, nullptr);
    const std::vector<IDocumentView*> views = m_Views;
    for (IDocumentView* view : views) {
        if (std::find(m_Views.begin(), m_Views.end(), view) != m_Views.end())
            view->PumpPendingMessages();
    }
    ProcessQueuedHints(0);
    ICellDocWindowHost& host = GetCellDocWindowHost();
    host.RunTimerRoutine();
    host.PumpMainWindow();
}

void CCellDoc::QueueHint(std::unique_ptr<CCellHint> hint) {
    if (!hint)
        return;
    std::unique_ptr<CCellHint> replaced;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(m_HintLock);
    if (!m_HintQueue.empty()) {
        const int last = m_HintQueue.back()->m_Type;
        if ((last == HINT_WRITE_DATA && hint->m_Type == HINT_WRITE_DATA) ||
            (last == HINT_READ_DATA && hint->m_Type == HINT_READ_DATA)) {
            replaced = std::move(m_HintQueue.back());
            m_HintQueue.pop_back();
        }
    }
    m_HintQueue.push_back(std::move(hint));
}

std::unique_ptr<CCellHint> CCellDoc::PopHint() {
    std::lock_guard<std::mutex> lock(m_HintLock);
    if (m_HintQueue.empty())
        return nullptr;
    std::unique_ptr<CCellHint> hint = std::move(m_HintQueue.front());
    m_HintQueue.pop_front();
    return hint;
}

std::size_t CCellDoc::GetQueuedHintCount() const {
    std::lock_guard<std::mutex> lock(m_HintLock);
    return m_HintQueue.size();
}

void CCellDoc::DiscardQueuedHints() {
    std::deque<std::unique_ptr<CCellHint>> discarded;
    std::lock_guard<std::mutex> lock(m_HintLock);
    discarded.swap(m_HintQueue);
}

int CCellDoc::ProcessQueuedHints(int) {
    int handled = 0;
    for (;;) {
        if (handled > kDrainLimitStopping && IsStopRequested())
            break;
        if (handled > kDrainLimit && !g_StartupSwitch.load())
            break;
        std::unique_ptr<CCellHint> hint = PopHint();
        if (!hint)
            break;
        if (hint->m_Type == HINT_STARTUP_MARKER) {
            g_StartupSwitch.store(true);
        } else if (hint->GetNodeHandle() && hint->GetNode() == nullptr) {
            // Its node was destroyed while the hint waited: nobody is left to hear about it.
        } else if (hint->m_DeferredUpdate) {
            // A worker's request checked anew here: a node that began to run meanwhile is
            // refused by the removal path.
            if (hint->m_Type == HINT_NODE_DELETED)
                DeleteNode(hint->GetNode(), hint->m_Sender, RefusalNotice::kSilent);
            else
                UpdateNode(hint->GetNode(), hint->m_Type, hint->m_Sender);
        } else {
            const uint32_t lHint = IsQueuedTransferOrLogHint(hint->m_Type) ? 0 : kQueuedHintWord;
            DeliverNow(std::move(hint), lHint);
        }
        ++handled;
    }
    if (g_StartupSwitch.load()) {
        RunAutoStartup();
        g_StartupSwitch.store(false);
    }
    return handled;
}

void CCellDoc::RunAutoStartup() {
    if (theGlobal.GetIgnoreStartup() || !m_Root)
        return;
    StartupAll();
}
