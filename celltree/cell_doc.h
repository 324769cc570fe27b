#pragma once
// CCellDoc: the cell-tree document (a .zxp file). It owns the root node and everything under it,
// remembers the selection, stores and loads the file, and carries the hint queue to its views.
//
// Threads: the document is created and used on one thread (the user-interface thread); only that
// thread edits the tree, changes the root, deletes nodes or talks to the views. Other threads
// reach it through its gate (GetGate, cell_doc_gate.h): hints and update requests are queued
// under the hint lock and carried out by the next drain on the document's thread.
//
// Node lifetime: a node leaves the tree only through the removal entry points below (DeleteNode,
// DeleteChildren; UpdateNode type 3 and a parent's DeleteAllChildren lead there). They refuse a
// busy subtree, tell the views, forget every reference the document keeps into the subtree and
// drop its queued hints, then delete. What the document remembers about nodes (selection,
// command target, list-view context node, task target, queued hints) is held by NodeHandle, so
// a node destroyed by any other way is simply no longer found.
//
// With a window program: the toolkit's document object owns one CCellDoc and forwards to it;
// CCellDoc stays the owner of the path, title, modified flag and the save/close questions.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "celltree/cancel_dialog.h"
#include "celltree/cell_doc_gate.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "celltree/document_view.h"
#include "celltree/node_document.h"
#include "celltree/view_connection.h"
#include "foundation/command_table.h"

class CCellMenu;
class CCellParentNodeBase;
class IReplyWriter;
class CRootNode;
namespace platform {
class WorkerThread;
}

class CCellDoc : public ICommandTarget, public INodeDocument {
public:
    static constexpr uint32_t kDocumentVersion = 2;
    static constexpr uint32_t kDocumentSubVersion = 2;
    static constexpr int kDefaultFirstPassiveFTPPort = 60000;
    static constexpr int kDefaultLastPassiveFTPPort = 61000;

    CCellDoc();
    ~CCellDoc() override;
    CCellDoc(const CCellDoc&) = delete;
    CCellDoc& operator=(const CCellDoc&) = delete;

    // ---- Document life -------------------------------------------------------------------------
    // A new empty tree; every queued hint is dropped.
    bool OnNewDocument();
    // Reads the file; converts an older file (message 400, then a save under a new name). False
    // (and no tree) when the file cannot be read, is damaged, newer or foreign, or the user
    // cancels the conversion's save.
    bool OnOpenDocument(const std::string& path);
    // Writes the file (temporary file in the same folder, then renamed over it, so the previous
    // file survives a failed save). Message 921 for a read-only file. Clears the modified flag.
    bool OnSaveDocument(const std::string& path);
    // File Save: the document's path, or Save As when it has none.
    bool DoFileSave();
    // File Save As: asks for a name (save dialog, extension "zxp"), saves there and takes the
    // name as the document's path. False when the user cancels or the save fails.
    bool DoSaveAs();
    // Header, root record and, on store, the optional text export.
    void Serialize(platform::Archive& ar);
    // Refused while transfers run (message 115); else the usual "save changes?" question.
    bool SaveModified();
    // True without a root or while nothing runs; else message 115.
    bool CanCloseDocument();
    bool CanCloseFrame() { return CanCloseDocument(); }
    // "Save for DNC Service": stores the path as the service's start-up file (message 454 or 453).
    void OnSaveForDncService();

    const std::string& GetPathName() const { return m_PathName; }
    // The title shows the full path.
    void SetPathName(const std::string& path, bool addToRecentFiles = true);
    const std::string& GetTitle() const { return m_Title; }
    void SetTitle(const std::string& title) { m_Title = title; }
    bool IsModified() const { return m_Modified.load(); }
    void SetModifiedFlag(bool modified = true) { m_Modified.store(modified); }
    // Why the last open failed (empty after a success or a message-only failure).
    const std::string& GetLastLoadError() const { return m_LastLoadError; }

    // ---- Tree ---------------------------------------------------------------------------------
    CRootNode* GetRootNode() const { return m_Root.get(); }
    // Takes over a root (null to drop the tree); every node below gets this document.
    void SetRootNode(std::unique_ptr<CRootNode> root);
    CCellNodeBase* GetSelectedNode() const { return m_Selection.Resolve(); }
    void SetSelectedNode(CCellNodeBase* node) { m_Selection = NodeHandle::Of(node); }
    // Gives the node and every node below it this document.
    void AttachNodes(CCellNodeBase* node) override;
    bool HasTree() const override { return m_Root != nullptr; }
    // Inserts node after `after` (first when null) and attaches it. False (the node stays with the
    // caller) when the parent or node is null, after is not a child of parent, the parent refuses it
    // (a linked schedule's database), or the tree would be deeper than a saved document may be (the
    // user is told unless notice is kSilent: CellTreeTooDeepText).
    bool InsertChildNode(CCellParentNodeBase* parent, CCellNodeBase* after, std::unique_ptr<CCellNodeBase>& node,
                         bool markModified, RefusalNotice notice = RefusalNotice::kTellUser);
    // What the user is told when a node is not added because the tree would be nested too deeply.
    static std::string CellTreeTooDeepText(const std::string& nodeName);
    // The clipboard block of one node with its subtree: a root record holding that node as its
    // only child. The node stays where it is.
    std::vector<uint8_t> SaveNodeToGlobalMemory(CCellNodeBase* node);
    // True on the thread that constructed the document.
    bool IsDocumentThread() const;

    // ---- Removing nodes: the one way out of the tree ------------------------------------------
    // Every removal of a node of this document goes through DeleteNode or DeleteChildren: the
    // views' Delete, UpdateNode type 3, a parent's DeleteAllChildren (a listing refresh), a
    // command's RemoveAllProtocols, cut and paste-move (copy, then delete the source) and undo of
    // a new node. In this order they
    //   1. refuse when a node of the subtree is busy (IsBusy) or the parent runs (IsRunning: a
    //      command works with its protocols, a machine with its commands), with message 115
    //      when asked to tell the user;
    //   2. take the node out of its parent and mark the document modified;
    //   3. forget the selection, command target, list-view context node and task target when
    //      they lie in the subtree, and drop the queued hints and requests about it;
    //   4. when the selection was in the subtree: select the parent (select hint first);
    //   5. deliver the delete hint (type 3), which owns the node: views drop their items, and the
    //      node is destroyed after the last view saw it.
    // Document thread only: from another thread nothing happens and the result is kWrongThread
    // (queue a request with UpdateNode or through the gate instead).
    // (RemoveResult and RefusalNotice: node_document.h.)
    RemoveResult DeleteNode(CCellNodeBase* node, IDocumentView* sender, RefusalNotice notice = RefusalNotice::kSilent);
    // Deletes every child of parent, after one busy test of them all (all or nothing).
    RemoveResult DeleteChildren(CCellNodeBase* parent, IDocumentView* sender,
                                RefusalNotice notice = RefusalNotice::kSilent) override;
    // The busy rules (IsRemovalRefused, AreChildrenRemovalRefused) are the node interface's.

    // ---- Document state used by other parts ----------------------------------------------------
    int GetFirstPassiveFTPPort() const override { return m_FirstPassiveFTPPort; }
    int GetLastPassiveFTPPort() const override { return m_LastPassiveFTPPort; }
    void SetPassiveFTPPorts(int first, int last) {
        m_FirstPassiveFTPPort = first;
        m_LastPassiveFTPPort = last;
    }
    // 0 new; 11 after a file of version 1 was read; 12 after any other.
    int GetVersionMarker() const override { return m_VersionMarker; }
    bool IsJustOpened() const { return m_JustOpened != 0; }
    void ClearJustOpened() { m_JustOpened = 0; }
    bool GetLargeIcons() const { return m_LargeIcons; }
    void SetLargeIcons(bool large) { m_LargeIcons = large; }
    const std::string& GetConvertedSavePath() const { return m_ConvertedSavePath; }
    CCellNodeBase* GetListContextNode() const { return m_ListContextNode.Resolve(); }
    void SetListContextNode(CCellNodeBase* node) { m_ListContextNode = NodeHandle::Of(node); }
    CCellNodeBase* GetCommandTarget() const { return m_CommandTarget.Resolve(); }
    const std::vector<std::string>& GetCommandFiles() const { return m_CommandFiles; }
    // The next Task, Send, Receive, Remote Start or Cancel command applies to node (a drop or a
    // context menu chose it); the files are appended to the command files.
    void SetCommandTarget(CCellNodeBase* node, const std::vector<std::string>& files) {
        m_CommandTarget = NodeHandle::Of(node);
        m_CommandFiles.insert(m_CommandFiles.end(), files.begin(), files.end());
    }
    void ClearCommandTarget() {
        m_CommandTarget = {};
        m_CommandFiles.clear();
    }
    // The node the next document task thread works on (any thread).
    CCellNodeBase* GetTaskTarget() const;
    void SetTaskTarget(CCellNodeBase* node);
    // The running-task counter: command tasks of this document that run (any thread; never
    // below 0).
    int GetRunningTaskCount() const;
    int AddRunningTasks(int delta) override;
    void IncrementRunningTasks() { AddRunningTasks(1); }
    void DecrementRunningTasks() { AddRunningTasks(-1); }
    void ResetRunningTasks();
    // No command task of this document runs (the Save commands' rule).
    bool IsIdle() const { return GetRunningTaskCount() == 0; }

    // The gate threads keep instead of this document's address (cell_doc_gate.h). Take it on
    // the document's thread; it closes when the document is destroyed.
    std::shared_ptr<CellDocGate> GetGate() const { return m_Gate; }

    // ---- Views and hints ----------------------------------------------------------------------
    // Connects a view: it receives every hint from now on until the returned connection is
    // destroyed or disconnected. Keep the connection for the life of the view.
    [[nodiscard]] ViewConnection AddView(IDocumentView* view);
    // What the connection calls; queued hints sent by the view lose their sender.
    void RemoveView(IDocumentView* view);
    std::size_t GetViewCount() const { return m_Views.size(); }

    // The views' and commands' entry: selection, deletion, modification, update (see the hint
    // types). Deleting is DeleteNode (refused with message 115 while the subtree is busy).
    // Selections and deletions asked for on another thread wait in the queue by handle and are
    // carried out by the next drain, so the tree only ever changes on the document's thread; a
    // deletion whose node became busy or disappeared meanwhile is dropped there.
    void UpdateNode(CCellNodeBase* node, int type, IDocumentView* sender) override;
    // The queued form of UpdateNode (any thread): carried out by the next drain.
    void QueueUpdateRequest(NodeHandle node, int type, IDocumentView* sender);
    // Types 3 and 7 mark the document modified; then DeliverHint.
    void PostHint(std::unique_ptr<CCellHint> hint, bool queue) override;
    void PostStateHint(CCellNodeBase* node, int state, IDocumentView* sender) override;
    // Always queued, also on the document's thread.
    void QueueStateHint(CCellNodeBase* node, int state) override;
    // Queues the start-up marker (unless start-up actions are switched off).
    void ScheduleAutoStartup();
    // Delivers at once on the document's thread unless queue is set; else queues.
    void DeliverHint(std::unique_ptr<CCellHint> hint, bool queue);
    // Appends under the queue lock; a progress hint replaces one of the same kind at the tail.
    void QueueHint(std::unique_ptr<CCellHint> hint);
    std::unique_ptr<CCellHint> PopHint();
    std::size_t GetQueuedHintCount() const;
    // Delivers queued hints (document thread only): at most 1001 a call, 101 while a stop is
    // requested, any number after a start-up marker. Returns how many were taken.
    int ProcessQueuedHints(int unused = 0);
    void RefreshMenuBar();

    // ---- Task threads and the processing dialog (cell_doc_tasks.cpp) ----------------------------
    // Starting every automatic command, cancelling a group or forcing transfers to end runs on a
    // task thread of the document while the user-interface thread shows the processing dialog
    // (CCancelProcessDialog) modally; the job's thread ends the dialog when it is done. These
    // operations are for the document's (user-interface) thread.
    //
    // Start-up of every automatic command of the tree (kind 0).
    void StartupAll();
    // The same for the selected cell (kind 1); nothing unless a cell is selected.
    void StartupGroup();
    // Cancels every command of the tree (kind 3).
    void CancelAll();
    // Cancel All and the forced end of what still runs after it, on the calling thread and without
    // the processing dialog: for an end with no screen left to show it on.
    void CancelAllWithoutDialog();
    // Cancels the selection's commands (kind 4), then forces what still runs to end.
    void CancelGroup();
    // The same with kind 5 (a task chosen from the Task menu).
    void CancelSelectedTask();
    // Polls the node's tasks until they end (or the user presses Cancel), then forces the end:
    // a command's run is terminated, any other node's tasks are force-terminated. 1.
    int TerminateNode(CCellNodeBase* node);
    // The stop-all's forced end over every open cell document. True when no dialog was shown,
    // else whether the user pressed Cancel.
    static bool TerminateAllDocuments();
    // -1 when the application's abort event is set or a node answers a negative value; else the
    // number of tasks still running under the root.
    int PollAllTasks();
    // Every node of the tree ends its tasks at once; the counter goes to 0.
    void ForceTerminateAll(bool bLog);
    // A task thread that works on this document (its own, or a forced end of every document)
    // has not ended yet. The tree is then busy: nothing is removed and the document is not closed.
    bool HasRunningTaskThreads() const;
    // Waits up to timeoutMs for those threads to end; true when none is left.
    bool WaitForTaskThreads(uint32_t timeoutMs) const;

    // The processing dialog's action queue, one for the whole process. Any thread posts; the
    // user-interface thread carries the actions out (at once when it is the poster, else on the
    // application timer's next tick or the dialog's own). text may be null.
    static void PostCancelDialogAction(int type, int value, CCellNodeBase* node, const std::string* text);
    // Carries out every queued action in order (user-interface thread); how many.
    static int RunCancelDialogActions();
    // The user pressed the dialog's Cancel (the shared cancel event is set).
    static bool IsCancelRequested();
    // Asks the current dialog to end (once); bounded waits for its window.
    static void EndCancelDialog();
    // The progress text of the current dialog for count tasks left (negative: cancel asked,
    // which also sets the abort event).
    static void ShowCancelProgress(int count);
    // The dialog while one exists (created by a create action until its destroy action).
    static std::shared_ptr<CCancelProcessDialog> GetCurrentCancelDialog();
    // Set whenever an action is posted (a dialog's modal run waits on it).
    static const platform::Event& GetCancelDialogActionPostedEvent();
    // Actions waiting to be carried out.
    static std::size_t GetQueuedCancelDialogActionCount();

    // ---- Document commands (cell_doc_commands.cpp; document thread) -----------------------------
    // What the menus and toolbar of the window program call. Every command acts on the
    // selection unless a command target was set; a command whose preconditions are not met does
    // nothing and shows nothing (Find excepted). Ids: node_menu_ids.h, cell_doc_commands.
    //
    // The document's step of the command path: one table of its commands (ids, handlers and
    // enabling rules, RegisterCommands in cell_doc_commands.cpp).
    // Carries out a command of the document; false when the id is none of the document's.
    bool OnCommand(uint32_t id) override;
    using CommandState = ::CommandState;
    // The enabling and check state of a command; none when the document leaves it to others.
    std::optional<CommandState> QueryCommandState(uint32_t id) const override;
    bool HandlesCommand(uint32_t id) const override;
    // The Task menu's entries (11000 to 11202).
    void OnTaskCommand(uint32_t id);
    // Send (kind 1), Receive (2), Remote Start (0) and Cancel (-1) of the selected command.
    void OnTransferCommand(int kind);
    // Whether Send, Receive or Remote Start of that kind may start the selected command.
    bool IsTransferEnabled(int kind) const;
    void OnFind();
    // F5: the selected dynamic folder (a listed file's folder) is selected anew.
    void OnRefresh();
    void OnIconSize(bool large);
    void OnRunSchedule();
    void OnErrorLog();
    // The "&New" and "&Command" menus of a node; false when nothing was built.
    bool BuildNewMenuFor(CCellNodeBase* node, CCellMenu* menu);
    bool BuildCommandMenuFor(CCellNodeBase* node, CCellMenu* menu);
    // The same for the selection; null when nothing is selected or nothing was built.
    std::unique_ptr<CCellMenu> CreateSelectionNewMenu();
    std::unique_ptr<CCellMenu> CreateSelectionCommandMenu();
    // Depth first from node (node first): the first node of that type whose name contains text
    // (without regard to case) and whose shown-in-tree state is shown (children: shown TRUE).
    static CCellNodeBase* FindNode(CCellNodeBase* node, int type, const std::string& text, bool shown);

    // ---- Request-pipe replies (GUI thread) ----------------------------------------------------
    // Each writes this document's response element where `reply` stands (under the reply's root)
    // and fills it from the tree, depth first; a document without a tree adds nothing. Names
    // compare exactly.
    void BuildGetDNCResourcesResponse(IReplyWriter& reply) const;
    void BuildGetLoadCommandsResponse(const std::string& machine, IReplyWriter& reply) const;
    // Queues the file for the first command of that name on every machine of that name, and
    // echoes the three texts once for each machine that had the command.
    void BuildAddFileByNameResponse(const std::string& machine, const std::string& command, const std::string& fileName,
                                    IReplyWriter& reply);

private:
    // The message that transfers are running, so the change must wait.
    static constexpr uint32_t kMsgOpenTransfers = 115;

    void RegisterCommands();
    CCommandTable m_Commands;
    void UpdateAllViews(IDocumentView* sender, uint32_t lHint, CMFCCellHint* hint);
    void DeliverNow(std::unique_ptr<CCellHint> hint, uint32_t lHint);
    void AfterDelivery(const CCellHint& hint);
    void FlushViews();
    void DiscardQueuedHints();
    // Steps 2 to 5 of the removal path, for a node already found removable; false when its
    // parent does not hold it.
    bool RemoveAndDelete(CCellNodeBase* node, IDocumentView* sender);
    // The document's references into the subtree go: selection (to newSelection), targets,
    // list-view context node, queued hints and requests.
    void ForgetSubtree(const std::vector<NodeHandle>& subtree, NodeHandle newSelection);
    RemoveResult CheckRemovable(CCellNodeBase* node, RefusalNotice notice) const;
    void ForgetAllNodes();
    void RunAutoStartup();
    // A task thread's job; returns the thread's result.
    using TaskProcedure = int (*)(CCellDoc& document);
    void LaunchTaskThread(TaskProcedure procedure);
    static int StartupTask(CCellDoc& document);
    static int CancelTask(CCellDoc& document);
    // After a launch: runs the current dialog modally (shown := whether there was one), reads
    // whether the user pressed Cancel and posts the destroy action. Returns that answer.
    static bool RunDialogThenDestroy(platform::WorkerThread& job, int destroyValue, bool* shown);
    // Stops and waits for the task threads that work on this document (the destructor).
    void StopTaskThreads();
    void LoadFromFile(const std::string& path);
    static void RegisterOpenDocument(CCellDoc* document);
    static void UnregisterOpenDocument(CCellDoc* document);
    void StoreHeader(platform::Archive& ar);
    void LoadHeader(platform::Archive& ar);

    std::string m_ConvertedSavePath;
    NodeHandle m_ListContextNode;
    int m_JustOpened = 0;
    std::unique_ptr<CRootNode> m_Root;
    NodeHandle m_Selection;
    bool m_LargeIcons;
    mutable std::mutex m_HintLock;  // guards the queue only; held for one append or removal
    std::deque<std::unique_ptr<CCellHint>> m_HintQueue;
    NodeHandle m_CommandTarget;
    std::vector<std::string> m_CommandFiles;
    mutable std::mutex m_TaskLock;  // the counter and the task target
    int m_RunningTasks = 0;
    uint32_t m_CreatingThread;
    NodeHandle m_TaskTarget;
    int m_FirstPassiveFTPPort = kDefaultFirstPassiveFTPPort;
    int m_LastPassiveFTPPort = kDefaultLastPassiveFTPPort;
    int m_VersionMarker = 0;

    std::string m_PathName;
    std::string m_Title;
    std::atomic<bool> m_Modified{false};
    std::string m_SavingPath;  // target of the save in progress (the export goes beside it)
    std::string m_LastLoadError;
    std::vector<IDocumentView*> m_Views;
    std::shared_ptr<CellDocGate> m_Gate;
    // This document's task threads (document thread only); finished ones are dropped at the
    // next launch.
    std::vector<std::shared_ptr<platform::WorkerThread>> m_TaskThreads;
};

// The open cell documents, in creation order (the shell's document list for cell documents).
std::vector<CCellDoc*> GetOpenCellDocuments();
// The cell documents' share of the application timer routine: every open document drains its
// hint queue, in two passes over the documents. Call on the user-interface thread.
void DrainCellDocumentHints();
// The application's start-all: clears the stop-request and abort events and starts every
// automatic command of every open cell document (user-interface thread).
void StartupAllCellDocuments();
// The application's stop-all: sets the stop-request event, clears the abort event, cancels the
// tasks of every open cell document while the abort event stays clear, then forces the end of
// what still runs. The result of CCellDoc::TerminateAllDocuments (user-interface thread).
bool CancelAllCellDocuments();
