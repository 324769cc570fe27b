// The command's run-engine operations, forwarded to its CCommandRun (engine/run/command_run.h).
#include "celltree/node_menu_ids.h"
#include "engine/command/protocol_header_node.h"
#include "engine/files/file_search_table.h"
#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"

namespace {
// Task menu command ranges of a command.
constexpr uint32_t kStartFirst = cell_doc_commands::kTaskFirst;
constexpr uint32_t kStartLast = cell_doc_commands::kTaskStartLast;
constexpr uint32_t kCancelFirst = cell_doc_commands::kTaskCancelFirst;
constexpr uint32_t kCancelLast = cell_doc_commands::kTaskLast;
constexpr uint32_t kStrNoCommandNode = 20105;
}  // namespace

bool CProtocolHeaderNode::IsRunning() const { return m_Run != nullptr && m_Run->IsRunning(); }

void CProtocolHeaderNode::StartRun(CellFileList* pFiles) {
    if (IsEditHeld()) {
        // A property sheet is editing the command (or its machine): the run waits for it to close,
        // so it never starts under a chain the sheet rebuilds.
        CommandLiveState& live = m_Live.Get();
        std::lock_guard<std::mutex> lock(live.deferredStartLock);
        live.deferredStart = true;
        if (pFiles != nullptr) {
            live.deferredWithFiles = true;
            live.deferredFiles.insert(live.deferredFiles.end(), pFiles->begin(), pFiles->end());
        }
        return;
    }
    if (!m_Run->StartRunWithFiles(pFiles))
        m_Run->NotifyQueueChanged();
}

void CProtocolHeaderNode::OnEditHoldReleased() {
    CellFileList files;
    bool withFiles = false;
    bool start = false;
    std::vector<CCommandNode> requests;
    {
        // Every node of a released subtree hears of it: a command without live state has no start waiting.
        CommandLiveState* live = m_Live.Peek();
        if (live == nullptr)
            return;
        std::lock_guard<std::mutex> lock(live->deferredStartLock);
        requests.swap(live->deferredRequests);
        start = live->deferredStart;
        live->deferredStart = false;
        withFiles = live->deferredWithFiles;
        live->deferredWithFiles = false;
        files.swap(live->deferredFiles);
    }
    for (CCommandNode& request : requests)
        StartCommand(request);
    if (!start)
        return;
    CellFileList* list = withFiles ? &files : nullptr;
    if (IsRunning())
        AddFilesToRun(list);
    else
        StartRun(list);
}

void CProtocolHeaderNode::AddFilesToRun(CellFileList* pFiles) { m_Run->AddFilesToRun(pFiles); }

void CProtocolHeaderNode::Stop(bool bUser) {
    if (CMachineNode* machine = GetMachine())
        machine->ClearScheduleRunning();
    m_Run->CancelRun(bUser);
}

bool CProtocolHeaderNode::Cancel(platform::Event* hEvent) { return m_Run->Cancel(hEvent); }

void CProtocolHeaderNode::OnTaskCommand(uint32_t nID, CellFileList* pFiles, CCellNodeBase** /*ppTarget*/) {
    if (nID >= kCancelFirst && nID <= kCancelLast) {
        if (IsRunning())
            Stop(true);
    } else if (nID >= kStartFirst && nID <= kStartLast) {
        if (IsRunning())
            AddFilesToRun(pFiles);
        else
            StartRun(pFiles);
    } else {
        m_Run->LogString(kStrNoCommandNode);
    }
}

bool CProtocolHeaderNode::IsActive() const { return CCommandFileServices::IsActive(); }

int CProtocolHeaderNode::WaitForIdle(const platform::Event* hCancel, int timeoutMs) {
    return m_Run->WaitForIdle(hCancel, timeoutMs);
}

void CProtocolHeaderNode::TerminateRun() { m_Run->TerminateRun(); }

void CProtocolHeaderNode::SyncRunIdleWithBusy() { m_Run->SyncRunIdleWithBusy(); }

int CProtocolHeaderNode::StopRunThreads(bool closeEvents) {
    // The destructor detaches the run: every thread is stopped (a stuck one abandoned) and none
    // touches this command afterwards. A command that never ran has no threads.
    if (CCommandRun* run = m_Run.get()) {
        if (closeEvents)
            run->DetachCommand();
        else
            run->StopRunThreads();
    }
    RemoveFileSearchTasksOf(this);
    return 0;
}

void CProtocolHeaderNode::NotifyMachineMessage(int code, const std::string& text) {
    m_Run->NotifyMachineMessage(code, text);
}

void CProtocolHeaderNode::OnTransferMessage(const ProtocolMessage* msg) { m_Run->OnTransferMessage(msg); }
