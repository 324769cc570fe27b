// The run state of a command and its control: start, cancel, forced end, waits, the transfer
// and run-result flags and the display state derived from them.
#include "engine/run/command_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "celltree/node_document.h"
#include "celltree/node_run_services.h"
#include "engine/files/file_search_table.h"
#include "engine/plugin/protocol_info.h"
#include "engine/plugin/protocol_instance.h"
#include "foundation/path_utils.h"
#include "foundation/process_state.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "platform/result_codes.h"

namespace {

// Message ids of run control.
constexpr uint32_t kStrActiveThread = 20019;
constexpr uint32_t kStrAddingFile = 20107;
constexpr int kCommStatusThreadStartFailed = 1038;

// The run thread running on this thread (null on other threads).
thread_local const CCommandRun::ThreadContext* t_RunThread = nullptr;
// The run a start on this thread prepares, once it has taken its copy of the settings.
thread_local const CCommandRun* t_StartingRun = nullptr;

// The start reads the settings it copied from then on, like the run's threads.
class StartingRunScope {
public:
    StartingRunScope() : m_Previous(t_StartingRun) {}
    void Enter(const CCommandRun* run) { t_StartingRun = run; }
    ~StartingRunScope() { t_StartingRun = m_Previous; }
    StartingRunScope(const StartingRunScope&) = delete;
    StartingRunScope& operator=(const StartingRunScope&) = delete;

private:
    const CCommandRun* m_Previous;
};

// The "Internal low level error" box is shown once in the life of the process.
std::atomic<bool> g_ThreadFailureShown{false};
const ProcessStateReset g_ResetThreadFailure("thread failure box", [] { g_ThreadFailureShown.store(false); });

std::atomic<uint32_t> g_AbandonedThreads{0};

// The text of a protocol's result: the codes of the plug-in interface mean what the interface
// says (995 is an exception in the plug-in, not an aborted operation), the others are the
// system's.
std::string DescribeProtocolResult(int result) {
    switch (result) {
    case PROTRESULT_NOT_READY:
    case PROTRESULT_OPEN_RETRY: return "The protocol instance is not ready.";
    case PROTRESULT_EXCEPTION: return "An exception escaped from the protocol.";
    default: return platform::DescribeResultCode(static_cast<uint32_t>(result));
    }
}

// How long a stopper waits for a thread that did not end to give up presence before it marks
// the thread abandoned anyway (the thread then sits in the engine's own code, not in a plug-in).
constexpr uint32_t kPresenceGraceMs = 1000;
// How often a detaching command traces that it still waits for a run thread outside a plug-in.
constexpr uint32_t kDetachTraceMs = 10000;
constexpr uint32_t kDetachPollMs = 5;

}  // namespace

MessageBoxRequest ProtocolThreadFailureBox(int error) {
    MessageBoxRequest request;
    request.caption = "Internal low  level error";
    request.text = FormatPrintf("Failed to create Protocol threads, error=%d (errno=%d)\n%s\nCannot execute task",
                                {std::to_string(error), std::to_string(error), std::strerror(error)});
    if (request.text.size() > 255)
        request.text.resize(255);
    return request;
}

// ---- Construction and the command lease ---------------------------------------------------------

CCommandRun::CCommandRun(IRunCommand* command)
    : m_StopEvent(command->RunStopEvent()),
      m_ClosingEvent(command->RunClosingEvent()),
      m_WakeEvent(command->RunWakeEvent()),
      m_Command(command) {}

CCommandRun::~CCommandRun() = default;

CCommandRun::CommandLease::CommandLease(const CCommandRun& run) : m_Lock(run.m_CommandLock) {
    if (!run.m_Detached.load())
        m_Command = run.m_Command;
}

CCommandRun& CLazyCommandRun::Get() const {
    if (CCommandRun* run = get())
        return *run;
    static std::mutex makeLock;
    std::lock_guard<std::mutex> lock(makeLock);
    if (m_Run == nullptr) {
        m_Run = std::make_shared<CCommandRun>(m_Command);
        m_Made.store(m_Run.get(), std::memory_order_release);
    }
    return *m_Run;
}

std::shared_ptr<CCommandRun> CLazyCommandRun::Shared() const {
    Get();  // m_Made is set (acquired): m_Run no longer changes
    return m_Run;
}

uint32_t CCommandRun::AbandonedThreadsInProcess() { return g_AbandonedThreads.load(); }

const CCommandRun* CCommandRun::CurrentRun() { return t_RunThread != nullptr ? t_RunThread->run : t_StartingRun; }

const CommandRunSettings& CCommandRun::RunSettings() const {
    if (t_RunThread != nullptr && t_RunThread->run == this && t_RunThread->settings != nullptr)
        return *t_RunThread->settings;
    return m_RunSettings;
}

void CCommandRun::DetachCommand() {
    if (m_Detached.load())
        return;
    // Bounded by the close time-outs: a thread that did not end is abandoned.
    try {
        TerminateRun();
    } catch (...) {
    }
    // Threads inside plug-in calls hold no lease. Whoever still holds one is in the engine's own
    // code on its way out (every wait there watches the stop events): it is waited for.
    std::unique_lock<std::shared_mutex> lock(m_CommandLock, std::defer_lock);
    for (uint32_t waited = 0; !lock.try_lock(); waited += kDetachPollMs) {
        if (waited != 0 && waited % kDetachTraceMs == 0)
            WriteTraceText("Command %s: waiting for a run thread to leave the command",
                           m_Command->CommandNode().GetName());
        std::this_thread::sleep_for(std::chrono::milliseconds(kDetachPollMs));
    }
    m_Detached.store(true);
    lock.unlock();
    // A flag change that saw the run attached has set the command's mark by now; none sets it
    // again. The command goes after this: its mark goes first.
    std::lock_guard<std::recursive_mutex> flags(m_RunFlagsLock);
    m_Command->CommandNode().SetRunningMark(false);
}

// ---- The run thread's plug-in call fence --------------------------------------------------------

bool CCommandRun::ThreadControl::Enter() {
    std::lock_guard<std::mutex> guard(lock);
    if (abandoned.load())
        return false;
    present = true;
    return true;
}

void CCommandRun::ThreadControl::Leave() {
    {
        std::lock_guard<std::mutex> guard(lock);
        present = false;
    }
    left.notify_all();
}

class CCommandRun::ThreadFence : public IPluginCallFence {
public:
    ThreadFence(const CCommandRun& run, CommandLease& lease, ThreadControl& control)
        : m_Run(run), m_Lease(lease), m_Control(control) {}

    void Leave() override {
        // The error pipe's write end stays open while the plug-in is called: a call that a forced
        // end abandons may still write to that number after the run closed the pipe, and must
        // never reach whatever takes the number next (the next run's pipe, a socket).
        try {
            m_ErrorPipeHold = m_Run.m_Command->GetShared()->errorPipe.HoldWriteEnd();
        } catch (...) {
            m_ErrorPipeHold.reset();
        }
        m_Control.Leave();
        m_Lease.Release();
    }

    void Enter() override {
        m_ErrorPipeHold.reset();  // the last holder of a closed pipe closes its write end
        m_Lease.Reacquire();
        if (!m_Control.Enter() || m_Run.m_Detached.load())
            throw PluginCallAbandoned{};
    }

private:
    const CCommandRun& m_Run;
    CommandLease& m_Lease;
    ThreadControl& m_Control;
    std::shared_ptr<const void> m_ErrorPipeHold;
};

void CCommandRun::MarkAbandoned(ThreadControl& control, const std::string& commandName) {
    bool present;
    {
        std::unique_lock<std::mutex> guard(control.lock);
        control.left.wait_for(guard, std::chrono::milliseconds(kPresenceGraceMs), [&] { return !control.present; });
        present = control.present;
        control.abandoned.store(true);
    }
    if (present)
        WriteTraceText("Command %s: a run thread was abandoned outside a plug-in call", commandName);
}

void CCommandRun::LogLine(const std::string& text) const { m_Command->CommandNode().LogMessage(text, 0); }

void CCommandRun::LogString(uint32_t id) const { LogLine(CResourceStringCache::GetInstance().GetString(id)); }

void CCommandRun::LogString(uint32_t id, std::initializer_list<std::string_view> args) const {
    std::string text;
    CResourceStringCache::GetInstance().FormatString(text, id, args);
    LogLine(text);
}

std::string CCommandRun::Prefix() const { return m_Command->GetMessagePrefix(); }

void CCommandRun::DrainErrorPipe() {
    try {
        IRunCommand* command = m_Command;
        command->GetShared()->errorPipe.DrainAtEnd(
            [command](const std::string& text) { command->CommandNode().LogMessage(text, 0); });
    } catch (...) {
        // The log is the reader's; a failure here leaves the lines to it.
    }
}

void CCommandRun::PauseAfterUnchangedAnswer(uint32_t count, const ThreadContext& context) {
    auto pauseOf = [](uint32_t n) {
        const uint32_t doublings = std::min<uint32_t>(n > 0 ? n - 1 : 0, 16);
        return std::min<uint32_t>(kUnchangedAnswerLongestPauseMs, kUnchangedAnswerFirstPauseMs << doublings);
    };
    const uint32_t pause = pauseOf(count);
    if (pause == kUnchangedAnswerLongestPauseMs && (count <= 1 || pauseOf(count - 1) < pause)) {
        std::string name = "of this command";
        if (const std::shared_ptr<CProtocolInstance> first = m_Command->GetFirstProtocolShared())
            if (const CProtocolInfo* info = first->GetNodeInfo())
                name = "\"" + info->Name + "\" (" + info->DllName + ")";
        LogLine(Prefix() + "The protocol " + name + " answers the offered write unchanged; it is asked again every " +
                std::to_string(kUnchangedAnswerLongestPauseMs) + " ms");
    }
    if (m_UnchangedPauseObserver)
        m_UnchangedPauseObserver(pause);
    platform::WaitAny({&m_StopEvent, &context.ownStop}, pause);
}

void CCommandRun::LogProtocolError(int result, const std::string& what) {
    DrainErrorPipe();
    LogLine(Prefix() + "The protocol answered error " + std::to_string(result) + " " + what + ": " +
            DescribeProtocolResult(result));
}

// ---- Flags -------------------------------------------------------------------------------------

uint32_t CCommandRun::GetRunFlags() const {
    std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
    return m_RunFlags;
}

void CCommandRun::SetRunFlagBits(uint32_t bits) {
    std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
    StoreRunFlags(m_RunFlags | bits);
}

void CCommandRun::ClearRunFlagBits(uint32_t bits) {
    std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
    StoreRunFlags(m_RunFlags & ~bits);
}

void CCommandRun::StoreRunFlags(uint32_t flags) {
    const bool was = (m_RunFlags & kRunInProgressBits) != 0;
    m_RunFlags = flags;
    const bool is = (flags & kRunInProgressBits) != 0;
    // The command's running mark changes with the bits IsRunning reads, in the same step; a
    // detached run no longer reaches its command.
    if (was != is && !m_Detached.load())
        m_Command->CommandNode().SetRunningMark(is);
}

uint32_t CCommandRun::GetTransferFlags() const { return m_Command->TransferFlags().load(); }

void CCommandRun::SetTransferFlagBits(uint32_t bits) {
    std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
    m_Command->TransferFlags().fetch_or(bits);
}

void CCommandRun::ClearTransferFlagBits(uint32_t bits) {
    std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
    m_Command->TransferFlags().fetch_and(~bits);
}

bool CCommandRun::IsRunning() const {
    try {
        std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
        return (m_RunFlags & kRunInProgressBits) != 0;
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
        return false;
    }
}

bool CCommandRun::ApplyWhileIdle(const std::function<void()>& apply) {
    // Under the lock a start tests the in-progress bits and copies the settings with.
    std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
    if ((m_RunFlags & kRunInProgressBits) != 0)
        return false;
    apply();
    return true;
}

void CCommandRun::ClearInProgress() {
    ClearRunFlagBits(kRunInProgressBits);
    UpdateDisplayState();
}

// ---- Activity, display state -------------------------------------------------------------------

void CCommandRun::SetRunActive(bool active) {
    try {
        std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
        const ActivityPair& pair = m_Command->Activity().Pair(CommandActivityKind::Run);
        if (active) {
            if (m_RunActive.load() == 0)
                pair.Set(true);
            m_RunActive.store(1);
        } else {
            // The count was taken when the threads started, whether or not the controller ever
            // marked the run active (a run ended at its very start must give it back too).
            if (m_TaskCounted.exchange(false)) {
                if (IRunMachineProcessor* machine = GetMachine())
                    machine->DecrementRunningTasks();
            }
            pair.Set(false);
            m_RunActive.store(0);
        }
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
}

void CCommandRun::SyncRunIdleWithBusy() {
    const ActivityPair& pair = m_Command->Activity().Pair(CommandActivityKind::Run);
    if (pair.busy.IsSet())
        pair.idle.Reset();
    else
        pair.idle.Set();
}

void CCommandRun::UpdateDisplayState() {
    if (m_Command->CommandNode().GetDocument() == nullptr)
        return;
    uint32_t run;
    uint32_t transfer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
        run = m_RunFlags;
        transfer = m_Command->TransferFlags().load();
    }
    int state;
    if ((run & kRunInProgressBits) != 0) {
        if ((transfer & kTransferSend) != 0)
            state = (run & kRunWriteCancelled) != 0 ? kRunDisplayAttention : kRunDisplaySending;
        else if ((transfer & kTransferReceive) != 0)
            state = (run & kRunReadCancelled) != 0 ? kRunDisplayAttention : kRunDisplayReceiving;
        else
            state = kRunDisplayRunning;
    } else {
        state = (run & (kRunWriteCancelled | kRunReadCancelled)) != 0 ? kRunDisplayAttention : kRunDisplayIdle;
    }
    SetRunDisplayState(state);
}

void CCommandRun::SetRunDisplayState(int state) {
    m_Command->CommandNode().SetState(state);
    m_DisplayState.store(state);
    if (INodeDocument* doc = m_Command->CommandNode().GetDocument())
        doc->PostStateHint(&m_Command->CommandNode(), state, nullptr);
}

void CCommandRun::SetStatusTextId(uint32_t id) { m_Command->SetStatusTextId(static_cast<int>(id)); }

void CCommandRun::LoadMachineDelay() { m_Delay.store(RunSettings().machineDelay); }

// ---- Starting a run ------------------------------------------------------------------------------

bool CCommandRun::StartRunWithFiles(const std::vector<std::string>* files) {
    IRunCommand& command = *m_Command;
    // A forced end from another thread waits for this start, and this start for it.
    std::unique_lock<std::recursive_mutex> turn(m_StartEndLock, std::try_to_lock);
    if (!turn.owns_lock()) {
        if (m_RacePoint)
            m_RacePoint(RacePoint::StartWaitsForForcedEnd);
        turn.lock();
    }
    // The in-progress bits are tested and set in one step (once: a controller that ends at once
    // clears them for good); a refused start leaves the running run's transfer flags alone.
    uint32_t transfer;
    uint64_t endsBefore;
    {
        std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
        if ((m_RunFlags & kRunInProgressBits) != 0) {
            LogString(kStrActiveThread, {Prefix()});
            UpdateDisplayState();
            return false;
        }
        StoreRunFlags((m_RunFlags & ~(kRunWriteCancelled | kRunReadCancelled)) | kRunInProgressBits);
        endsBefore = m_ForcedEnds;
        transfer = command.GetInitialTransferFlags() |
                   (command.TransferFlags().load() & (kTransferTriggered | kTransferExternal));
        command.TransferFlags().store(transfer);
        // The run's own copy of the settings: an edit after this point never reaches the run.
        command.CopyRunSettings(m_RunSettings);
        IRunMachineProcessor* machine = GetMachine();
        m_RunSettings.machineDelay = machine != nullptr ? machine->GetRunDelay() : 0;
        m_RunSettings.triggered = (transfer & kTransferTriggered) != 0;
    }
    StartingRunScope starting;
    starting.Enter(this);
    auto refuse = [this](bool clearLists) {
        // A refused start leaves no request flag behind for the next run.
        ClearTransferFlagBits(kTransferExternal);
        if (clearLists) {
            m_Command->ClearSendList();
            m_Command->ClearReceiveQueue();
        }
        ClearInProgress();
        EndErrorPipe();
        return false;
    };

    {
        uint64_t owner = 0;
        const uint32_t piped = command.GetShared()->errorPipe.Create(&owner);
        m_ErrorPipeOwner.store(owner);
        if (piped == platform::kErrorTooManyOpenFiles) {
            // Out of descriptors the run would fail half way (its files, its sockets): it does
            // not start, and the log says why.
            LogLine("The task cannot start: " + FormatSystemError(piped));
            return refuse(false);
        }
    }
    ReplaceChainOfGivenUpCall();
    if (!command.BuildProtocolChain())
        return refuse(false);

    const bool external = (transfer & kTransferExternal) != 0;
    const bool triggered = (transfer & kTransferTriggered) != 0;
    const std::string startupFile = m_RunSettings.stored.StartupFile;
    const bool haveFiles = files != nullptr && !files->empty();
    if ((transfer & (kTransferSend | kTransferReceive)) == 0) {
        if (haveFiles) {
            for (const auto& file : *files)
                command.AppendToSendList(file);
        } else if (!startupFile.empty()) {
            command.AppendToSendList(command.ResolveTransferPath(startupFile, kFileAccessRead, false));
        }
        command.RemoveExcludedFiles();
    }
    if (!triggered) {
        if ((transfer & kTransferSend) != 0) {
            auto sendListEmpty = [&command] { return command.GetSendListCopy().empty(); };
            if (haveFiles) {
                for (const auto& file : *files)
                    command.AppendToSendList(file);
            } else if (!startupFile.empty()) {
                bool skip = command.IsSendingFromList();
                if (!skip && external)
                    skip = (WaitForFileSearch(), !sendListEmpty());
                if (!skip && HasFileSearchTask(&command))
                    skip = !sendListEmpty();
                if (!skip)
                    command.AppendToSendList(command.ResolveTransferPath(startupFile, kFileAccessRead, false));
            }
            const bool searched = WaitForFileSearch();
            command.FileState().searchRequestedEvent.Reset();
            const bool ask = (m_RunSettings.stored.Flags1 & kFlags1SearchSubdirectories) == 0 &&
                             !HasWildcards(startupFile) && sendListEmpty() && !command.HasScheduledFile(nullptr) &&
                             !searched;
            if (ask && !external) {
                if (!AskUser(turn, endsBefore, [&command] { return command.ChooseSendFiles(); }))
                    return refuse(false);
                if (EndedSince(endsBefore))
                    return false;
            }
            command.RemoveExcludedFiles();
        } else if ((transfer & kTransferReceive) != 0) {
            if (haveFiles) {
                for (const auto& file : *files)
                    command.AppendToReceiveQueue(file);
            } else if (!startupFile.empty()) {
                command.AppendToReceiveQueue(command.ResolveTransferPath(startupFile, kFileAccessWrite, false));
            }
            const bool ask = command.GetReceiveNamesCopy().empty();
            if (ask && !external) {
                if (!AskUser(turn, endsBefore, [&command] { return command.ChooseReceiveNames(); })) {
                    command.ClearSendList();
                    return refuse(false);
                }
                if (EndedSince(endsBefore))
                    return false;
            }
        }
    }
    ClearTransferFlagBits(kTransferExternal);
    m_TransferTotal.store(0);
    m_StartedWithNames.store(!command.GetSendListCopy().empty() || !command.GetReceiveNamesCopy().empty());

    if (!StartRunThreads())
        return refuse(true);
    UpdateDisplayState();
    return true;
}

std::vector<std::string> CCommandRun::TakeUnfinishedFiles(bool* owed) {
    std::lock_guard<std::mutex> lock(m_UnfinishedLock);
    const bool unnamed = std::exchange(m_UnnamedResumeOwed, false);
    if (owed != nullptr)
        *owed = unnamed || !m_Unfinished.empty();
    return std::exchange(m_Unfinished, {});
}

bool CCommandRun::EndedSince(uint64_t endsBefore) const {
    std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
    return m_ForcedEnds != endsBefore;
}

bool CCommandRun::AskUser(std::unique_lock<std::recursive_mutex>& turn, uint64_t endsBefore,
                          const std::function<bool()>& ask) {
    // No lock is held while the user is asked; a forced end meanwhile ends this start (it has
    // cleared the run's flags already, and a newer start may own them by now).
    turn.unlock();
    const bool answered = ask();
    turn.lock();
    return answered || EndedSince(endsBefore);
}

bool CCommandRun::CreateRunThread(ThreadSlot slot, const char* name,
                                  const std::shared_ptr<const CommandRunSettings>& settings) {
    auto self = shared_from_this();
    auto thread = std::make_shared<platform::WorkerThread>();
    platform::Event stop(platform::EventReset::Manual, false);
    ThreadContext context{slot, this, stop, std::make_shared<ThreadControl>(), settings};
    platform::WorkerThreadOptions options;
    options.stackSize = kRunThreadStackSize;
    options.name = name;
    // The slot keeps the handle until the command's next run (the controller, which ends the
    // run, cannot join itself): the stack goes back at the thread's end, not then.
    options.releaseWhenEnded = true;
    const uint32_t result = thread->Create(
        [self, context](const platform::Event&) -> uint32_t {
            try {
                CommandLease lease(*self);
                if (!lease)
                    return 0;
                if (!context.control->Enter())
                    return 0;
                // Presence is given up on every way out, so a stopper never waits for an ended thread.
                struct Present {
                    ThreadControl& control;
                    ~Present() { control.Leave(); }
                } present{*context.control};
                ThreadFence fence(*self, lease, *context.control);
                ScopedPluginCallFence fenced(&fence);
                t_RunThread = &context;
                int code = 0;
                switch (context.slot) {
                case kSlotController: code = self->ControllerThread(context); break;
                case kSlotRead: code = self->ReadThread(context); break;
                case kSlotWrite: code = self->WriteThread(context); break;
                case kSlotErrorPipe: code = self->ErrorPipeThread(context); break;
                default: break;
                }
                t_RunThread = nullptr;
                return static_cast<uint32_t>(code);
            } catch (...) {
                // PluginCallAbandoned included: an abandoned thread leaves touching nothing shared.
                t_RunThread = nullptr;
                return 0;
            }
        },
        stop, options);
    if (result != 0) {
        errno = result == platform::kErrorNotEnoughMemory ? ENOMEM : EAGAIN;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_SlotLock);
    Slot& target = m_Slots[slot];
    target.thread = thread;
    target.stop = stop;
    target.control = context.control;
    target.running.store(true);
    return true;
}

bool CCommandRun::SlotExists(ThreadSlot slot) {
    std::lock_guard<std::mutex> lock(m_SlotLock);
    return m_Slots[slot].thread != nullptr;
}

void CCommandRun::ResumeSlot(ThreadSlot slot) {
    WorkerThreadHandle thread;
    {
        std::lock_guard<std::mutex> lock(m_SlotLock);
        thread = m_Slots[slot].thread;
    }
    if (thread)
        thread->Resume();
}

bool CCommandRun::StartRunThreads() {
    StopRunThreads();
    // Events left set by the previous run; a stop request from now on ends this run.
    m_StopEvent.Reset();
    m_UserCancelEvent.Reset();

    static const char* const kNames[kSlotCount] = {"run-controller", "run-read", "run-write", "run-errorpipe"};
    // Made by the start that wrote the run's settings, before any of the run's threads reads them.
    const auto settings = std::make_shared<const CommandRunSettings>(m_RunSettings);
    bool created = true;
    int error = 0;
    for (ThreadSlot slot : {kSlotController, kSlotErrorPipe, kSlotRead, kSlotWrite}) {
        if (!CreateRunThread(slot, kNames[slot], settings)) {
            created = false;
            error = errno;
            break;
        }
    }
    if (!created) {
        m_Command->LogCommStatus(kCommStatusThreadStartFailed, nullptr);
        for (Slot& slot : m_Slots) {
            WorkerThreadHandle thread;
            {
                std::lock_guard<std::mutex> lock(m_SlotLock);
                thread.swap(slot.thread);
                slot.running.store(false);
            }
            if (thread) {
                thread->RequestStop();  // never resumed: ends without running its body
                thread->Join(1000);
            }
        }
        if (!g_ThreadFailureShown.exchange(true)) {
            theGlobal.CloseSplash();
            CurrentUserInterface().ShowMessageBox(ProtocolThreadFailureBox(error));
        }
        return false;
    }
    if (!m_TaskCounted.exchange(true)) {
        if (IRunMachineProcessor* machine = GetMachine())
            machine->IncrementRunningTasks();
    }
    m_Command->Activity().Pair(CommandActivityKind::Run).idle.Reset();
    ResumeSlot(kSlotController);
    ResumeSlot(kSlotErrorPipe);
    return true;
}

void CCommandRun::AddFilesToRun(const std::vector<std::string>* files) {
    if ((GetTransferFlags() & kTransferReceive) != 0 || files == nullptr)
        return;
    try {
        std::lock_guard<std::recursive_mutex> lock(m_Command->GetShared()->sendListLock);
        for (const auto& file : *files) {
            LogString(kStrAddingFile, {file, m_Command->CommandNode().GetName()});
            m_Command->GetShared()->sendList.push_back(file);
        }
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
}

// ---- Stopping ----------------------------------------------------------------------------------

void CCommandRun::StopSlots(std::initializer_list<ThreadSlot> slots, uint32_t timeoutMs) {
    // Copies of the slots: the stop waits without holding the slot lock, and two stops of the
    // same threads (a forced end and the controller's own close) never share a handle variable.
    struct Stopping {
        ThreadSlot slot;
        WorkerThreadHandle thread;  // the slot's handle
        WorkerThreadHandle handle;  // the stop policy's copy (it empties it)
        platform::Event stop;
        std::atomic<bool> running{true};
        std::shared_ptr<ThreadControl> control;
        bool abandoned = false;
    };
    std::list<Stopping> stopping;
    {
        std::lock_guard<std::mutex> lock(m_SlotLock);
        for (ThreadSlot slot : slots) {
            Slot& entry = m_Slots[slot];
            if (!entry.thread || entry.thread->IsCallingThread())
                continue;
            Stopping& item = stopping.emplace_back();
            item.slot = slot;
            item.thread = entry.thread;
            item.handle = entry.thread;
            item.stop = *entry.stop;  // made with the thread
            item.control = entry.control;
        }
    }
    if (stopping.empty())
        return;
    // A thread inside a plug-in call is given back by the protocol's cancel, asked again on every
    // pass until the time-out. The instance is held, so this never reaches into the command.
    std::shared_ptr<CProtocolInstance> first = m_Command->GetFirstProtocolShared();
    const std::string commandName = m_Command->CommandNode().GetName();
    std::vector<WorkerStopEntry> entries;
    // No signal goes into a plug-in's thread: the protocol's cancel is what gives a call back.
    for (Stopping& item : stopping)
        entries.push_back({&item.running, &item.handle, &item.stop, false});

    // On a run thread (the controller ending the sides) the wait is made outside the thread's
    // fence: the controller may itself be abandoned meanwhile, and then leaves right after.
    CallOutsidePluginFence([&] {
        StopWorkerThreads(entries, timeoutMs, kStopAbandoned, [&first] {
            if (first)
                first->Cancel();
        });
        for (Stopping& item : stopping) {
            if (item.thread->HasEnded())
                continue;
            item.abandoned = true;
            if (item.control)
                MarkAbandoned(*item.control, commandName);
            g_AbandonedThreads.fetch_add(1);
        }
        return 0;
    });

    bool controllerAbandoned = false;
    for (Stopping& item : stopping) {
        if (!item.abandoned)
            continue;
        WriteTraceTextInt("Command %s: a run thread did not end within %d ms and was abandoned",
                          m_Command->CommandNode().GetName(), static_cast<int>(timeoutMs));
        if (item.slot == kSlotController)
            controllerAbandoned = true;
        if (item.slot == kSlotRead || item.slot == kSlotWrite) {
            std::lock_guard<std::mutex> lock(m_SideFileLock);
            m_GivenUpFile = m_SideFile[item.slot == kSlotRead ? 1 : 0];
            m_GivenUpRead = item.slot == kSlotRead;
        }
        m_AbandonedThreads.fetch_add(1);
    }
    {
        std::lock_guard<std::mutex> lock(m_SlotLock);
        for (Stopping& item : stopping) {
            Slot& entry = m_Slots[item.slot];
            if (entry.thread == item.thread) {
                entry.thread.reset();
                entry.control.reset();
                entry.running.store(false);
            }
        }
    }
    // An abandoned controller never reaches its final step; the run is ended for it.
    if (controllerAbandoned)
        SetRunActive(false);
}

void CCommandRun::StopRunThreads() {
    try {
        const uint32_t third = m_Command->GetCloseTimeout(2);
        const uint32_t timeout =
            std::max({m_Command->GetCloseTimeout(0), m_Command->GetCloseTimeout(1), third <= 1000 ? 1000u : third});
        StopSlots({kSlotRead, kSlotWrite, kSlotController, kSlotErrorPipe}, timeout);
        RemoveFileSearchTasksOf(m_Command);
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
}

namespace {
uint32_t SideStopTimeout(const IRunCommand& command) {
    return std::max({1000u, GetSocketCloseTimeout(), GetComPortCloseTimeout(), command.GetCloseTimeout(0),
                     command.GetCloseTimeout(1)});
}
}  // namespace

void CCommandRun::StopTransferSides() { StopSlots({kSlotRead, kSlotWrite}, SideStopTimeout(*m_Command)); }

void CCommandRun::StopSideThreads() {
    try {
        ClosePortOfChain();
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
    StopSlots({kSlotRead, kSlotWrite, kSlotErrorPipe}, SideStopTimeout(*m_Command));
    m_Command->ClearSendList();
    m_Command->ClearReceiveQueue();
    {
        std::list<std::string> none;
        m_Command->SetRunParameters(&none);
    }
    m_Command->SetActivity(CommandActivityKind::SendSide, false);
    m_Command->SetActivity(CommandActivityKind::ReadSide, false);
}

void CCommandRun::ClosePortOfChain() { m_Command->ClosePort(); }

void CCommandRun::EndErrorPipe() {
    const uint64_t owner = m_ErrorPipeOwner.exchange(0);
    CErrorPipe& pipe = m_Command->GetShared()->errorPipe;
    // The owner test and the taking are one step: a run that starts from here on makes a pipe of
    // its own, so what is withdrawn, drained and closed below is this run's alone.
    std::optional<CErrorPipe::Taken> taken = pipe.TakeForEnd(owner);
    if (!taken)
        return;
    try {
        m_Command->WithdrawErrorHandleFromChain();
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
    // What the protocols wrote up to the withdrawal is this run's; bounded, so a protocol that
    // floods the pipe cannot hold the end. The pipe closes when `taken` goes.
    IRunCommand* command = m_Command;
    pipe.DrainAtEnd(*taken, [command](const std::string& text) { command->CommandNode().LogMessage(text, 0); });
}

void CCommandRun::TerminateRun() {
    // A thread of this run that was told to stop by force leaves the run to whoever stopped it.
    if (t_RunThread != nullptr && t_RunThread->IsForcedOut())
        return;
    // A start on another thread is finished or not begun while a forced end runs: its flags and
    // its controller are never the ones this end clears and stops. The run's own controller
    // ending its run takes no turn (a start waiting for it to stop holds the turn).
    std::unique_lock<std::recursive_mutex> turn(m_StartEndLock, std::defer_lock);
    if (t_RunThread == nullptr || t_RunThread->run != this)
        turn.lock();
    // The chain lock is not held here: this waits for the run's threads, and they may need it.
    m_WakeEvent.Set();
    m_ClosingEvent.Reset();
    m_StopEvent.Set();
    {
        std::lock_guard<std::mutex> lock(m_SlotLock);
        if (m_Slots[kSlotErrorPipe].stop)
            m_Slots[kSlotErrorPipe].stop->Set();
    }
    // The chain is closed (or never opened): what the protocols wrote up to here is the run's,
    // and goes into the error log file before it closes, whether the pipe's reader came round
    // to it or not.
    DrainErrorPipe();
    m_Command->CloseErrorLog();
    try {
        m_Command->CancelProtocol();
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
    StopSideThreads();
    {
        std::lock_guard<std::recursive_mutex> lock(m_RunFlagsLock);
        StoreRunFlags(0);
        ++m_ForcedEnds;
        // The run's copy: the node's settings may be edited meanwhile on the document's thread.
        m_Command->TransferFlags().store(m_RunSettings.stored.InitialTransferFlags);
    }
    if (m_RacePoint)
        m_RacePoint(RacePoint::ForcedEndClearedRun);
    bool onController = false;
    {
        std::lock_guard<std::mutex> lock(m_SlotLock);
        onController = m_Slots[kSlotController].thread && m_Slots[kSlotController].thread->IsCallingThread();
    }
    if (!onController)
        StopSlots({kSlotController}, std::max<uint32_t>(1000, m_Command->GetCloseTimeout(2)));
    // The controller ends the run itself in its final step, so that the run is idle only once
    // it no longer touches the run state.
    if (!onController) {
        EndErrorPipe();
        SetRunActive(false);
    }
    m_Command->CommandNode().SetState(kRunDisplayIdle);
    UpdateDisplayState();
}

// ---- Cancel ------------------------------------------------------------------------------------

bool CCommandRun::Cancel(const platform::Event* hEvent) {
    IRunCommand& command = *m_Command;
    if (!command.CommandNode().IsAccessible())
        return false;
    // Taken before the stop is signalled: the controller answers the stop by ending the run, and
    // a run it ended meanwhile was still a running run that this cancel stopped.
    const bool result = IsRunning();
    // The cancel of a running run is the user's (CancelRun below says so too), and a side that
    // sees the stop must know that at once: what it had not finished is dropped, never kept for
    // a requeue.
    if (hEvent != nullptr || result)
        m_UserCancelEvent.Set();
    m_RestartsInARow.store(0);
    m_ClosingEvent.Set();
    m_StopEvent.Set();
    if (CommandFileState* files = command.PeekFileState())  // without it, no search to stop
        files->searchCancelEvent.Set();
    INodeRunServices& services = GetNodeRunServices();
    if (services.IsCancelRequested()) {
        if (hEvent != nullptr)
            hEvent->Set();
        return false;
    }
    std::string text = command.CommandNode().GetName();
    if (CCellNodeBase* parent = command.CommandNode().GetParent())
        text = parent->GetName() + " - " + command.CommandNode().GetName();
    services.PostCancelDialogAction(kCancelActionShowText, 0, nullptr, text);
    try {
        CancelRun(true);
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
    return result;
}

bool CCommandRun::CancelRun(bool bUser) {
    IRunCommand& command = *m_Command;
    command.TransferFlags().store(command.GetInitialTransferFlags());
    if (command.GetChainCount() == 0 || command.GetFirstProtocol() == nullptr)
        return false;
    const CommandActivity& activity = command.Activity();
    const bool idle = activity.Pair(CommandActivityKind::SendSide).idle.IsSet() &&
                      activity.Pair(CommandActivityKind::ReadSide).idle.IsSet() &&
                      activity.Pair(CommandActivityKind::Run).idle.IsSet();
    if (!idle) {
        try {
            if (m_DisplayState.load() != kRunDisplayAttention)
                SetRunDisplayState(kRunDisplayAttention);
            // The stop is made known before the protocol's call returns: a side that ends on the
            // cancel keeps what it had not finished only when it sees the stop.
            if (bUser)
                m_UserCancelEvent.Set();
            m_StopEvent.Set();
            command.CancelProtocol();
            m_ReadDoneEvent.Set();
            m_WriteDoneEvent.Set();
        } catch (const PluginCallAbandoned&) {
            throw;
        } catch (...) {
        }
        m_WakeEvent.Set();
        SetStatusTextId(kStatusCancel);
        m_TransferTotal.store(0);
        if (theGlobal.GetSlowStartup() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(theGlobal.GetSlowStartupDelay()));
    }
    command.TransferFlags().store(command.GetInitialTransferFlags());
    return true;
}

// ---- Waits -------------------------------------------------------------------------------------

int CCommandRun::WaitForIdle(const platform::Event* hCancel, int timeoutMs) {
    const CommandActivity& activity = m_Command->Activity();
    const std::vector<const platform::Event*> idle = {&activity.Pair(CommandActivityKind::SendSide).idle,
                                                      &activity.Pair(CommandActivityKind::ReadSide).idle,
                                                      &activity.Pair(CommandActivityKind::Run).idle};
    int elapsed = 0;
    do {
        const uint32_t wait = static_cast<uint32_t>(std::clamp(timeoutMs, 0, 100));
        if (platform::WaitAll(idle, platform::Deadline::AfterMs(wait)) == platform::kWaitObject0) {
            ClearRunFlagBits(kRunWriteCancelled | kRunReadCancelled | kRunInProgressBits);
            return 0;
        }
        if (hCancel != nullptr && hCancel->IsSet())
            return -1;
        elapsed += 100;
    } while (elapsed < timeoutMs);
    return 1;
}

bool CCommandRun::WaitForFileSearch() {
    IRunCommand& command = *m_Command;
    const bool searched = command.FileState().searchRequestedEvent.IsSet();
    int pass = 0;
    while (command.FileState().searchActiveEvent.IsSet()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (pass % 20 == 10)
            UpdateDisplayState();
        PollFileSearchTasks();
        ++pass;
    }
    return searched;
}

// ---- Side ends, notifications -------------------------------------------------------------------

void CCommandRun::KeepUnfinished(bool readSide, const std::string& cutShortFile) {
    // The side of the run's transfer, stopped before its list was done, keeps what is left for
    // a requeued start.
    // A side that ends on its own leaves them alone: the request that pre-empted the run may be
    // for this same command, and its run ends before the requeued one takes them.
    const uint32_t direction = readSide ? kTransferReceive : kTransferSend;
    if ((RunSettings().stored.InitialTransferFlags & direction) == 0 || !m_StopEvent.IsSet())
        return;
    if (m_UserCancelEvent.IsSet()) {
        std::lock_guard<std::mutex> lock(m_UnfinishedLock);
        m_Unfinished.clear();  // the user stopped it: nothing is taken up again
        m_ResumeTold.clear();
        m_UnnamedResumeOwed = false;
        return;
    }
    std::vector<std::string> left;
    if (!cutShortFile.empty())
        left.push_back(cutShortFile);
    for (std::string& name : readSide ? m_Command->GetReceiveNamesCopy() : m_Command->GetSendListCopy())
        left.push_back(std::move(name));
    // Added to what an earlier stopped run left and nobody took yet: a request that went first
    // may itself be stopped before its run is done.
    std::lock_guard<std::mutex> lock(m_UnfinishedLock);
    if (!m_StartedWithNames.load())
        m_UnnamedResumeOwed = true;
    for (std::string& name : left)
        if (std::find(m_Unfinished.begin(), m_Unfinished.end(), name) == m_Unfinished.end())
            m_Unfinished.push_back(std::move(name));
}

bool CCommandRun::TakeResumeNotice(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_UnfinishedLock);
    return m_ResumeTold.insert(name).second;
}

void CCommandRun::FileUnderWay(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_UnfinishedLock);
    m_ResumeTold.erase(name);
}

void CCommandRun::SetSideFile(bool readSide, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_SideFileLock);
    m_SideFile[readSide ? 1 : 0] = name;
}

std::string CCommandRun::DescribeGivenUpCall() {
    const std::shared_ptr<CProtocolInstance> first = m_Command->GetFirstProtocolShared();
    const int64_t seconds = first != nullptr ? first->SecondsInTransferCall() : -1;
    if (seconds < 0)
        return std::string();
    std::string file;
    {
        std::lock_guard<std::mutex> lock(m_SideFileLock);
        file = m_GivenUpFile;
    }
    return "A protocol call of an earlier run" + (file.empty() ? std::string() : " with the file " + file) +
           " has not returned for " + std::to_string(seconds) + " s";
}

std::vector<std::string> CCommandRun::WaitingFiles() const {
    std::vector<std::string> names = m_Command->GetSendListCopy();
    for (std::string& name : m_Command->GetReceiveNamesCopy())
        names.push_back(std::move(name));
    return names;
}

void CCommandRun::ReplaceChainOfGivenUpCall() {
    const std::string stuck = DescribeGivenUpCall();
    if (stuck.empty() || m_Command->GetChainCount() != 1)
        return;  // a longer chain stays whole: its successors may hold the stuck call
    LogLine(Prefix() + stuck + ": it is left to return, and this run uses a fresh instance of the protocol");
    m_Command->DestroyProtocolChain();
}

void CCommandRun::LogFileNotSent(const std::string& name, const std::string& why) const {
    LogLine(Prefix() + "The file " + name + " was not sent: " + why);
}

void CCommandRun::LogFilesNotTransferred(const std::string& why) {
    for (const std::string& name : m_Command->GetSendListCopy())
        LogFileNotSent(name, why);
    for (const std::string& name : m_Command->GetReceiveNamesCopy())
        LogLine(Prefix() + "The file " + name + " was not received: " + why);
}

int CCommandRun::FinishTransferSide(bool readSide, const std::string& cutShortFile) {
    KeepUnfinished(readSide, cutShortFile);
    if (readSide) {
        m_Command->ClearReceiveQueue();
        m_ReadDoneEvent.Set();
    } else {
        m_Command->ClearSendList();
        m_WriteDoneEvent.Set();
    }
    return 0;
}

int CCommandRun::NotifyMachineText(int code, const std::string& text, bool isError) {
    std::lock_guard<std::recursive_mutex> lock(m_NotificationLock);
    if ((GetTransferFlags() & kTransferTriggered) != 0)
        return 0;
    try {
        if (IRunMachineProcessor* processor = GetMachine())
            return processor->QueueMessageCommand(&m_Command->CommandNode(), code, text, isError);
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
    return 0;
}

int CCommandRun::ProcessRemoteCommands(const unsigned char* data, uint32_t length, int param) {
    try {
        if (IRunMachineProcessor* processor = GetMachine())
            return processor->ProcessRemoteCommands(&m_Command->CommandNode(), data, length, param);
    } catch (const PluginCallAbandoned&) {
        throw;
    } catch (...) {
    }
    return 0;
}

void CCommandRun::RestartCommand() {
    IRunMachineProcessor* machine = GetMachine();
    if (machine == nullptr)
        return;
    if (const uint32_t before = m_RestartsInARow.fetch_add(1); before >= kMostRestartsInARow) {
        if (before == kMostRestartsInARow)
            LogLine(Prefix() + "The protocol asked for a restart " + std::to_string(kMostRestartsInARow) +
                    " times in a row with no file transferred: the command is not restarted again until a file is "
                    "transferred or the user cancels it");
        return;
    }
    // With MultipleTasks the machine has requeued and stopped every busy command itself.
    if (machine->RestartCommand(&m_Command->CommandNode()))
        return;
    CancelRun(false);
}

void CCommandRun::NotifyQueueChanged() {
    if (INodeDocument* doc = m_Command->CommandNode().GetDocument())
        doc->PostHint(std::make_unique<CCellHint>(&m_Command->CommandNode(), HINT_COMMAND_QUEUE_CHANGED, 0), false);
}
