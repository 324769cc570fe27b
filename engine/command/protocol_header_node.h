#pragma once
// CProtocolHeaderNode: a command (node type 7) of a machine: one transfer it offers (send to the
// machine, receive from it, or another exchange), carried out by the chain of protocols that are
// its children (CProtocolNode, type 10), first child = first protocol of the chain.
//
// The node holds the command's stored settings and record, its part of the text export, its
// menus, start-up and file dialogs; the protocol chain (build, link, callbacks, open with one
// retry, close, abort, destroy, hand-over records); the error pipe and error log; and the
// lists a run works on. The run engine itself lives in CCommandRun (engine/run/command_run.h),
// which this node holds and forwards to (see "Run engine" below).
//
// Threads: settings and children change on the user-interface thread while nothing runs. The
// chain is built and destroyed by one thread at a time (GUI, run controller or a remote-request
// worker) and never while a run of the command uses it. SendRead/SendWrite run concurrently on the
// receive and send threads; CancelProtocol and AbortRun may come from any thread. The callbacks
// (MachineCallbackProc, ProtocolHeaderCallbackProc) run on plug-in threads at any time between
// their installation and the chain's close and take only the list locks.
//
// Events are shared handles (platform::Event copies refer to one event), so a run thread may
// keep copies. The lists and the error pipe live in CCommandSharedState, reference-counted, so an
// abandoned run thread never touches freed memory.
//
// Memory: a large document holds tens of thousands of commands that never run. What only a run
// or a built chain needs (the chain and its locks, callbacks, deferred start, status text, run
// events, transfer bytes) is in CommandLiveState, the search state and activity events in
// CommandFileState, the run in CLazyCommandRun: each made on first use, by any thread. Readers
// that only ask (chain count, first protocol, status text, busy state) never make them.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "celltree/cell_parent_node.h"
#include "engine/command/command_live_state.h"
#include "engine/files/command_file_services.h"
#include "engine/machine/machine_command.h"
#include "engine/plugin/command_error_log.h"
#include "engine/plugin/error_pipe.h"
#include "engine/plugin/protocol_instance.h"
#include "engine/run/command_settings.h"
#include "engine/run/lazy_command_run.h"
#include "engine/run/run_command.h"
#include "foundation/made_on_first_use.h"
#include "foundation/protocol_callbacks.h"
#include "foundation/transfer_ring_buffer.h"
#include "platform/event.h"
#include "vexa/plugin.h"

class CMachineNode;
class CProtocolNode;
class CCommandRun;  // the run engine (engine/run/command_run.h)

class CProtocolHeaderNode : public CCellParentNodeBase,
                            public IRunCommand,
                            public IMachineCommand,
                            public IProtocolChainOwner,
                            public CommandSettings {
public:
    static constexpr uint32_t kCommandRecordVersion = 4;
    // Message and string ids the command uses.
    static constexpr int kStrNewerVersion = 243;
    static constexpr int kStrRemovingExcluded = 346;
    static constexpr int kStrChooseCaption = 349;
    static constexpr int kStrUnableToLocateProtocol = 20093;
    static constexpr int kStrUnableToOpenProtocol = 20095;
    static constexpr int kStrUnableToLinkProtocol = 20096;
    static constexpr int kStrCancelPrefix = 10017;
    // Overlay state of a protocol node whose plug-in is missing or would not initialise.
    static constexpr int kOverlayDllMissing = 2;

    CProtocolHeaderNode();
    ~CProtocolHeaderNode() override;

    // ---- Node interface (slot order) -----------------------------------------------------------
    std::string_view GetArchiveClassName() const override { return "CProtocolHeaderNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_COMMAND; }
    bool CanAcceptChild(int nType) const override { return nType == CELLNODE_PROTOCOL; }
    bool CanDrag() const override { return CanDragDeleteCopy(); }
    bool CanDelete() const override { return CanDragDeleteCopy(); }
    bool CanCopy() const override { return CanDragDeleteCopy(); }
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;
    int Startup() override;
    bool BuildTaskMenu(CCellMenu* menu, int number) override;
    bool IsTask() const override { return true; }
    bool IsSendRequested() const override { return (m_TransferFlags.load() & kTransferSend) != 0; }
    bool IsReceiveRequested() const override { return (m_TransferFlags.load() & kTransferReceive) != 0; }
    std::unique_ptr<CCellTabDialog> CreateTabDialog(CellParentWindow pParent) override;
    // Writes the line to the error log file when it is open, then up the parent chain.
    int LogMessage(std::string_view text, int severity) override;

    // ---- Record and settings -----------------------------------------------------------------
    static uint32_t GetArchiveVersion() { return kCommandRecordVersion; }
    // Sets the stored flags and the run's transfer flags (the Command page).
    void SetInitialTransferFlags(uint32_t flags);
    // Sets the two extension texts and rebuilds their lists (the Paths page).
    void SetExtensionTexts(const std::string& defaultExtensions, const std::string& excludeExtensions);
    bool GetSendAllFiles() const { return (Flags1 & kFlags1SendAllFiles) != 0; }
    void SetSendAllFiles(bool on);
    // Text export block inside the command's element; returns 1.
    int ExportProtocolInfo(std::FILE* file, int depth) const;
    // The machine above (null for a command under another kind of node, or none).
    CMachineNode* GetMachine() const;
    // Schedule lookup: the first schedule of the machine above (given back through scheduleNode
    // when that is not null) and whether it has a file ready for this command.
    bool HasScheduledFile(CCellNodeBase** scheduleNode) override;
    // False while the command runs; otherwise deletes every protocol child and the chain.
    bool RemoveAllProtocols();
    // The status text of the command tab, loaded from the string table when its id changed.
    std::string GetStatusText();
    int GetStatusTextId() const override { return m_StatusTextId.load(); }
    void SetStatusTextId(int id) override { m_StatusTextId.store(id); }
    // The document's passive FTP port pair and file version, copied into every instance built.
    void SetDocumentData(int32_t firstPort, int32_t lastPort, uint32_t documentVersion) override;
    bool HasDocumentData() const { return m_HasDocumentData; }

    // ---- Protocol pages and file dialogs -----------------------------------------------------
    // The protocol of node adds its property pages through function (the Properties sheet).
    void AddProtocolPages(CProtocolNode* node, VexaAddPageFunction function, void* context);
    // The send dialog: the chosen files go to the head of the send list (the last chosen first).
    bool ChooseSendFiles() override;
    // The receive dialog: the chosen name goes to the tail of the receive-name queue.
    bool ChooseReceiveNames() override;

    // ---- Protocol chain ----------------------------------------------------------------------
    bool BuildProtocolChain() override;
    bool LinkProtocolChain();
    void InstallCallbacks();
    void ReleaseCallbacks();
    int OpenFirstProtocol();
    // A new instance of the first protocol (after a retry or a discarding close): initialised and
    // linked to its successor.
    void ReinitializeFirstProtocol();
    // Opens the chain; a first answer 192 or 400 re-initialises the first protocol and tries once
    // more, unless stop is set by then.
    int OpenProtocolChain(const platform::Event* stop = nullptr) override;
    bool CloseAndFinalizeFirstProtocol();
    void DestroyProtocolChain() override;
    // A chain let go outside a run (rebuilt, or its command gone without ever running): cancel on
    // the first protocol and 120 on the last, then DestroyProtocolChain, as at a document's close.
    void WindDownProtocolChain();
    // Forced stop of a running transfer.
    void AbortRun() override;
    CProtocolLink* FindHostedLink();
    CProtocolLink* GetLastLink();
    // A copy of the last link (its instance held); empty for an empty chain.
    CProtocolLink GetLastLinkShared();
    // The instance of the last link (the device side); null for an empty chain.
    CProtocolInstance* GetLastProtocol();
    CProtocolInstance* GetFirstProtocol() override;
    // The first instance, held: for calls made while the chain may be destroyed meanwhile.
    std::shared_ptr<CProtocolInstance> GetFirstProtocolShared() override;
    std::size_t GetChainCount() const override;
    bool AreCallbacksInstalled() const {
        const CommandLiveState* live = m_Live.Peek();
        return live != nullptr && live->callbacksInstalled;
    }
    void ReadProtocolNodeSettings(CProtocolNode* node, int mode);
    void ReadProtocolSettings(int mode);
    void SendErrorHandleToChain() override;
    void WithdrawErrorHandleFromChain() override;
    // The first protocol's read / write / cancel / close; 1 when the chain or its first instance is missing.
    int SendRead(ProtocolMessage* msg) override;
    int SendWrite(ProtocolMessage* msg) override;
    int CancelProtocol() override;
    int CloseFirstProtocol();
    // PROTMSG_IOCTL_CLOSEPORT to the last protocol.
    int ClosePort() override;
    // The remote-request sequences: protocol result, or 1223 when cancel was signalled.
    int OpenRemoteTransfer(ProtocolMessage* msg, int code, const platform::Event* cancel, const std::string& name);
    int CloseRemoteTransfer(const platform::Event* cancel) override;
    // Lists the names in a remote folder (appended to names) through a chain built for the
    // exchange: 0, 1 without a chain, or the protocol's result. A cancel ends with what was read.
    int ReadRemoteDirectory(std::list<std::string>& names, const std::string& folder, const platform::Event* cancel);
    // Fetches a remote file into localPath, at most maxBytes of it (a longer file is cut and
    // marked): 0, 2 without a chain or a name, 13 for a short local write, 1223 after a cancel,
    // or the protocol's result. The file appears under localPath only when the fetch succeeded.
    int ReadRemoteFile(const std::string& localPath, const std::string& remoteName, const platform::Event* cancel,
                       uint32_t maxBytes);
    // Destroys the chain and builds it again from the protocol children (after their pages changed).
    int RebuildProtocolChain();
    void ComputeCloseTimeouts() override;
    uint32_t GetCloseTimeout(int index) const override { return m_CloseTimeout.at(index).load(); }
    // Moves every text of parameters into the run-parameter list (parameters ends empty).
    void SetRunParameters(std::list<std::string>* parameters) override;
    std::recursive_mutex& GetChainLock() { return m_Live.Get().chainLock; }

    // ---- IProtocolChainOwner ------------------------------------------------------------------
    int GetErrorPipeWriteHandle() const override;
    std::string GetIdentityText() const override { return GUID; }
    CProtocolInstance* FindHostedInstance() override;
    int BuildChainRecords(CProtocolInstance* instance, CProtocolInstance* hosted, ProtocolChainRecord* out,
                          int capacity) override;
    int GetChainInstances(CProtocolInstance** out, int capacity) override;

    // ---- Error pipe and error log ------------------------------------------------------------
    bool OpenErrorLogFile() override;
    void CloseErrorLog() override;
    void CloseErrorPipeHandles();
    void LogLowLevelError(uint32_t code) override;
    void LogCommStatus(int code, const char* path) override;
    void LogStringResource(uint32_t id, int severity);

    // ---- Lists a run works on ----------------------------------------------------------------
    // Made on first use: most commands of a large document never run or log.
    const std::shared_ptr<CCommandSharedState>& GetShared() const override {
        std::call_once(m_SharedOnce, [this] { m_Shared = std::make_shared<CCommandSharedState>(); });
        return m_Shared;
    }
    std::vector<std::string> GetSendListCopy() const override;
    std::vector<std::string> GetReceiveNamesCopy() const override;
    std::vector<std::string> GetRunParametersCopy() const;

    // ---- IRunCommand: run state the command keeps -----------------------------------------------
    std::atomic<uint32_t>& TransferFlags() override { return m_TransferFlags; }
    // Made with the command's live state when first asked for.
    const platform::Event& RunStopEvent() const override { return m_Live.Get().stopEvent; }
    const platform::Event& RunClosingEvent() const override { return m_Live.Get().closingEvent; }
    const platform::Event& RunWakeEvent() const override { return m_Live.Get().wakeEvent; }
    CTransferRingBuffer& RingBuffer() override { return m_Live.Get().ringBuffer; }
    void CopyRunSettings(CommandRunSettings& settings) const override;
    IRunMachineProcessor* GetRunMachine() const override;

    // ---- CCommandFileServices ------------------------------------------------------------------
    CCellNodeBase& CommandNode() override { return *this; }
    const CCellNodeBase& CommandNode() const override { return *this; }
    CommandFileSettings GetFileSettings() const override;
    void ClearSendList() override;
    void AppendToSendList(const std::string& path) override;
    void ClearReceiveQueue() override;
    void AppendToReceiveQueue(const std::string& name) override;
    // Takes every name with an excluded extension out of the send list (message 346 each).
    void RemoveExcludedFiles() override;

    // ---- IMachineCommand (settings part) ---------------------------------------------------------
    uint32_t GetInitialTransferFlags() const override { return InitialTransferFlags; }
    uint32_t GetFlags2() const override { return Flags2; }
    uint32_t GetFlags3() const override { return Flags3; }
    uint32_t GetCommandIcon() const override { return CommandIcon; }
    uint32_t GetFlags1() const override { return Flags1; }
    std::string GetRemoteKeyword() const override { return RemoteCommand; }

    // ---- IMachineCommand (queue part) ---------------------------------------------------------
    // Takes a queued request: its delay and parameters, its flags (external, message-triggered),
    // its names as searches (send) or receive names; then starts or extends the run.
    bool StartCommand(CCommandNode& request) override;
    uint32_t GetTransferFlags() const override;
    bool IsUserCancelled() const override;
    bool CloseLastPort() override;
    // Closes the chain's first protocol and releases the callbacks (the document's task queue);
    // false without a first protocol.
    bool CloseProtocol();

    // =============================================================================================
    // ---- Run engine (run start and controller, write side, read side, run control) -------------
    // Forwarded to m_Run (CCommandRun, engine/run/command_run.h). The bodies live in
    // engine/command/protocol_header_run.cpp, which belongs to the run engine.
    // =============================================================================================
    bool IsRunning() const override;
    void StartRun(CellFileList* pFiles) override;
    void AddFilesToRun(CellFileList* pFiles) override;
    void Stop(bool bUser) override;
    bool Cancel(platform::Event* hEvent) override;
    void OnTaskCommand(uint32_t nID, CellFileList* pFiles, CCellNodeBase** ppTarget) override;
    bool IsActive() const override;
    int WaitForIdle(const platform::Event* hCancel, int timeoutMs) override;
    void TerminateRun() override;
    void SyncRunIdleWithBusy() override;
    void DetachRuns() override { StopRunThreads(true); }
    // Stops the run's four threads; closeEvents only from the destructor. Returns 0.
    int StopRunThreads(bool closeEvents);
    // A PROTMSG_ERROR of a protocol: the machine's message-triggered commands may answer it.
    void NotifyMachineMessage(int code, const std::string& text);
    // Any other protocol message outside the replies: updates the transfer display.
    void OnTransferMessage(const ProtocolMessage* msg);

private:
    // The chain, callbacks, deferred start, status text, run events and transfer bytes, made on
    // first use. Declared before the run, so the run goes first.
    CMadeOnFirstUse<CommandLiveState> m_Live;

public:
    // The run engine's state, made when a run first needs it.
    CLazyCommandRun m_Run{this};
    // ---- End of run engine ----------------------------------------------------------------------

    // ---- Stored settings (the CommandSettings base; edited by the Command and Paths pages) -------
    std::string GUID;
    CommandSettings GetSettings() const { return static_cast<const CommandSettings&>(*this); }
    // The one apply step of the property pages: false (nothing changed) while the command runs;
    // otherwise takes every value, rebuilds the extension lists and the run's transfer flags.
    bool ApplySettings(const CommandSettings& settings);
    // The settings the calling thread must read: the run's copy on a run thread of this command,
    // the node's own values anywhere else.
    const CommandSettings& EffectiveSettings() const;
    const std::vector<std::string>& EffectiveDefaultExtensionList() const;
    const std::vector<std::string>& EffectiveExcludeExtensionList() const;

    // Derived: the extension texts split at ';' with a leading '.' each.
    std::vector<std::string> m_DefaultExtensionList;
    std::vector<std::string> m_ExcludeExtensionList;

    // ---- Run state shared with the run engine ---------------------------------------------------
    std::atomic<uint32_t> m_TransferFlags{0};

protected:
    void WriteXmlTypeLines(std::FILE* file, int depth) const override;
    void WriteXmlContent(std::FILE* file, int depth) const override;
    // The property sheet that held the command has closed: a start that waited runs now.
    void OnEditHoldReleased() override;

private:
    bool CanDragDeleteCopy() const;
    void RebuildExtensionLists();
    CProtocolLink* FindLink(const CProtocolNode* node);
    // Empties the chain after a failed build: every instance finalised and deleted.
    void DiscardChain();
    // Takes the first link out of the chain (the chain is not empty).
    CProtocolLink PopFirstLink();
    bool ChooseFiles(bool send);
    // A machine callback replaced by one for another machine is kept until the chain goes.
    void RetireCallbacks();
    void DeleteCallbacks();
    // Callback objects a plug-in call that was abandoned may still reach: kept for the life of
    // the process, switched off.
    void OrphanCallbacks();

    mutable std::once_flag m_SharedOnce;
    mutable std::shared_ptr<CCommandSharedState> m_Shared;  // set once, through m_SharedOnce

    std::array<int32_t, 2> m_PortPair{0, 0};
    uint32_t m_DocumentVersion = 0;
    bool m_HasDocumentData = false;

    std::array<std::atomic<uint32_t>, kCloseTimeoutCount> m_CloseTimeout;

    std::atomic<int> m_StatusTextId{0};
};

// The three close time-outs (ms) of a chain whose protocols have these object types, in chain
// order: from the "Socket Close Timeout" setting, raised by the COM port, database and server
// settings for the protocols of those kinds; the third then has the first added.
std::array<uint32_t, kCloseTimeoutCount> ComputeCloseTimeoutsFor(const std::vector<uint32_t>& objectTypes);

// The callbacks every protocol of a command's chain receives (the plug-in calls them through the
// VexaCallback objects). parameter: a VexaProtocolParameter, or for the command callback with
// index CALLBACK_INDEX_MESSAGE a ProtocolMessage. 0 answered, 87 null parameter or unknown index.
int MachineCallbackProc(unsigned int index, void* parameter, void* machine);
int ProtocolHeaderCallbackProc(unsigned int index, void* parameter, void* command);
