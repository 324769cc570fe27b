#pragma once
// CMachineNode: one CNC machine in the cell tree (node type 4). Its children are the machine's
// commands (type 7), at most one schedule that counts (type 5), folders, files, live and zip
// folders. It holds the settings its protocols and the remote-command processor read, the two
// message maps of message-triggered commands, the command queue with the running-task count,
// the machine log and the bridge mailbox, and the walks that act on all of its commands.
//
// Threads: settings and children are edited on the user-interface thread while nothing runs.
// The running-task count and the queue are guarded by the re-entrant queue lock and change from
// run threads too; LogMessage may be called from any thread; the walks run on the document's
// task threads. State changes reach the views only as queued hints.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "celltree/cell_group_node.h"
#include "celltree/file_queue_target.h"
#include "celltree/node_menu_ids.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/machine/bridge_mailbox.h"
#include "engine/machine/command_queue.h"
#include "engine/machine/machine_log.h"
#include "engine/machine/machine_settings.h"
#include "engine/run/run_machine_processor.h"

// Display states a machine shows besides the ones of its commands.
inline constexpr int kMachineStateGreen = 1;
inline constexpr int kMachineStateRed = 2;
inline constexpr int kMachineStateYellow = 3;
inline constexpr int kMachineStateSeveralRunning = 9;

// Task menu command ids: start and cancel of task number i, cancel of the whole machine, and the
// drop menu's own "Cancel " (closes the menu).
inline constexpr uint32_t kTaskStartBase = cell_doc_commands::kTaskFirst;
inline constexpr uint32_t kTaskCancelBase = cell_doc_commands::kTaskCancelFirst;
inline constexpr uint32_t kTaskCancelMachine = cell_doc_commands::kTaskCancelGroup;
inline constexpr uint32_t kTaskCancelMachineAlt = cell_doc_commands::kCancelAll;
inline constexpr uint32_t kTaskDismissMenu = cell_doc_commands::kTaskDismiss;
inline constexpr uint32_t kTaskCountLimit = cell_doc_commands::kTaskCountLimit;

// Message id -> text; iterates in ascending (unsigned) id order, as the record stores it.
using CMachineMessageMap = std::map<uint32_t, std::string>;

// How the remote-command processor waits for the commands it stopped: one pause of the given
// length (the program sleeps; tests count the pauses instead).
using MachinePause = std::function<void(uint32_t milliseconds)>;

class CMachineNode : public CCellGroupNode,
                     public MachineSettings,
                     public IScheduleMachine,
                     public IFileQueueTarget,
                     public IRunMachineProcessor {
public:
    static constexpr uint32_t kMachineRecordVersion = 14;

    CMachineNode();
    ~CMachineNode() override;

    // ---- Node interface -----------------------------------------------------------------------
    std::string_view GetArchiveClassName() const override { return "CMachineNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_MACHINE; }
    bool CanAcceptChild(int nType) const override;
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;
    int Startup() override;
    bool Cancel(platform::Event* hCancel) override;
    int PollTasks(platform::Event* hCancel) override;
    bool HasActiveTasks() const override;
    int CountActiveTasks() const override;
    void ForceTerminate(bool bLog) override;
    // number is cancelOnly for a machine: nonzero gives start entries and one "Cancel " (11202).
    bool BuildTaskMenu(CCellMenu* menu, int number) override;
    void OnTaskCommand(uint32_t nID, CellFileList* pFiles, CCellNodeBase** ppTarget) override;
    bool IsRunning() const override { return GetRunningTaskCount() > 0; }
    void Stop(bool bUser) override;
    // Time-stamps the text, writes it to the machine log and keeps it for the information tab.
    int LogMessage(std::string_view text, int severity) override;

    // ---- Operations added by machines ---------------------------------------------------------
    bool IsCommandActive(const CCellNodeBase* command) const;
    bool IsOtherCommandBusy(const CCellNodeBase* except);
    void RefreshCommandStates(bool force);

    // ---- Record and identity ------------------------------------------------------------------
    static uint32_t GetArchiveVersion() { return kMachineRecordVersion; }
    const std::string& GetMachineGuid() const { return m_Guid; }
    void SetMachineGuid(const std::string& guid) { m_Guid = guid; }

    // ---- Running-task count and display state ---------------------------------------------------
    int GetRunningTaskCount() const;
    void IncrementRunningTasks() override;
    void DecrementRunningTasks() override;
    void ResetRunningTasks();
    // Sets the state from the count (the highest command state below 2, else 9) and queues its hint.
    void RefreshMachineState(int count);
    void RefreshMachineState() { RefreshMachineState(GetRunningTaskCount()); }
    // Called by the tree view when it shows a command's state.
    void UpdateStateFromCommand(uint32_t icon, int childState);
    int GetHighestCommandState() const;
    // Calls visit with the first schedule child (node type 5) while run threads may look at the
    // child list: the list does not change meanwhile. False without a schedule child.
    bool VisitScheduleChild(const std::function<bool(CCellNodeBase*)>& visit) const;

    // ---- Schedule -----------------------------------------------------------------------------
    CCellNodeBase* GetScheduleNode() const;
    bool HasScheduleNode() const { return GetScheduleNode() != nullptr; }
    void ClearScheduleRunning();
    // Run Schedule: starts the task the schedule's next pending file names (any number of tasks).
    void RunSchedule();
    // Pushes the command the schedule's next file names to the front of the queue; stops the
    // schedule when it names none or no task has that name.
    void QueueScheduledCommand() override;

    // ---- Command queue ------------------------------------------------------------------------
    // Every operation takes the queue lock; verbose "CMDQUEUE:" lines are written after it.
    // With dependency, the command of the old head then waits for the new entry's command.
    void PushCommandFront(std::unique_ptr<CCommandNode> entry, bool dependency);
    void PushCommandBack(std::unique_ptr<CCommandNode> entry);
    std::unique_ptr<CCommandNode> TakeCommand();
    // The head entry (valid only while nothing else takes from the queue).
    CCommandNode* PeekCommand();
    void ClearCommandQueue();
    std::size_t GetQueuedCommandCount() const;
    // The dispatcher (document thread): releases head requests whose dependency allows, one per
    // pass or 1 + the first one's run limit. A held head is looked at again on the next tick.
    void RunCommandQueue();
    // A command's dependency word, read and written under the queue lock.
    QueueDependency GetDependsOn(const CCellNodeBase* command) const;
    void SetDependsOn(CCellNodeBase* command, QueueDependency dependency);
    // Whether the dependency of a head request for command holds it back now.
    bool IsDependencyBusy(const CCellNodeBase* command) const;
    // Stops the running tasks and empties the queue; the serving ones come back in out as
    // requests that wait for newCommand.
    void FreezeTasks(CCellNodeBase* newCommand, const std::vector<CCellNodeBase*>& running, CCommandNodeList& out,
                     bool user);
    // Queues the frozen requests again behind dependsOn (those whose user cancelled are dropped).
    void RequeueFrozenTasks(CCommandNodeList& list, CCellNodeBase* dependsOn);
    // Requeues every busy command to start again together once no transfer is active, and stops
    // them; false when none is busy.
    bool RequeueBusyCommands() override;
    // A restart asked by command's run (MultipleTasks: every busy command; else command at the back).
    bool RestartCommand(CCellNodeBase* command) override;
    uint32_t GetRunDelay() const override { return GetSettings().Delay; }
    // The request pipe's file: a request for command at the front of the queue.
    void QueueFileForCommand(CCellNodeBase* command, const std::string& fileName) override;

    // ---- Remote and message-triggered commands ------------------------------------------------
    int ProcessRemoteCommands(CCellNodeBase* caller, const unsigned char* data, uint32_t length, int param) override;
    int QueueMessageCommand(CCellNodeBase* command, int code, const std::string& text, bool isError) override;
    // The pause the remote-command processor waits with; the default sleeps.
    void SetPause(MachinePause pause) { m_Pause = std::move(pause); }

    // ---- Log ----------------------------------------------------------------------------------
    // Logs string id of the current resource module; nothing when it is missing or empty.
    void LogNodeMessageById(CCellNodeBase* node, uint32_t stringId, int level);
    // Hands one line to the machine log file (nothing when ErrLogFile is empty).
    void WriteLogLine(std::string_view line);
    // Waits until the lines handed to the log writer so far are in the file; false on time-out.
    bool FlushLog(uint32_t timeoutMs) { return m_LogWriter.Flush(timeoutMs); }
    // Path of the machine log file: ErrLogFile when it is a full path, else in the program folder.
    std::string GetLogFilePath() const;
    bool IsLogHeaderWritten() const { return m_LogWriter.IsHeaderWritten(); }

    // ---- Misc ---------------------------------------------------------------------------------
    // The logged-in user's login name, else string 398 "Administrator".
    static std::string GetCurrentUserName();
    CBridgeMailbox& GetBridgeMailbox() { return *GetSharedBridgeMailbox(); }
    // The mailbox for a bridge's pump threads, which keep it while they run. Made by the first
    // bridge that asks (few machines have one; each mailbox holds four message slots).
    std::shared_ptr<CBridgeMailbox> GetSharedBridgeMailbox();

    // Empties dest and copies every pair of source; nothing when either is missing.
    static void CopyMessageMap(const CMachineMessageMap* source, CMachineMessageMap* dest);

    // ---- Settings (the MachineSettings base; edited by the machine page) -----------------------
    MachineSettings GetSettings() const {
        std::lock_guard<std::mutex> lock(m_SettingsLock);
        return static_cast<const MachineSettings&>(*this);
    }
    // The one apply step of the machine page: false (nothing changed) while a command runs.
    bool ApplySettings(const MachineSettings& settings);
    // The message maps are edited with the settings, under the same rule.
    CMachineMessageMap m_FileErrorMessages;
    CMachineMessageMap m_ResultMessages;

protected:
    void WriteXmlTypeLines(std::FILE* file, int depth) const override;
    // The child list changes on the document's thread while run threads read the commands'
    // states through it (the machine's state): every change holds the child-list lock.
    std::recursive_mutex* ChildChangeLock() const override { return &m_ChildListLock; }

private:
    // Detaches the run of every command child (stopping it within the close time-outs).
    void StopCommandRuns();
    mutable std::recursive_mutex m_ChildListLock;
    bool HasMultipleTasks() const {
        std::lock_guard<std::mutex> lock(m_SettingsLock);
        return MultipleTasks != 0;
    }
    void QueueState(CCellNodeBase* node, int state);
    // The Task command for task number: a start, or with cancel a stop (files may be null).
    void RunTask(uint32_t number, bool cancel, CellFileList* pFiles, CCellNodeBase** outTarget);
    // Posts hint 15 for command (queued); with no command the dispatcher runs at the next tick.
    void PostQueueChanged(CCellNodeBase* command);
    // A held dispatcher looks at its head again on the next timer tick, not in the same drain.
    void ScheduleHeldRetry(NodeHandle command);
    bool IsCommandChild(const CCellNodeBase* node) const;
    // Waits while another command than caller is busy: 50 polls of 100 ms at most; the seconds.
    double WaitForOtherCommands(CCellNodeBase* caller);
    void Pause(uint32_t milliseconds);

    std::mutex m_BridgeMailboxLock;
    std::shared_ptr<CBridgeMailbox> m_BridgeMailbox;  // under m_BridgeMailboxLock
    CCommandNodeList m_CommandQueue;
    // The settings as ApplySettings writes them and other threads (runs, starts) copy them.
    mutable std::mutex m_SettingsLock;
    mutable std::recursive_mutex m_QueueLock;  // guards m_CommandQueue and m_RunningTaskCount
    int32_t m_RunningTaskCount = 0;
    bool m_Dispatching = false;    // document thread only
    bool m_DispatchAgain = false;  // a nested dispatcher call came while dispatching
    std::atomic<bool> m_HeldRetryPosted{false};
    MachinePause m_Pause;
    std::string m_Guid;
    CMachineLogWriter m_LogWriter;
};
