// What the machine's queue asks of a command: taking a queued request into the command (its
// delay, run parameters and flags; its names as searches or receive names) and starting or
// extending the run; the settings and run state the dispatcher and the remote-command
// processor read; closing the chain's first protocol for the document's task queue.
#include "engine/command/protocol_header_node.h"
#include "engine/machine/command_queue.h"
#include "engine/run/command_run.h"

bool CProtocolHeaderNode::StartCommand(CCommandNode& request) {
    if (IsEditHeld()) {
        // A property sheet is editing the command or its machine: the request's names belong to
        // the run, which waits for the sheet, and are searched in the folders the sheet leaves.
        CommandLiveState& live = m_Live.Get();
        std::lock_guard<std::mutex> lock(live.deferredStartLock);
        live.deferredRequests.push_back(request);
        return true;
    }
    FileState().searchRequestedEvent.Reset();
    FileState().searchActiveEvent.Reset();
    ClearRequestedFileMissing();

    m_Run->SetDelay(request.m_Delay);
    SetRunParameters(&request.m_Parameters);

    // Names queued from outside (the machine's command program, the request pipe) stay within
    // the command's folders; the operator's own names are taken as they are.
    const bool external = (request.m_Flags & CMDNODE_EXTERNAL) != 0;
    if (external)
        m_TransferFlags.fetch_or(kTransferExternal);
    const NameOrigin origin = external ? NameOrigin::Outside : NameOrigin::Operator;

    // A run stopped for a request that went first (or restarted after a machine message) goes on
    // with what it had not finished, and asks nobody for files: the workstation may be unattended.
    // Its send list was searched before: the names go back on the list as they were, each opened
    // when its turn comes, not searched again for every request that goes first.
    bool resumedSendList = false;
    if ((request.m_Flags & CMDNODE_REQUEUED) != 0 && request.m_Files.empty()) {
        bool owed = false;
        request.m_Files = m_Run->TakeUnfinishedFiles(&owed);
        // A stopped run that had sent or received all its named files owes nothing: a run now
        // would open the chain for no file (a receive without a name takes whatever comes).
        const bool directed = (GetInitialTransferFlags() & (kTransferSend | kTransferReceive)) != 0;
        if (!owed && directed && (request.m_Flags & CMDNODE_MESSAGE) == 0) {
            m_TransferFlags.fetch_and(~(kTransferExternal | kTransferTriggered));
            return false;
        }
        if (request.m_Files.empty())
            m_TransferFlags.fetch_or(kTransferExternal);
        for (const std::string& name : request.m_Files)
            if (m_Run->TakeResumeNotice(name))
                LogMessage("Resuming " + name + ": it was stopped for a request that went first", 0);
        resumedSendList = !request.m_Files.empty() && (request.m_Flags & CMDNODE_MESSAGE) == 0 &&
                          (m_TransferFlags.load() & kTransferSend) != 0;
    }

    bool accepted = true;
    if ((request.m_Flags & CMDNODE_MESSAGE) != 0) {
        m_TransferFlags.fetch_or(kTransferTriggered);
    } else if (resumedSendList) {
        ClearSendList();
        for (const std::string& name : request.m_Files)
            AppendToSendList(name);
        SetSendingFromList(true);
    } else if ((m_TransferFlags.load() & kTransferSend) != 0) {
        // Each list operation takes its own lock: the search table's lock is never taken while
        // the send list is held (the collection of a finished search takes them the other way).
        accepted = QueueSendNames(request.m_Files, origin);
    } else if ((m_TransferFlags.load() & kTransferReceive) != 0) {
        QueueReceiveNames(request.m_Files, origin);
    }
    if (!accepted) {
        // Nothing starts: the flags of this request must not reach the next run.
        m_TransferFlags.fetch_and(~(kTransferExternal | kTransferTriggered));
        return false;
    }
    if (IsRunning())
        AddFilesToRun(nullptr);
    else
        StartRun(nullptr);
    return true;
}

uint32_t CProtocolHeaderNode::GetTransferFlags() const { return m_TransferFlags.load(); }

bool CProtocolHeaderNode::IsUserCancelled() const { return m_Run != nullptr && m_Run->m_UserCancelEvent.IsSet(); }

bool CProtocolHeaderNode::CloseLastPort() {
    std::lock_guard<std::recursive_mutex> lock(GetChainLock());
    CProtocolLink* last = GetLastLink();
    if (last == nullptr || !last->instance)
        return false;
    ClosePort();  // the protocol's answer does not matter here
    return true;
}

bool CProtocolHeaderNode::CloseProtocol() {
    std::lock_guard<std::recursive_mutex> lock(GetChainLock());
    CProtocolInstance* first = GetFirstProtocol();
    if (first == nullptr)
        return false;
    try {
        first->Close();
    } catch (...) {
        // A plug-in's failure never leaves the close half done.
    }
    ReleaseCallbacks();
    return true;
}
