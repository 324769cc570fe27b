/*
 * Gives tree nodes their shared behaviour: identity, guarded names, optional spare values, and run
 * control that spreads from a node to its children. Starting, polling, cancelling and stopping
 * walk down through GetHeadPosition and GetNext, while log lines, edit holds and ancestor searches
 * follow m_Parent upwards. Which nodes run now is kept in one process-wide list under its own
 * lock, so the busy question climbs from the running nodes instead of searching a subtree. Derived
 * classes supply the child walk and override the steps that do real work.
 */
#include "celltree/cell_node_base.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "celltree/cell_child_node.h"
#include "celltree/node_run_services.h"
#include "foundation/scrambler.h"
#include "foundation/trace_log.h"
#include "platform/event.h"

namespace {

// The program's own file name, as the trace lines of the log chain name it.
const std::string& ModuleFileName() {
    // Worked out once, on the first call. readlink adds no terminating zero, so the string is
    // built from the returned length; "/opt/bin/app" gives "app".
    static const std::string name = [] {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length <= 0)
            return std::string("Vexa");
        std::string path(buffer, static_cast<size_t>(length));
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }();
    return name;
}

}  // namespace

// The scrambler only lends its GUID generators here; nodes do not keep one each.
std::string NewIdentityGuidText() { return CGuidScrambler().CreateGuidText(); }

std::string RecreateIdentityGuidText() {
    char text[40];
    const int length = CGuidScrambler().RecreateGuidText(text);
    return std::string(text, static_cast<size_t>(length));
}

namespace {
// One flag per thread, so a load on one thread leaves nodes made on another with their identity.
thread_local bool t_LoadConstruction = false;
}  // namespace

// The first node built on this thread uses the flag up; the destructor clears it too, in case no
// node was made in the scope.
CellNodeLoadConstruction::CellNodeLoadConstruction() { t_LoadConstruction = true; }
CellNodeLoadConstruction::~CellNodeLoadConstruction() { t_LoadConstruction = false; }
bool CellNodeLoadConstruction::IsActive() { return t_LoadConstruction; }

CCellNodeBase::CCellNodeBase() : m_HandleId(node_handles::Register(this)) {
    // Only the node being made for the record skips them (its base part is built first); nodes
    // that its own constructor makes get theirs.
    if (std::exchange(t_LoadConstruction, false))
        return;
    // When no system GUID can be made, m_Guids[0] keeps its initial value and the node still has
    // its text identity.
    m_Identity = "CLL" + NewIdentityGuidText();
    GUID guid;
    if (CreateSystemGuid(guid))
        m_Guids[0] = guid;
}

CCellNodeBase::~CCellNodeBase() {
    // A run never outlives its node's destruction (DetachRuns): no mark is set meanwhile.
    if (m_RunningMark.load())
        SetRunningMark(false);
    // From here on a handle to this node finds nothing, so a hint still waiting in a queue answers
    // null for it.
    node_handles::Unregister(m_HandleId);
}

// The copy gets the source's parent pointer but is not entered among that parent's children.
// Identity, GUIDs, running mark and edit holds stay the target's own.
void CCellNodeBase::CopyValues(const CCellNodeBase* src) {
    if (src == nullptr || src == this)
        return;
    m_Parent = src->m_Parent;
    // GetName returns a copy and lets its lock go before SetName takes one. Both nodes may map to
    // the same lock, so holding the two together could block this thread on itself.
    SetName(src->GetName());
    m_MemoText = src->m_MemoText;
    // If only the target has a block, the source's empty defaults overwrite its values; if neither
    // has one, none is allocated.
    if (src->m_SpareFields != nullptr || m_SpareFields != nullptr) {
        MutableSpareFields().tempStr = src->SpareFields().tempStr;
        MutableSpareFields().temp = src->SpareFields().temp;
    }
    m_IconNumber = src->m_IconNumber;
}

const CCellNodeBase::SpareFieldBlock& CCellNodeBase::SpareFields() const {
    // Shared by the nodes without a block, so reading a spare value never allocates.
    static const SpareFieldBlock kNone;
    return m_SpareFields != nullptr ? *m_SpareFields : kNone;
}

CCellNodeBase::SpareFieldBlock& CCellNodeBase::MutableSpareFields() {
    if (m_SpareFields == nullptr)
        m_SpareFields = std::make_unique<SpareFieldBlock>();
    return *m_SpareFields;
}

// An empty value on a node without the block leaves it unmade; the index is checked all the same.
template <class Field, class Value>
void CCellNodeBase::SetSpareField(Field SpareFieldBlock::*field, size_t index, const Value& value) {
    if (value == Value{} && m_SpareFields == nullptr)
        (void)(SpareFields().*field).at(index);
    else
        (MutableSpareFields().*field).at(index) = value;
}

void CCellNodeBase::SetTempStr(int index, const std::string& text) {
    // These numbers start at 2: index 2 is slot 0. Index 1 gives -1, which becomes a huge size_t,
    // and at() throws std::out_of_range.
    SetSpareField(&SpareFieldBlock::tempStr, static_cast<size_t>(index - 2), text);
}

void CCellNodeBase::SetStrTemp(int index, const std::string& text) {
    SetSpareField(&SpareFieldBlock::strTemp, static_cast<size_t>(index - 1), text);
}

void CCellNodeBase::SetTemp(int index, int value) {
    SetSpareField(&SpareFieldBlock::temp, static_cast<size_t>(index - 1), value);
}

void CCellNodeBase::SetDwTemp(int index, uint32_t value) {
    SetSpareField(&SpareFieldBlock::dwTemp, static_cast<size_t>(index - 1), value);
}

// The answer of a node without children. The walks here use GetNext's result unchecked, so a class
// that gives a head position must override this, return a node for it and move the position on
// until it is zero.
CCellNodeBase* CCellNodeBase::GetNext(NodePosition&) const { return nullptr; }

CCellNodeBase* CCellNodeBase::GetPrev(NodePosition&) const { return nullptr; }

CCellNodeBase* CCellNodeBase::GetAt(NodePosition) const { return nullptr; }

bool CCellNodeBase::CanAcceptChild(int) const { return false; }

// The node type decides first, whatever the access list says. A dynamic node directly under a
// non-dynamic parent is still judged by its own access level; only those below it skip the check.
bool CCellNodeBase::IsAccessible() const {
    switch (GetNodeType()) {
    case CELLNODE_ROOT:
    case CELLNODE_FILE:
    case CELLNODE_URL:
    case CELLNODE_SCHEDULE_FILE:
    case CELLNODE_LIVEFILE:
    case CELLNODE_ZIPFILE: return true;
    default: break;
    }
    // Listings of live and zip folders carry no access list of their own.
    if (IsDynamic() && m_Parent != nullptr && m_Parent->IsDynamic())
        return true;
    return GetAccessLevel() != 0;
}

bool CCellNodeBase::BuildContextMenu(CCellMenu*) { return false; }

bool CCellNodeBase::BuildNewMenu(CCellMenu*) { return false; }

// Cancel is asked again before each child, so a request made while one child starts keeps its
// later siblings from starting. The answer is 0 either way.
int CCellNodeBase::Startup() {
    INodeRunServices& services = GetNodeRunServices();
    if (services.IsCancelRequested())
        return 0;
    NodePosition pos = GetHeadPosition();
    while (pos) {
        if (services.IsCancelRequested())
            break;
        GetNext(pos)->Startup();
    }
    return 0;
}

// False at once when a cancel request already stands; true when one appears during the walk or a
// child answers true. A child's true does not end the walk, so its siblings are still asked. The
// event is set here only where a standing request is seen.
bool CCellNodeBase::Cancel(platform::Event* hEvent) {
    INodeRunServices& services = GetNodeRunServices();
    if (services.IsCancelRequested()) {
        if (hEvent != nullptr)
            hEvent->Set();
        return false;
    }
    bool result = false;
    NodePosition pos = GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = GetNext(pos);
        if (services.IsCancelRequested()) {
            if (hEvent != nullptr)
                hEvent->Set();
            result = true;
            break;
        }
        if (child->Cancel(hEvent))
            result = true;
    }
    return result;
}

// Adds up the children's answers, but one negative answer makes the total -1 for good: 2, 0, 3
// give 5, while 2, -1, 3 give -1. The remaining children are polled even then.
int CCellNodeBase::PollTasks(platform::Event* hCancel) {
    int result = 0;
    NodePosition pos = GetHeadPosition();
    while (pos) {
        const int answer = GetNext(pos)->PollTasks(hCancel);
        if (answer < 0)
            result = -1;
        else if (result >= 0)
            result += answer;
    }
    return result;
}

bool CCellNodeBase::HasActiveTasks() const {
    NodePosition pos = GetHeadPosition();
    while (pos)
        if (GetNext(pos)->HasActiveTasks())
            return true;
    return false;
}

// Counts direct children with something active, not the tasks themselves: a child that has three
// active tasks below it adds 1.
int CCellNodeBase::CountActiveTasks() const {
    int count = 0;
    NodePosition pos = GetHeadPosition();
    while (pos)
        if (GetNext(pos)->HasActiveTasks())
            ++count;
    return count;
}

// Children are ended before this node turns idle.
void CCellNodeBase::ForceTerminate(bool bLog) {
    NodePosition pos = GetHeadPosition();
    while (pos)
        GetNext(pos)->ForceTerminate(bLog);
    SetState(kCellNodeStateIdle);
}

void CCellNodeBase::DetachRuns() {
    NodePosition pos = GetHeadPosition();
    while (pos)
        GetNext(pos)->DetachRuns();
}

// Looks at direct children only; a task deeper down does not count.
bool CCellNodeBase::HasTasks() const {
    NodePosition pos = GetHeadPosition();
    while (pos)
        if (GetNext(pos)->IsTask())
            return true;
    return false;
}

bool CCellNodeBase::BuildTaskMenu(CCellMenu*, int) { return false; }

void CCellNodeBase::OnTaskCommand(uint32_t, CellFileList*, CCellNodeBase**) {}

int CCellNodeBase::StopAll(bool bUser) {
    INodeRunServices& services = GetNodeRunServices();
    // Done before the cancel check, so the node's file searches are removed even when a request
    // already stands.
    services.RemoveFileSearchTasksOf(this);
    if (services.IsCancelRequested())
        return 1;
    services.PostCancelDialogAction(kCancelActionShowText, 0, this, GetName());
    // The node itself stops before its children are asked to.
    Stop(bUser);
    NodePosition pos = GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = GetNext(pos);
        if (services.IsCancelRequested())
            return 1;
        child->StopAll(bUser);
    }
    return 0;
}

namespace {
// The nodes of the process that run now (few: a node is listed from its run's start to its end).
// Never destroyed: nodes of static objects may go after it would.
struct RunningList {
    std::mutex lock;
    std::vector<const CCellNodeBase*> nodes;  // under lock
    std::atomic<size_t> size{0};              // nodes.size(), for the check without the lock
};

RunningList& Running() {
    static RunningList* list = new RunningList;
    return *list;
}

// Being per thread, the count needs no lock, and a caller measures only its own walks.
thread_local uint64_t t_NodeVisits = 0;
}  // namespace

void CountNodeVisits(uint64_t count) { t_NodeVisits += count; }
uint64_t NodeVisitsOnThisThread() { return t_NodeVisits; }

void CCellNodeBase::SetRunningMark(bool running) {
    RunningList& list = Running();
    std::lock_guard<std::mutex> lock(list.lock);
    // A repeated call with the same value changes nothing, so a node is listed at most once.
    if (m_RunningMark.load() == running)
        return;
    m_RunningMark.store(running);
    if (running) {
        list.nodes.push_back(this);
    } else {
        // The list has no order, so the last entry fills the gap: removing A from A, B, C leaves
        // C, B.
        auto it = std::find(list.nodes.begin(), list.nodes.end(), this);
        if (it != list.nodes.end()) {
            *it = list.nodes.back();
            list.nodes.pop_back();
        }
    }
    list.size.store(list.nodes.size());
}

size_t CCellNodeBase::CountRunningMarks() { return Running().size.load(); }

// True when this node or one below it runs, unless a hiding node lies on the way. With A over B
// over C and C running, A and B are busy; if B hides its runs, neither is. A hiding node also
// conceals its own run from its ancestors.
bool CCellNodeBase::IsBusy() const {
    if (m_HidesRunsBelow)
        return false;
    RunningList& list = Running();
    // With nothing running, the usual walk and the lock are skipped.
    if (list.size.load() == 0)
        return false;
    // The parent chains of running nodes stay put while they run (a busy node is never moved),
    // and the list's lock keeps each listed node alive: its destructor takes it off first.
    std::lock_guard<std::mutex> lock(list.lock);
    uint64_t visits = 0;
    bool busy = false;
    for (const CCellNodeBase* running : list.nodes) {
        for (const CCellNodeBase* node = running; node != nullptr; node = node->m_Parent) {
            ++visits;
            if (node == this) {
                busy = true;
                break;
            }
            if (node->m_HidesRunsBelow)
                break;
        }
        if (busy)
            break;
    }
    CountNodeVisits(visits);
    return busy;
}

// Looks upwards, the opposite of IsBusy, and takes no notice of m_HidesRunsBelow.
bool CCellNodeBase::IsSelfOrAncestorRunning() const {
    if (IsRunning())
        return true;
    return m_Parent != nullptr && m_Parent->IsSelfOrAncestorRunning();
}

void CCellNodeBase::StartRun(CellFileList*) {}

// A hold on a node covers its whole subtree, so the chain up to the root is searched.
bool CCellNodeBase::IsEditHeld() const {
    for (const CCellNodeBase* node = this; node != nullptr; node = node->m_Parent)
        if (node->m_EditHolds.load() > 0)
            return true;
    return false;
}

void CCellNodeBase::ReleaseEditHold() {
    // fetch_sub gives the count before the release: with two holds the first release sees 2 and
    // returns, the second sees 1 and goes on. While an ancestor still holds, nothing is announced;
    // that ancestor's last release reaches this node.
    if (m_EditHolds.fetch_sub(1) != 1 || IsEditHeld())
        return;
    // Depth first: the released node, then its children in order.
    std::vector<CCellNodeBase*> pending{this};
    while (!pending.empty()) {
        CCellNodeBase* node = pending.back();
        pending.pop_back();
        if (node->m_EditHolds.load() > 0)
            continue;  // still held itself: its subtree waits for its own release
        node->OnEditHoldReleased();
        // Read after the callback, so children it added or removed are taken as they now are.
        // Nodes waiting in pending are plain pointers, so a callback must not delete one of them.
        std::vector<CCellNodeBase*> children;
        for (NodePosition pos = node->GetHeadPosition(); pos;)
            children.push_back(node->GetNext(pos));
        // Pushed in reverse because pending is taken from its end: for children X, Y, X and its
        // subtree come before Y.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

void CCellNodeBase::AddFilesToRun(CellFileList*) {}

void CCellNodeBase::Stop(bool) {}

bool CCellNodeBase::IsShownInTree() const {
    return IsAccessible() && dynamic_cast<const CCellChildNodeBase*>(this) == nullptr;
}

std::unique_ptr<CCellTabDialog> CCellNodeBase::CreateTabDialog(CellParentWindow pParent) {
    return GetTabDialogFactory().CreateTab(CellTabKind::Folder, this, pParent);
}

// Each node that runs this version writes its own trace line before passing the text up, so a line
// climbing through three of them is traced three times. An empty text is not traced but still goes
// up, since a group node posts a hint for it.
int CCellNodeBase::LogMessage(std::string_view text, int severity) {
    if (!text.empty()) {
        const std::string line =
            "[" + ModuleFileName() + "] \"" + std::string(text) + "\" (severity=" + std::to_string(severity) + ")";
        WriteTrace(line);
    }
    if (m_Parent == nullptr)
        return 0;
    try {
        return m_Parent->LogMessage(text, severity);
    } catch (...) {
        // A failing log sink never stops the sender.
        return 0;
    }
}

void CCellNodeBase::SetGuid(const CGuid& guid) {
    if (!(m_Guids[0] == guid))
        m_Guids[0] = guid;
}

int CCellNodeBase::GetAccessLevel() const { return static_cast<int>(m_AccessList.GetLowestAccessLevel()); }

// The search starts at the parent, so a node is not its own descendant.
CCellNodeBase* CCellNodeBase::IsDescendantOf(const CCellNodeBase* ancestor) const {
    for (CCellNodeBase* node = m_Parent; node != nullptr; node = node->m_Parent)
        if (node == ancestor)
            return node;
    return nullptr;
}

// The nearest match wins when several ancestors have the type.
CCellNodeBase* CCellNodeBase::GetAncestorOfType(int nType) const {
    for (CCellNodeBase* node = m_Parent; node != nullptr; node = node->m_Parent)
        if (node->GetNodeType() == nType)
            return node;
    return nullptr;
}

namespace {
// Name locks shared by all nodes, chosen by the node's address.
std::mutex& NameLockOf(const CCellNodeBase* node) {
    // The shift drops the low address bits, which alignment makes much alike: address 0x1230
    // becomes 291, and 291 % 64 picks lock 35. Unrelated nodes can share a lock, so never take a
    // second name lock while holding one.
    static std::array<std::mutex, 64> locks;
    return locks[(reinterpret_cast<uintptr_t>(node) >> 4) % locks.size()];
}
}  // namespace

// Returned by value, so the caller's text stays unchanged when another thread renames the node.
std::string CCellNodeBase::GetName() const {
    std::lock_guard<std::mutex> lock(NameLockOf(this));
    return m_Name;
}

void CCellNodeBase::SetName(const std::string& name) {
    std::lock_guard<std::mutex> lock(NameLockOf(this));
    m_Name = name;
}
