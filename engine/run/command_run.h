#pragma once
// CCommandRun: the run engine of one command (a protocol header node). A run is four worker
// threads of the command: the controller (waits for an earlier run, opens the protocol chain,
// lets both sides work, closes the chain), the error-pipe reader, the read side (receive loop)
// and the write side (send loop). This object holds everything a run shares: the transfer and
// run-result flags under the run-flags lock, the run's events, the thread slots, the send list,
// the receive-name queue and the run-parameter list with their locks, and the transfer display.
//
// Ownership: the command holds its CCommandRun through a shared_ptr and every run thread holds
// one too, so the run state outlives an abandoned thread. A thread reaches the command only
// through a lease (CommandLease) and works on shared state only while it is present (its
// control's presence lock). Both are given up around every plug-in call (the thread's plug-in
// call fence), so a thread stuck inside a plug-in holds nothing: a forced end marks it abandoned
// and the command's destructor detaches the run without waiting for it. When the call returns,
// the thread finds itself abandoned (or the run detached) and unwinds without touching anything
// shared (PluginCallAbandoned). A cooperative stop (the thread's own stop event) is not an
// abandonment: the sides still run their closing sequence.
//
// Threads: Cancel, CancelRun, IsRunning and WaitForIdle may be called from any thread while the
// run's threads work; they take no lock but the flags lock and never wait for a thread. The
// start and the forced end (StartRunWithFiles, TerminateRun) run on the GUI, task or dispatcher
// threads, or on the controller itself as part of its close.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/plugin/error_pipe.h"
#include "engine/plugin/plugin_call_fence.h"
#include "engine/run/lazy_command_run.h"
#include "engine/run/run_command.h"
#include "engine/run/run_machine_processor.h"
#include "foundation/thread_utils.h"
#include "foundation/transfer_ring_buffer.h"
#include "foundation/user_interface.h"
#include "platform/event.h"
#include "vexa/plugin.h"

class CCellNodeBase;
class CReceivedFile;

// ---- Transfer flags (m_TransferFlags) ------------------------------------------------------------
inline constexpr uint32_t kTransferWriteServing = 0x4;  // the write side sends what the protocol asks
inline constexpr uint32_t kTransferReadServing = 0x8;   // the read side takes what the machine sends
inline constexpr uint32_t kTransferTriggered = 0x10;    // queued by a message-triggered command
inline constexpr uint32_t kTransferExternal = 0x20;     // queued by a remote command or a pipe request

// ---- Run-result flags (m_RunFlags) ---------------------------------------------------------------
inline constexpr uint32_t kRunReadInProgress = 0x1;
inline constexpr uint32_t kRunWriteInProgress = 0x2;
inline constexpr uint32_t kRunReadCancelled = 0x4;
inline constexpr uint32_t kRunReadClosed = 0x8;
inline constexpr uint32_t kRunReadThreadComplete = 0x10;
inline constexpr uint32_t kRunReadFinalized = 0x20;
inline constexpr uint32_t kRunWriteCancelled = 0x40;
inline constexpr uint32_t kRunWriteClosed = 0x80;
inline constexpr uint32_t kRunWriteThreadComplete = 0x100;
inline constexpr uint32_t kRunWriteFinalized = 0x200;
inline constexpr uint32_t kRunInProgress = 0x400;
inline constexpr uint32_t kRunInProgressBits = 0x403;
inline constexpr uint32_t kRunResultBits = 0x3FF;
// A side saw the connection closed or the protocol finalised: the controller does not close.
inline constexpr uint32_t kRunChainEndedBits = 0x8 | 0x20 | 0x80 | 0x200;

// ---- Display states posted with hint 5 -----------------------------------------------------------
inline constexpr int kRunDisplayIdle = 0;
inline constexpr int kRunDisplaySending = 5;
inline constexpr int kRunDisplayRunning = 6;
inline constexpr int kRunDisplayReceiving = 7;
inline constexpr int kRunDisplayAttention = 8;

// Status text ids of the transfer display.
inline constexpr uint32_t kStatusStarting = 355;
inline constexpr uint32_t kStatusActive = 356;
inline constexpr uint32_t kStatusDone = 357;
inline constexpr uint32_t kStatusCancel = 358;

// Receive results passed to the machine.
inline constexpr int kReceiveConfirmed = 5000;
inline constexpr int kReceiveFailed = 5001;
inline constexpr int kReceiveCommandNotFound = 5002;

// Stack reservation of each run thread.
inline constexpr size_t kRunThreadStackSize = 131072;

// Result of ControllerThread for a run that did not start.
inline constexpr int kControllerNotStarted = -1;

// Flags1 option bits of a command.
// PathOptions bit: received data is appended to an existing file.
inline constexpr uint32_t kPathOptionAppend = 0x1;

// The box shown the first time in a run of the program that a run's threads cannot be made,
// for the system's error number.
MessageBoxRequest ProtocolThreadFailureBox(int error);

class CCommandRun : public std::enable_shared_from_this<CCommandRun> {
public:
    enum ThreadSlot { kSlotController = 0, kSlotRead = 1, kSlotWrite = 2, kSlotErrorPipe = 3, kSlotCount = 4 };
    // String-table id of the line both sides log when a file does not open.
    static constexpr uint32_t kStrUnableToOpenFile = 20118;

    explicit CCommandRun(IRunCommand* command);
    ~CCommandRun();
    CCommandRun(const CCommandRun&) = delete;
    CCommandRun& operator=(const CCommandRun&) = delete;

    // The command is going away: stops every thread (abandoning stuck ones), then waits until no
    // thread holds the command. Afterwards no thread of this run touches the command.
    void DetachCommand();

    // The run of the calling thread (null on threads that are neither run threads nor starting
    // a run past its settings copy).
    static const CCommandRun* CurrentRun();
    // The command's settings as the current run started with them (engine/run/command_settings.h);
    // on a run thread, as that thread's run started with them.
    const CommandRunSettings& RunSettings() const;

    // ---- Run control ---------------------------------------------------------------------------------
    bool StartRunWithFiles(const std::vector<std::string>* files);
    // Creates the four threads suspended and starts the controller and the error-pipe reader.
    bool StartRunThreads();
    // The cancel request of the document's cancel task.
    bool Cancel(const platform::Event* hEvent);
    bool CancelRun(bool bUser);
    // The forced end: whatever state the run is in, it is idle afterwards.
    void TerminateRun();
    // Points where a test holds a thread to make a race between a start and a forced end
    // certain. Nothing is set outside tests; set only while no start or end runs.
    enum class RacePoint { ForcedEndClearedRun, StartWaitsForForcedEnd };
    void SetRacePointForTesting(std::function<void(RacePoint)> hook) { m_RacePoint = std::move(hook); }
    // Sees each pause the write side makes after an answer that changed nothing (its length in ms).
    void SetUnchangedAnswerPauseObserverForTesting(std::function<void(uint32_t)> observer) {
        m_UnchangedPauseObserver = std::move(observer);
    }
    // A serving write side offers the protocol an empty PROTMSG_WRITE; an answer that leaves it
    // unchanged is followed by a pause, doubling from the first to the longest, so that a protocol
    // with nothing to say is not asked again at once, over and over.
    // A call inside the protocol this long while a file is being sent is named in the log, once
    // per file, so a stuck call is seen without a cancel.
    static constexpr uint32_t kLongCallSeconds = 60;
    void SetLongCallSecondsForTesting(uint32_t seconds) { m_LongCallSeconds.store(seconds); }
    static constexpr uint32_t kUnchangedAnswerFirstPauseMs = 10;
    static constexpr uint32_t kUnchangedAnswerLongestPauseMs = 250;

    void StopSideThreads();
    // Waits for the read and write threads to end (asking the protocol to cancel meanwhile),
    // within the sides' close time-out; a thread that does not end is given up.
    void StopTransferSides();
    // Closes the error pipe the run made at its start, once its reader has stopped: the
    // protocols are told it is gone, what they wrote goes to the log, and the pipe closes unless
    // a newer run of the command took it over meanwhile.
    void EndErrorPipe();
    // Stops the four threads of the slots (a previous run) within the close time-outs.
    void StopRunThreads();
    void AddFilesToRun(const std::vector<std::string>* files);
    // 0 idle, 1 still busy after timeoutMs, -1 when hCancel is set.
    int WaitForIdle(const platform::Event* hCancel, int timeoutMs);
    bool WaitForFileSearch();
    // TestRunFlags: one of the in-progress bits is set.
    bool IsRunning() const;
    // Runs apply (a settings edit) unless a run is in progress, in one step with the test; false
    // when refused.
    bool ApplyWhileIdle(const std::function<void()>& apply);
    // Brings the run idle event in line with the run busy event.
    void SyncRunIdleWithBusy();

    // ---- Flags ---------------------------------------------------------------------------------------
    uint32_t GetRunFlags() const;
    void SetRunFlagBits(uint32_t bits);
    void ClearRunFlagBits(uint32_t bits);
    uint32_t GetTransferFlags() const;
    void SetTransferFlagBits(uint32_t bits);
    void ClearTransferFlagBits(uint32_t bits);

    void SetRunActive(bool active);
    void UpdateDisplayState();
    void SetRunDisplayState(int state);
    void SetStatusTextId(uint32_t id);
    void LoadMachineDelay();
    void SetDelay(uint32_t ms) { m_Delay.store(ms); }
    uint32_t GetDelay() const { return m_Delay.load(); }

    // ---- Transfer display ----------------------------------------------------------------------------
    void OnReceiveMessage(const ProtocolMessage* message);
    void OnTransferMessage(const ProtocolMessage* message);
    void NotifyFileDone(int code);
    std::string GetTransferName() const;
    uint32_t GetTransferTotal() const { return m_TransferTotal.load(); }

    // ---- Machine notifications ------------------------------------------------------------------------
    int NotifyMachineText(int code, const std::string& text, bool isError);
    int NotifyMachine(int code, bool isError) { return NotifyMachineText(code, std::string(), isError); }
    int NotifyMachineMessage(int code, const std::string& text) { return NotifyMachineText(code, text, false); }
    // Restarts the command for a machine message (or a command block it did not know); refused,
    // and said once in the log, after kMostRestartsInARow restarts with no file transferred
    // between them (a protocol that sends a message at every open would restart for ever).
    void RestartCommand();
    static constexpr uint32_t kMostRestartsInARow = 3;
    // A file went whole: restarts are counted from none again.
    void FileTransferred() { m_RestartsInARow.store(0); }
    // The machine's remote-command processor for a command block: 0 when it found nothing to do.
    int ProcessRemoteCommands(const unsigned char* data, uint32_t length, int param);
    // Posts hint 15: the machine's queue is examined again.
    void NotifyQueueChanged();

    // Ends one side: empties its list and sets its done event. A side ended by a stop keeps
    // what it had not finished (cutShortFile first, then its list) for TakeUnfinishedFiles.
    int FinishTransferSide(bool readSide, const std::string& cutShortFile = std::string());
    // The files (or names) the last stopped side had not finished; empty afterwards. owed (when
    // given) tells whether a stopped run is owed a resume at all: it had files left, or it was
    // started without names (its sides take what the schedule or the machine gives them).
    std::vector<std::string> TakeUnfinishedFiles(bool* owed = nullptr);
    // True when the resume of name is still to be logged: once for each stop that kept it, so a
    // file that waits through several requests that go first is told as resumed once.
    bool TakeResumeNotice(const std::string& name);
    // The file of name is under way again: a later stop that keeps it is told anew.
    void FileUnderWay(const std::string& name);
    // Keeps what a side of the run's direction had not finished when the run was stopped
    // (cutShortFile first, then its list), unless the user stopped it.
    void KeepUnfinished(bool readSide, const std::string& cutShortFile);
    // The file a side is sending or receiving now (empty between files): what a call given up
    // inside the protocol is named with.
    void SetSideFile(bool readSide, const std::string& name);
    // One line naming each file of the send list and the receive queue, which the run ends without.
    void LogFilesNotTransferred(const std::string& why);
    // The line naming a file that did not reach the machine, and why.
    void LogFileNotSent(const std::string& name, const std::string& why) const;

    // ---- Events (manual reset, one set per command, reused by every run) -------------------------------
    // The stop, closing and wake events are the command's own (shared handles).
    platform::Event m_UserCancelEvent;
    platform::Event m_ReadDoneEvent;
    platform::Event m_WriteDoneEvent;
    platform::Event m_StopEvent;
    platform::Event m_ClosingEvent;
    platform::Event m_WakeEvent;

    // Run threads that did not end when stopped and were left to finish on their own.
    std::atomic<uint32_t> m_AbandonedThreads{0};
    std::atomic<uint32_t> m_BytesSent{0};
    std::atomic<uint32_t> m_BytesReceived{0};

    // Pause of the "slow network" retry of a received file (ms).
    uint32_t m_NetworkRetryPauseMs = 1500;

    // What a run thread shares with whoever stops it. The thread holds presence while it works on
    // shared state and gives it up around plug-in calls; the stopper marks the thread abandoned
    // while holding presence, so the thread can never be half-way through a step when it is let go.
    struct ThreadControl {
        std::mutex lock;
        std::condition_variable left;  // the thread gave up presence
        bool present = false;          // under lock
        std::atomic<bool> abandoned{false};

        // The thread takes presence back; false when it was abandoned meanwhile (it must leave).
        bool Enter();
        void Leave();
    };

    // The state of one run thread: its slot, its own stop event and its control.
    struct ThreadContext {
        ThreadSlot slot = kSlotController;
        const CCommandRun* run = nullptr;
        // Set for every stop, cooperative or forced: the thread's loops end.
        platform::Event ownStop;
        std::shared_ptr<ThreadControl> control;
        // The settings its run started with: a later start rewrites the run's own while a thread of
        // a run ended by force may still be on its way out.
        std::shared_ptr<const CommandRunSettings> settings;
        // True once the thread was abandoned by a forced end: it leaves without touching shared state.
        bool IsForcedOut() const { return control != nullptr && control->abandoned.load(); }
    };

    // A thread's hold on the command: null once the run is detached from its command.
    class CommandLease {
    public:
        explicit CommandLease(const CCommandRun& run);
        explicit operator bool() const { return m_Command != nullptr; }
        IRunCommand* operator->() const { return m_Command; }
        IRunCommand& operator*() const { return *m_Command; }
        // Given up around a plug-in call; taken again afterwards.
        void Release() { m_Lock.unlock(); }
        void Reacquire() { m_Lock.lock(); }

    private:
        std::shared_lock<std::shared_mutex> m_Lock;
        IRunCommand* m_Command = nullptr;
    };

    // Run threads abandoned by a forced end, counted in the process (a leak we accept and trace).
    static uint32_t AbandonedThreadsInProcess();

    // The command (callers hold a lease or run on a thread that owns the command).
    IRunCommand& Command() const { return *m_Command; }
    // The machine above, as far as the run reports to it; null for none.
    IRunMachineProcessor* GetMachine() const { return m_Command->GetRunMachine(); }
    void LogLine(const std::string& text) const;
    void LogString(uint32_t id) const;
    void LogString(uint32_t id, std::initializer_list<std::string_view> args) const;
    std::string Prefix() const;
    // Logs what the command's protocols wrote to the error pipe so far: a run's end and a side's
    // failure call it, so that a protocol's own words come before the run's account of the failure.
    void DrainErrorPipe();
    // One log line for an error result of a protocol call: the result, its text and what failed.
    void LogProtocolError(int result, const std::string& what);
    // The pause after the count-th answer in a row that changed nothing (ends early on a stop);
    // the first time the pause is the longest, the log names the protocol.
    void PauseAfterUnchangedAnswer(uint32_t count, const ThreadContext& context);

private:
    struct Slot {
        WorkerThreadHandle thread;
        // The stop event of the slot's newest thread; none before its first thread (most commands
        // never run in a session).
        std::optional<platform::Event> stop;
        std::atomic<bool> running{false};
        std::shared_ptr<ThreadControl> control;
    };
    class ThreadFence;
    // Marks a thread that did not end abandoned, waiting a little for it to give up presence.
    // Outside the caller's fence: touches nothing of the command.
    static void MarkAbandoned(ThreadControl& control, const std::string& commandName);

    int ControllerThread(const ThreadContext& context);
    int ErrorPipeThread(const ThreadContext& context);
    int ReadThread(const ThreadContext& context);
    int WriteThread(const ThreadContext& context);
    int ControllerSteps(const ThreadContext& context);
    void EndRunWithoutTransfer(uint32_t stringId);
    // A run stopped before its sides began: its files are named when the user cancelled it, else
    // kept for its requeued start.
    void EndCancelledOpen();
    // Names the write side's file once its call has been inside the protocol for the long-call
    // time (told: the file named already).
    void ReportLongWrite(std::string& told);
    // A forced end happened after the start that read endsBefore.
    bool EndedSince(uint64_t endsBefore) const;
    // Asks the user outside the start's turn; true when answered or when a forced end came meanwhile.
    bool AskUser(std::unique_lock<std::recursive_mutex>& turn, uint64_t endsBefore, const std::function<bool()>& ask);
    bool WaitForEarlierRun(const ThreadContext& context);
    // Waits while a call of an earlier run, given up, is still inside the first protocol; false
    // when the run is stopped meanwhile.
    bool WaitForGivenUpCall(const ThreadContext& context);
    // The start of a run while a call an earlier run gave up is still inside the first protocol:
    // a chain of that one protocol is replaced by fresh instances (the stuck one is left to
    // return); a longer chain is kept, and the controller waits for the call.
    void ReplaceChainOfGivenUpCall();
    // What the log says of a given-up call still inside the first protocol: its file and how long
    // it has been inside; empty when no such call is inside.
    std::string DescribeGivenUpCall();
    // The files of the send list and the receive queue, each named in the log while the run waits.
    std::vector<std::string> WaitingFiles() const;
    void StopSlots(std::initializer_list<ThreadSlot> slots, uint32_t timeoutMs);
    void ResumeSlot(ThreadSlot slot);
    bool SlotExists(ThreadSlot slot);
    void ClearInProgress();
    bool CreateRunThread(ThreadSlot slot, const char* name, const std::shared_ptr<const CommandRunSettings>& settings);
    int SendLoop(const ThreadContext& context);
    int ReceiveLoop(const ThreadContext& context);
    bool QueriesServerFileName();
    // The path an announced (or empty) name is written to; empty when the name is refused or no
    // file can be written. requestedByUs: the name is one this side asked for.
    std::string ResolveReceiveFileName(const std::string& announced, bool requestedByUs);
    bool CreateReceiveFile(CReceivedFile& file, const std::string& path, bool retryNetwork, int position);
    // Copies the file at path into the backup folder, keeping at most BackupNum numbered backups.
    // False only when a backup was due and could not be made (the reason logged): the file must
    // then stay as it is.
    bool BackupExistingFile(const std::string& path);
    std::vector<CProtocolInstance*> ChainInOrder();
    void ClosePortOfChain();

    // Sets m_RunFlags (under m_RunFlagsLock) and keeps the command's running mark with it.
    void StoreRunFlags(uint32_t flags);

    IRunCommand* m_Command;
    mutable std::shared_mutex m_CommandLock;  // leases shared, DetachCommand exclusive
    std::atomic<bool> m_Detached{false};

    // Written by StartRunWithFiles before the run's threads exist; read by them only.
    CommandRunSettings m_RunSettings;
    uint32_t m_RunFlags = 0;
    uint64_t m_ForcedEnds = 0;  // under m_RunFlagsLock: forced ends so far
    mutable std::recursive_mutex m_RunFlagsLock;
    // Serialises a start and a forced end of this run (taken by neither while the user is asked,
    // nor by the run's own threads).
    std::recursive_mutex m_StartEndLock;
    std::function<void(RacePoint)> m_RacePoint;              // tests only
    std::function<void(uint32_t)> m_UnchangedPauseObserver;  // tests only
    std::atomic<uint32_t> m_Delay{0};
    std::atomic<uint32_t> m_RestartsInARow{0};
    std::atomic<uint32_t> m_LongCallSeconds{kLongCallSeconds};
    std::atomic<int> m_RunActive{0};
    // The machine's running-task count holds this run (from the thread start to the run's end).
    std::atomic<bool> m_TaskCounted{false};
    std::atomic<int> m_DisplayState{0};

    mutable std::mutex m_DisplayLock;
    std::string m_TransferName;
    std::atomic<uint32_t> m_TransferTotal{0};
    uint64_t m_LastDisplayUpdate = 0;  // under m_DisplayLock

    std::mutex m_UnfinishedLock;
    std::vector<std::string> m_Unfinished;  // under m_UnfinishedLock
    std::set<std::string> m_ResumeTold;     // under m_UnfinishedLock: resumed, not yet under way
    bool m_UnnamedResumeOwed = false;       // under m_UnfinishedLock: a run without names was stopped
    // The current run was started with names to send or receive (written by its start).
    std::atomic<bool> m_StartedWithNames{false};
    mutable std::mutex m_SideFileLock;
    std::string m_SideFile[2];   // under m_SideFileLock: [0] the write side's, [1] the read side's
    std::string m_GivenUpFile;   // under m_SideFileLock: the file of the side last given up
    bool m_GivenUpRead = false;  // under m_SideFileLock: that side was the read side
    // This run's claim on the command's error pipe (0: none); see EndErrorPipe.
    std::atomic<uint64_t> m_ErrorPipeOwner{0};

    Slot m_Slots[kSlotCount];
    std::mutex m_SlotLock;  // the slot handles; never held while waiting for a thread
    std::recursive_mutex m_NotificationLock;

    friend class CSendLoop;
    friend class CReceiveLoop;
};

// ---- Free helpers shared by the sides ----------------------------------------------------------------

// Finds the marker 0x01 among the first length bytes: 0 none, -1 'a' (append), else the offset
// after 'r'. The marker byte becomes NUL and length the name's length.
int ParseReceiveNameMarker(char* data, uint32_t* length);
// Deletes path when it is an existing empty file.
void DeleteFileIfEmpty(const std::string& path);
// The length a plug-in returned, bounded by the message's capacity.
inline uint32_t ClampedDataLength(const ProtocolMessage* message) {
    return message->DataLength > PROTOCOL_MESSAGE_DATA_SIZE ? PROTOCOL_MESSAGE_DATA_SIZE : message->DataLength;
}
// The text in Data up to the first NUL, never beyond the clamped length.
std::string MessageText(const ProtocolMessage* message);
// Fills Data with text (at most 2048 bytes, no terminator counted).
void SetMessageText(ProtocolMessage* message, const std::string& text);
