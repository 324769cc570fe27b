#pragma once
// CCellNodeBase: what every node of the cell tree shares (name, identity, description and spare
// fields, icon, access list, display state, links to its parent and its document) and the one
// virtual interface through which the document, the views, the run engine and the request pipe
// treat any node. Node kinds of other layers (machines, commands, protocols, schedules, dynamic
// folders) derive from these bases and override the virtuals; the bases never name them.
//
// Ownership: a parent owns its children (CCellParentNodeBase), the document owns the root. The
// parent pointer of a node is valid exactly while the node sits in that parent's child list: the
// add operations set it and every remove operation clears it, so a detached node has none. The
// document pointer is set by the document, which outlives its tree. Nodes are edited on the GUI
// thread only; worker threads may walk up the parent chain (LogMessage) because a node that runs
// is busy, and a busy node is never deleted, moved or renamed (IsBusy gates those edits).
//
// Busy: a node is busy while it or a node below it runs. The nodes that run now are kept in one
// list where runs start and end (SetRunningMark), so IsBusy looks at those few nodes' parent
// chains instead of walking the subtree on every update pass of the window.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/cell_node_type.h"
#include "celltree/node_handle.h"
#include "celltree/queue_dependency.h"
#include "celltree/tab_dialog_factory.h"
#include "foundation/guid.h"
#include "platform/archive.h"
#include "security/access_list.h"

class CCellMenu;
class INodeDocument;
class CCommandNode;  // a queued command request of a machine (engine)
namespace platform {
class Event;
}

// File lists handed to task commands and runs.
using CellFileList = std::vector<std::string>;

// A place in a parent's child list. A default-constructed position is "no position" (the end of
// a walk). Positions stay valid while other children are added or removed.
class NodePosition {
public:
    NodePosition() = default;
    explicit operator bool() const { return m_Valid; }
    friend bool operator==(const NodePosition& a, const NodePosition& b) {
        return a.m_Valid == b.m_Valid && (!a.m_Valid || a.m_It == b.m_It);
    }

private:
    friend class CCellParentNodeBase;
    using Iterator = std::list<std::unique_ptr<CCellNodeBase>>::const_iterator;
    explicit NodePosition(Iterator it) : m_It(it), m_Valid(true) {}
    Iterator m_It{};
    bool m_Valid = false;
};

class CCellNodeBase : public platform::ArchiveObject {
public:
    // Current version of the base record and the oldest one still read.
    static constexpr uint32_t kRecordVersion = 5;

    CCellNodeBase();
    ~CCellNodeBase() override;
    CCellNodeBase(const CCellNodeBase&) = delete;
    CCellNodeBase& operator=(const CCellNodeBase&) = delete;

    // ---- Virtual interface (in slot order) ---------------------------------------------------
    // Class name stored in the file; "CCellNodeBase" for the abstract base.
    std::string_view GetArchiveClassName() const override { return "CCellNodeBase"; }
    void Serialize(platform::Archive& ar) override;

    // Copies parent pointer, name, MemoText, TempStr2..4, IconNumber and Temp1..4. The parent is
    // borrowed: a copy made for editing must not outlive the edit of its source.
    virtual void CopyValues(const CCellNodeBase* src);

    // Child walk. A leaf gives no positions; GetNext, GetPrev and GetAt throw
    // std::invalid_argument for "no position".
    virtual NodePosition GetHeadPosition() const { return {}; }
    virtual NodePosition GetTailPosition() const { return {}; }
    virtual CCellNodeBase* GetNext(NodePosition& pos) const;
    virtual CCellNodeBase* GetPrev(NodePosition& pos) const;
    virtual CCellNodeBase* GetAt(NodePosition pos) const;
    // Detach and hand over the first (last) child; null when there is none.
    virtual std::unique_ptr<CCellNodeBase> RemoveHead() { return nullptr; }
    virtual std::unique_ptr<CCellNodeBase> RemoveTail() { return nullptr; }
    virtual bool IsEmpty() const { return true; }

    virtual int GetNodeType() const { return CELLNODE_ABSTRACT; }
    // The files a task sends when this folder itself is chosen: what a live or zip folder lists.
    // Other nodes list none here; their send paths come from the file and folder nodes' own calls.
    virtual void GetListedFileNames(CellFileList* names) { (void)names; }
    // Whether the operator may create, paste or drop a node of that type here. Loading a stored
    // tree does not ask: a file keeps what it holds.
    virtual bool CanAcceptChild(int nType) const;
    virtual bool HasNoChildren() const { return true; }
    virtual bool CanDrag() const { return !IsBusy(); }
    virtual bool CanDelete() const { return !IsBusy(); }
    virtual bool CanRename() const { return !IsBusy(); }
    virtual bool CanCopy() const { return !IsBusy(); }
    virtual bool IsDynamic() const { return false; }
    virtual bool IsAccessible() const;
    virtual bool IsStateBusy() const { return GetState() == kCellNodeStateBusy; }
    virtual bool BuildContextMenu(CCellMenu* menu);
    virtual bool BuildNewMenu(CCellMenu* menu);

    // Tree walks of the document's task threads.
    virtual int Startup();
    virtual bool Cancel(platform::Event* hEvent);
    virtual int PollTasks(platform::Event* hCancel);
    virtual bool HasActiveTasks() const;
    virtual int CountActiveTasks() const;
    virtual void ForceTerminate(bool bLog);
    // The subtree is about to be destroyed: every run in it is stopped for good (within the close
    // time-outs; a thread stuck in a plug-in is abandoned) before any node of it goes.
    virtual void DetachRuns();
    virtual bool HasTasks() const;
    virtual bool BuildTaskMenu(CCellMenu* menu, int number);
    // The Task menu command nID; a machine gives the task it acted on back through ppTarget.
    virtual void OnTaskCommand(uint32_t nID, CellFileList* pFiles, CCellNodeBase** ppTarget);
    virtual int StopAll(bool bUser);
    // This node runs, or a node below it does (not through a node that hides its runs, see
    // HideRunsBelow). Any thread; no walk of the subtree.
    virtual bool IsBusy() const;
    virtual bool IsSelfOrAncestorRunning() const;
    virtual bool IsTask() const { return false; }
    virtual bool IsSendRequested() const { return false; }
    virtual bool IsReceiveRequested() const { return false; }
    virtual bool IsRunning() const { return false; }
    virtual void StartRun(CellFileList* pFiles);
    virtual void AddFilesToRun(CellFileList* pFiles);
    virtual void Stop(bool bUser);
    virtual bool IsShownInTree() const;
    virtual int GetState() const { return m_State.load(); }
    virtual void SetState(int state) { m_State.store(state); }
    virtual int GetOverlayState() const { return m_OverlayState.load(); }
    virtual void SetOverlayState(int state) { m_OverlayState.store(state); }
    // A new information tab for this node; the caller owns it.
    virtual std::unique_ptr<CCellTabDialog> CreateTabDialog(CellParentWindow pParent);
    // Traces a non-empty line and hands it to the parent; the group node above keeps it.
    virtual int LogMessage(std::string_view text, int severity);

    // ---- Running mark ----------------------------------------------------------------------------
    // A node whose IsRunning can be true keeps its mark equal to it: it sets the mark in the same
    // step (under the same lock) as the state IsRunning reads, whatever the thread. A node's mark
    // never outlives it. Tests' stand-in nodes set it with their own running flag.
    void SetRunningMark(bool running);
    bool HasRunningMark() const { return m_RunningMark.load(); }
    // Marked nodes in the process, for tests.
    static size_t CountRunningMarks();

    // ---- Plain accessors (any thread; none locks) ---------------------------------------------
    // The name may be read by run threads while the user renames the node: both go through a
    // lock (one of a small shared set, so a node costs no extra memory).
    std::string GetName() const;
    void SetName(const std::string& name);
    std::string GetMemoText() const { return m_MemoText; }
    void SetMemoText(const std::string& text) { m_MemoText = text; }
    int GetIconNumber() const { return m_IconNumber; }
    void SetIconNumber(int number) { m_IconNumber = number; }
    CCellNodeBase* GetParent() const { return m_Parent; }
    void SetParent(CCellNodeBase* parent) { m_Parent = parent; }
    INodeDocument* GetDocument() const { return m_Document; }
    // The handle that names this node beyond the current call (see node_handle.h).
    NodeHandle GetHandle() const { return NodeHandle(m_HandleId); }
    void SetDocument(INodeDocument* document) { m_Document = document; }
    // The first of the three GUIDs (the schedule node keeps its database id there).
    CGuid GetGuid() const { return m_Guids[0]; }
    void SetGuid(const CGuid& guid);

    // Identity text: a three-letter kind prefix and a braced GUID text.
    const std::string& GetIdentity() const { return m_Identity; }
    void SetIdentity(const std::string& identity) { m_Identity = identity; }

    // Spare persisted fields (index 2..4 for TempStr, 1..4 for Temp, 1..10 for dwTemp, 1..5 for
    // strTemp, 1..3 for Guids, as the stored names count them).
    std::string GetTempStr(int index) const { return SpareFields().tempStr.at(index - 2); }
    void SetTempStr(int index, const std::string& text);
    int GetTemp(int index) const { return SpareFields().temp.at(index - 1); }
    void SetTemp(int index, int value);
    uint32_t GetDwTemp(int index) const { return SpareFields().dwTemp.at(index - 1); }
    void SetDwTemp(int index, uint32_t value);
    std::string GetStrTemp(int index) const { return SpareFields().strTemp.at(index - 1); }
    void SetStrTemp(int index, const std::string& text);
    const CGuid& GetGuidAt(int index) const { return m_Guids.at(index - 1); }
    void SetGuidAt(int index, const CGuid& guid) { m_Guids.at(index - 1) = guid; }

    CSecurityACList& GetAccessList() { return m_AccessList; }
    const CSecurityACList& GetAccessList() const { return m_AccessList; }
    // The logged-in user's lowest level in this node's list (8 while security is off).
    int GetAccessLevel() const;

    // ancestor when it is met walking up from the parent, else null.
    CCellNodeBase* IsDescendantOf(const CCellNodeBase* ancestor) const;
    // Nearest ancestor (never this node) of the given type; null when none.
    CCellNodeBase* GetAncestorOfType(int nType) const;

    // Text export of this node's element at the given depth.
    void WriteXml(std::FILE* file, int depth) const;

    // Edit holds: while a property sheet edits a node, runs of it and of the commands below it
    // wait (CNodeEditHold). When the last hold of a node goes, every node of its subtree that is
    // no longer held gets OnEditHoldReleased (a command then starts what waited). GUI thread.
    void AddEditHold() { m_EditHolds.fetch_add(1); }
    void ReleaseEditHold();
    // This node or an ancestor is held (any thread).
    bool IsEditHeld() const;

    // The dependency of a command's next queued start; not stored; only commands use it, under
    // their machine's queue lock.
    QueueDependency m_DependsOn;

protected:
    // For the constructors of derived kinds: true when this node is being made for a record (see
    // CellNodeLoadConstruction), whose own identity texts the record then supplies.
    bool IsMadeForRecord() const { return m_Identity.empty(); }
    // Reads or writes the base record (version word first), under the version rule.
    void SerializeBaseRecord(platform::Archive& ar);
    // The element's content after its spare fields (a command's protocol block, a cell's or a
    // machine's children); nothing by default.
    virtual void WriteXmlContent(std::FILE* file, int depth) const;
    // The element's type lines (GUID lines of cells, machines, commands...); none by default.
    virtual void WriteXmlTypeLines(std::FILE* file, int depth) const;
    // The node is no longer held (see AddEditHold); nothing by default.
    virtual void OnEditHoldReleased() {}
    // For constructors: this node is never busy, and what runs below it leaves its ancestors
    // idle (a folder).
    void HideRunsBelow() { m_HidesRunsBelow = true; }

private:
    // The spare texts and numbers of the record, nearly always empty: kept out of the node until
    // one is set.
    struct SpareFieldBlock {
        std::array<std::string, 3> tempStr;  // TempStr2..4
        std::array<std::string, 5> strTemp;  // strTemp1..5
        std::array<int, 4> temp{};           // Temp1..4
        std::array<uint32_t, 10> dwTemp{};   // dwTemp1..10
    };
    // The node's spare fields, or an empty block when none was set (never makes the block).
    const SpareFieldBlock& SpareFields() const;
    SpareFieldBlock& MutableSpareFields();
    // Sets one spare field (index from 0, checked); makes the block only for a non-empty value.
    template <class Field, class Value>
    void SetSpareField(Field SpareFieldBlock::*field, size_t index, const Value& value);

    CSecurityACList m_AccessList;
    std::string m_Name = "Untitled";
    std::string m_MemoText;
    std::unique_ptr<SpareFieldBlock> m_SpareFields;  // null while every spare field is empty
    int m_IconNumber = 0;
    CCellNodeBase* m_Parent = nullptr;
    std::string m_Identity;
    INodeDocument* m_Document = nullptr;
    std::atomic<int> m_State{kCellNodeStateIdle};
    std::atomic<int> m_OverlayState{0};
    std::atomic<int> m_EditHolds{0};
    // In the padding before the GUIDs: a node costs no more for them.
    std::atomic<bool> m_RunningMark{false};  // changed under the running list's lock
    bool m_HidesRunsBelow = false;
    std::array<CGuid, 3> m_Guids;
    const uint64_t m_HandleId;
};

// Holds a node for the life of the object (see CCellNodeBase::AddEditHold).
class CNodeEditHold {
public:
    explicit CNodeEditHold(CCellNodeBase* node) : m_Node(node) {
        if (m_Node != nullptr)
            m_Node->AddEditHold();
    }
    ~CNodeEditHold() {
        if (m_Node != nullptr)
            m_Node->ReleaseEditHold();
    }
    CNodeEditHold(const CNodeEditHold&) = delete;
    CNodeEditHold& operator=(const CNodeEditHold&) = delete;

private:
    CCellNodeBase* m_Node;
};

// The nodes the calling thread has stepped to in child walks and busy checks so far (a test's
// measure of what one pass of the window costs; never reset).
uint64_t NodeVisitsOnThisThread();
void CountNodeVisits(uint64_t count);

// The version rule every node record applies when loading: a version above current shows
// message 243 and abandons the load (platform::UserException); an older one marks the document
// converted. Returns the version.
uint32_t CheckRecordVersion(uint32_t version, uint32_t current);
// While one exists, the refusals of what a file holds that are shown on its thread (a newer
// version, an unknown sub-version) name the file a document is reading.
class ScopedFileBeingRead {
public:
    explicit ScopedFileBeingRead(const std::string& path);
    ~ScopedFileBeingRead();
    ScopedFileBeingRead(const ScopedFileBeingRead&) = delete;
    ScopedFileBeingRead& operator=(const ScopedFileBeingRead&) = delete;

private:
    std::string m_Previous;
};
// The string-table message as an OK box, followed by the name of the file being read, if any.
void ShowFileRefusal(uint32_t stringId);
// While one exists on a thread, the next node constructed there leaves its identity text and
// first GUID empty: it is about to read them from a record (the class registry's factories use
// it). A record too old to hold them makes them then.
class CellNodeLoadConstruction {
public:
    CellNodeLoadConstruction();
    ~CellNodeLoadConstruction();
    CellNodeLoadConstruction(const CellNodeLoadConstruction&) = delete;
    CellNodeLoadConstruction& operator=(const CellNodeLoadConstruction&) = delete;
    static bool IsActive();
};

// A fresh braced GUID text for an identity ("CLL", "MCH"... go in front).
std::string NewIdentityGuidText();
// The same for an identity remade while loading an older record.
std::string RecreateIdentityGuidText();
// Reads a version word and applies the rule.
uint32_t ReadRecordVersion(platform::Archive& ar, uint32_t current);
