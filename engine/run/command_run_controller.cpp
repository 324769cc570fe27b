// The controller of a run: waits for an earlier run of the command, hands bridge commands to the
// bridges, opens the protocol chain, lets the read and write sides work until both are done,
// closes the chain and ends the run. Also the error-pipe reader's thread.
#include <chrono>
#include <thread>

#include "celltree/cell_node_base.h"
#include "celltree/node_document.h"
#include "engine/plugin/protocol_instance.h"
#include "engine/run/command_run.h"
#include "engine/run/run_bridge.h"
#include "foundation/process_state.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"

namespace {

constexpr uint32_t kStrThreadsNotInitialized = 20110;
constexpr uint32_t kStrChainFailedToOpen = 20112;
constexpr uint32_t kStrAttemptingClose = 20113;
constexpr uint32_t kStrChainClosed = 20114;
constexpr uint32_t kStrCancelledBeforeOpening = 20137;
constexpr int kOpenAttempts = 2;
constexpr uint32_t kEarlierRunPollMs = 100;
constexpr uint32_t kTransferWaitMs = 1000;

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// ---- Bridges -----------------------------------------------------------------------------------

namespace {
std::mutex g_BridgeLock;
BridgeRunner g_BridgeRunner;
const ProcessStateReset g_ResetBridgeRunner("bridge runner", [] { SetBridgeRunner(nullptr); });
}  // namespace

BridgeRunner SetBridgeRunner(BridgeRunner runner) {
    std::lock_guard<std::mutex> lock(g_BridgeLock);
    std::swap(runner, g_BridgeRunner);
    return runner;
}

namespace {
void RunBridge(IRunCommand& command, const std::shared_ptr<CCommandRun>& run, bool bridgeIn, const std::string& name,
               const platform::Event& stop) {
    BridgeRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_BridgeLock);
        runner = g_BridgeRunner;
    }
    if (runner)
        runner(command, run, bridgeIn, name, stop);
}
}  // namespace

BridgeKind GetBridgeKind(const std::string& commandName) {
    if (commandName.find("*BridgeIn*") != std::string::npos)
        return BridgeKind::In;
    if (commandName.find("BridgeOut*") != std::string::npos)
        return BridgeKind::Out;
    return BridgeKind::None;
}

// ---- Controller --------------------------------------------------------------------------------

void CCommandRun::EndRunWithoutTransfer(uint32_t stringId) {
    LogString(stringId);
    ClearInProgress();
    NotifyQueueChanged();
    DrainErrorPipe();
    m_Command->CloseErrorLog();
    SetRunActive(false);
}

void CCommandRun::ReportLongWrite(std::string& told) {
    std::string file;
    {
        std::lock_guard<std::mutex> lock(m_SideFileLock);
        file = m_SideFile[0];
    }
    if (file.empty() || file == told)
        return;
    const std::shared_ptr<CProtocolInstance> first = m_Command->GetFirstProtocolShared();
    const int64_t seconds = first != nullptr ? first->SecondsInTransferCall() : -1;
    if (seconds < static_cast<int64_t>(m_LongCallSeconds.load()))
        return;
    told = file;
    LogLine(Prefix() + "A protocol call with the file " + file + " has not returned for " + std::to_string(seconds) +
            " s; a cancel gives it up after the close time-out");
}

void CCommandRun::EndCancelledOpen() {
    // Neither side ran: a run stopped for a request that went first keeps its files for its
    // requeued start, as it does once the sides have begun; the user's cancel drops them.
    if (m_UserCancelEvent.IsSet())
        LogFilesNotTransferred("the run was cancelled before the protocol opened");
    KeepUnfinished(false, std::string());
    KeepUnfinished(true, std::string());
}

bool CCommandRun::WaitForEarlierRun(const ThreadContext& context) {
    // An earlier run of this command still marked active: wait until it ends (its controller's
    // final step or its forced end clears run busy), or this controller is told to stop.
    const ActivityPair& run = m_Command->Activity().Pair(CommandActivityKind::Run);
    int polls = 0;
    while (run.busy.IsSet()) {
        if (context.ownStop.Wait(kEarlierRunPollMs) == platform::kWaitObject0)
            return false;
        if (polls == 5)
            LogLine("Protocol waiting previous run to finish...");
        else if (polls % 50 == 20)
            LogLine(FormatPrintf("Protocol waiting previous run for too long (>%ds)...", {std::to_string(polls / 10)}));
        ++polls;
    }
    return true;
}

bool CCommandRun::WaitForGivenUpCall(const ThreadContext& context) {
    // A call an earlier run gave up is still inside the first protocol: the instance stays with
    // that call, and this run opens it only once the call has returned (and the instance closed).
    const std::shared_ptr<CProtocolInstance> first = m_Command->GetFirstProtocolShared();
    if (first == nullptr || !first->HasTransferCallInFlight())
        return true;
    // Only a chain of several protocols gets here: a single one is replaced at the start.
    // A line each: the log cuts long lines, and a path can be long.
    const std::string stuck = DescribeGivenUpCall();
    LogLine("Protocol waiting for a call of an earlier run to return..." + (stuck.empty() ? "" : " " + stuck));
    LogLine("A chain of several protocols is not replaced while a call may be inside any of them");
    for (const std::string& file : WaitingFiles())
        LogLine("The file " + file + " waits for that call");
    while (first->HasTransferCallInFlight()) {
        if (platform::WaitAny({&m_StopEvent, &context.ownStop}, kEarlierRunPollMs) != platform::kWaitTimeout)
            return false;
    }
    LogLine("The call of the earlier run has returned");
    return true;
}

int CCommandRun::ControllerThread(const ThreadContext& context) {
    if (!WaitForEarlierRun(context))
        return kControllerNotStarted;
    SetRunActive(true);
    int result = 0;
    try {
        result = ControllerSteps(context);
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
        result = 0;
    }
    if (context.IsForcedOut())
        return result;  // abandoned: the forced end did the rest
    // The pipe's reader ends with the run (its stop is set); the pipe closes after it.
    StopSlots({kSlotErrorPipe}, std::max<uint32_t>(1000, m_Command->GetCloseTimeout(2)));
    EndErrorPipe();
    SetRunActive(false);
    return result;
}

int CCommandRun::ControllerSteps(const ThreadContext& context) {
    IRunCommand& command = *m_Command;

    // The document's passive FTP ports and file version go into the chain records.
    for (CCellNodeBase* node = command.CommandNode().GetParent(); node != nullptr; node = node->GetParent()) {
        if (node->GetNodeType() != CELLNODE_ROOT)
            continue;
        if (INodeDocument* doc = node->GetDocument())
            command.SetDocumentData(doc->GetFirstPassiveFTPPort(), doc->GetLastPassiveFTPPort(),
                                    static_cast<uint32_t>(doc->GetVersionMarker()));
        break;
    }
    command.OpenErrorLogFile();

    if (!SlotExists(kSlotRead) || !SlotExists(kSlotWrite)) {
        EndRunWithoutTransfer(kStrThreadsNotInitialized);
        return kControllerNotStarted;
    }
    m_ReadDoneEvent.Reset();
    m_WriteDoneEvent.Reset();
    if (command.GetChainCount() == 0) {
        command.AbortRun();
        NotifyQueueChanged();
        return kControllerNotStarted;
    }
    const bool waited = WaitForGivenUpCall(context);
    if (context.IsForcedOut())
        return kControllerNotStarted;
    command.SendErrorHandleToChain();

    if (waited && GetMachine() != nullptr) {
        const std::string name = command.CommandNode().GetName();
        const BridgeKind kind = GetBridgeKind(name);
        if (kind != BridgeKind::None) {
            const char* label = kind == BridgeKind::In ? "Bridge IN command \"" : "Bridge OUT command \"";
            LogLine(label + name + "\"  started.");
            SetRunDisplayState(kRunDisplayRunning);
            RunBridge(command, shared_from_this(), kind == BridgeKind::In, Trimmed(name), m_StopEvent);
            if (context.IsForcedOut())
                return 0;
            LogLine(label + name + "\"  ended.");
            SetRunDisplayState(kRunDisplayIdle);
            command.AbortRun();
            return 0;
        }
    }

    bool cancelled = !waited;
    bool opened = false;
    for (int attempt = 0; attempt < kOpenAttempts && !opened && !cancelled; ++attempt) {
        LoadMachineDelay();
        if (platform::WaitAny({&m_StopEvent, &context.ownStop}, m_Delay.load()) != platform::kWaitTimeout) {
            cancelled = true;
            break;
        }
        m_WakeEvent.Set();
        const int result = command.OpenProtocolChain(&m_StopEvent);
        if (context.IsForcedOut())
            return kControllerNotStarted;
        opened = result == 0;
        if (!opened && (m_StopEvent.IsSet() || context.ownStop.IsSet())) {
            // The stop ended the open: the run was cancelled, not refused.
            cancelled = true;
            break;
        }
        if (!opened)
            LogProtocolError(result, "while opening");
    }
    if (cancelled || !opened) {
        if (context.IsForcedOut())
            return kControllerNotStarted;
        m_StopEvent.Set();
        DrainErrorPipe();
        LogString(cancelled ? kStrCancelledBeforeOpening : kStrChainFailedToOpen);
        if (cancelled) {
            EndCancelledOpen();
        } else {
            LogFilesNotTransferred("the protocol chain did not open");
        }
        command.AbortRun();
        NotifyQueueChanged();
        m_StopEvent.Set();
        return kControllerNotStarted;
    }
    if (!SlotExists(kSlotRead) || !SlotExists(kSlotWrite)) {
        EndRunWithoutTransfer(kStrThreadsNotInitialized);
        return kControllerNotStarted;
    }

    command.ComputeCloseTimeouts();
    if (m_StopEvent.IsSet() || context.ownStop.IsSet()) {
        // Stopped while the open was answered: the sides never begin, the chain is closed now.
        DrainErrorPipe();
        LogString(kStrCancelledBeforeOpening);
        EndCancelledOpen();
    } else {
        ResumeSlot(kSlotRead);
        ResumeSlot(kSlotWrite);
    }

    bool readFinished = false;
    bool writeFinished = false;
    std::string longWriteTold;  // the file whose long call the log named already
    while (!readFinished || !writeFinished) {
        const uint32_t woke =
            platform::WaitAny({&m_ReadDoneEvent, &m_WriteDoneEvent, &m_StopEvent, &context.ownStop}, kTransferWaitMs);
        if (m_StopEvent.IsSet() || context.ownStop.IsSet())
            break;
        (void)woke;
        m_WakeEvent.Set();
        ReportLongWrite(longWriteTold);
        if (m_ReadDoneEvent.IsSet()) {
            readFinished = true;
            ClearRunFlagBits(kRunReadInProgress);
            UpdateDisplayState();
            m_ReadDoneEvent.Reset();
        }
        if (m_WriteDoneEvent.IsSet()) {
            writeFinished = true;
            ClearRunFlagBits(kRunWriteInProgress);
            UpdateDisplayState();
            m_WriteDoneEvent.Reset();
        }
    }
    if (context.IsForcedOut())
        return 0;

    bool closeChain;
    {
        std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
        closeChain = (m_RunFlags & kRunChainEndedBits) == 0;
        StoreRunFlags(m_RunFlags & ~kRunResultBits);
    }
    if (closeChain && !context.IsForcedOut()) {
        const std::string prefix = Prefix();
        LogString(kStrAttemptingClose, {prefix});
        m_ClosingEvent.Set();
        try {
            command.AbortRun();
        } catch (const PluginCallAbandoned&) {
            throw;
        } catch (...) {
        }
        const std::shared_ptr<CProtocolInstance> first = command.GetFirstProtocolShared();
        if (first != nullptr && first->HasTransferCallInFlight()) {
            // Its close waits for the given-up call: the chain is not closed yet.
            std::string lost;
            {
                std::lock_guard<std::mutex> lock(m_SideFileLock);
                if (!m_GivenUpFile.empty())
                    lost = "; the file " + m_GivenUpFile + (m_GivenUpRead ? " was not received" : " was not sent");
            }
            LogLine(prefix + "A protocol call did not return and was given up" + lost +
                    ". The protocol is closed once the call returns");
        } else {
            LogString(kStrChainClosed, {prefix});
        }
        m_WakeEvent.Set();
        m_ClosingEvent.Reset();
    }
    // The run ends only once what its protocols wrote is in its log.
    DrainErrorPipe();
    m_StopEvent.Set();
    ClearRunFlagBits(kRunInProgressBits);
    if (theGlobal.GetSlowStartup() != 0) {
        // A stop ends the pause; the pause is made outside the fence, so a forced end meanwhile
        // lets this controller go before it touches the run again.
        const uint32_t pause = theGlobal.GetSlowStartupDelay();
        CallOutsidePluginFence([&] { return context.ownStop.Wait(pause); });
    }
    {
        std::list<std::string> none;
        command.SetRunParameters(&none);
    }
    UpdateDisplayState();
    NotifyQueueChanged();
    command.CloseErrorLog();
    return 0;
}

// ---- Error-pipe reader --------------------------------------------------------------------------

int CCommandRun::ErrorPipeThread(const ThreadContext& context) {
    CErrorPipe::Events events;
    events.stop = &m_StopEvent;
    events.closing = &m_ClosingEvent;
    events.wake = &m_WakeEvent;
    events.ownStop = &context.ownStop;
    IRunCommand* command = m_Command;
    return static_cast<int>(command->GetShared()->errorPipe.Serve(
        events, [command](const std::string& text) { command->CommandNode().LogMessage(text, 0); }));
}
