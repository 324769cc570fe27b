/*
 * Drives the commands under one machine node as a group: starts, polls, cancels and terminates
 * them, and derives the machine's display state from theirs. The group walks pick the command
 * children out of the child list through AsMachineCommand or by node type. IncrementRunningTasks
 * and DecrementRunningTasks change the count under m_QueueLock, pass the difference on to the
 * document's total and then have RefreshMachineState work out the state and queue a hint for the
 * views. Where locks nest here, m_QueueLock is the outer one, with m_SettingsLock or
 * m_ChildListLock taken inside it. Log text is stamped once and then goes both to the log writer
 * and to the base node.
 */
#include "engine/machine/machine_node.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "celltree/cell_node_base.h"
#include "celltree/node_document.h"
#include "celltree/node_run_services.h"
#include "engine/machine/machine_command.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "security/security_query.h"

namespace {

constexpr int kMaxLoggedStringLength = 255;

// Calls fn(child, command) for every command child, in child order, until fn answers false.
template <class Node, class Fn>
void ForEachCommand(Node& machine, Fn&& fn) {
    NodePosition pos = machine.GetHeadPosition();
    while (pos) {
        // GetNext has already moved pos past this child when fn runs, so the walk does not read
        // the child again afterwards.
        CCellNodeBase* child = machine.GetNext(pos);
        IMachineCommand* command = AsMachineCommand(child);
        if (command != nullptr && !fn(*child, *command))
            return;
    }
}

}  // namespace

// Gives null for a null node, for another node type, and for a node of the command type that does
// not implement IMachineCommand. The cast has to be dynamic because it crosses from the node class
// to an interface that is not its base.
IMachineCommand* AsMachineCommand(CCellNodeBase* node) {
    if (node == nullptr || node->GetNodeType() != CELLNODE_COMMAND)
        return nullptr;
    return dynamic_cast<IMachineCommand*>(node);
}

// Const is cast away only to share the lookup above; the caller gets a const pointer back.
const IMachineCommand* AsMachineCommand(const CCellNodeBase* node) {
    return AsMachineCommand(const_cast<CCellNodeBase*>(node));
}

// A node made for a record leaves m_Guid empty here, so no new identity is generated for it;
// others start with "MCH" and a new GUID text.
CMachineNode::CMachineNode() {
    if (!IsMadeForRecord())
        m_Guid = "MCH" + NewIdentityGuidText();
}

// Test and creation happen under one lock, so two bridges asking first at the same time get the
// same mailbox. The returned share keeps the mailbox alive even after the machine is gone.
std::shared_ptr<CBridgeMailbox> CMachineNode::GetSharedBridgeMailbox() {
    std::lock_guard<std::mutex> lock(m_BridgeMailboxLock);
    if (!m_BridgeMailbox)
        m_BridgeMailbox = std::make_shared<CBridgeMailbox>();
    return m_BridgeMailbox;
}

CMachineNode::~CMachineNode() {
    // The runs of the commands use this machine (its log, its queue, its settings): they are
    // stopped while the machine is still whole and the commands are still its children, and the
    // commands go before any member does.
    StopCommandRuns();
    DeleteAllChildren();
    m_FileErrorMessages.clear();
    m_ResultMessages.clear();
    // The guard ends with the destructor body, before the member mutex it holds is destroyed.
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    m_CommandQueue.RemoveAll();
}

bool CMachineNode::ApplySettings(const MachineSettings& settings) {
    // The count takes and releases the queue lock before the settings lock is taken. Holding both
    // in the order settings, queue could deadlock with IncrementRunningTasks, which reads
    // MultipleTasks while it holds the queue lock.
    if (GetRunningTaskCount() > 0 || IsRunning())
        return false;
    // Not nested in the queue lock: a start copies the settings while the queue may be held.
    std::lock_guard<std::mutex> lock(m_SettingsLock);
    // Assigns the MachineSettings base part alone; identity, message maps, children and queue stay
    // as they are.
    static_cast<MachineSettings&>(*this) = settings;
    return true;
}

void CMachineNode::StopCommandRuns() {
    for (NodePosition pos = GetHeadPosition(); pos;) {
        CCellNodeBase* child = GetNext(pos);
        if (child != nullptr && child->GetNodeType() == CELLNODE_COMMAND) {
            child->DetachRuns();
        }
    }
}

// Judges by type only and does not count: a second schedule is accepted too, but GetScheduleNode
// and VisitScheduleChild use just the first one.
bool CMachineNode::CanAcceptChild(int nType) const {
    switch (nType) {
    case CELLNODE_SCHEDULE:
    case CELLNODE_COMMAND:
    case CELLNODE_FOLDER:
    case CELLNODE_FILE:
    case CELLNODE_LIVEFOLDER:
    case CELLNODE_LIVEFILE:
    case CELLNODE_ZIPFOLDER:
    case CELLNODE_ZIPFILE: return true;
    default: return false;
    }
}

// The old content of dest is replaced, not merged. Copying a map onto itself changes nothing.
void CMachineNode::CopyMessageMap(const CMachineMessageMap* source, CMachineMessageMap* dest) {
    if (source == nullptr || dest == nullptr || source == dest)
        return;
    *dest = *source;
}

// ---- Running-task count and display state -----------------------------------------------------

int CMachineNode::GetRunningTaskCount() const {
    // The number can be out of date as soon as the lock is released; code that must act on an
    // unchanged count has to hold m_QueueLock itself, which is possible because the lock is
    // re-entrant.
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    return m_RunningTaskCount;
}

// With MultipleTasks each call adds one; without it the count stops at 1. Two calls from 0 give 2
// in the first case and 1 in the second, and the document's total rises by the same 2 or 1 because
// it is told only when wentUp is set.
void CMachineNode::IncrementRunningTasks() {
    int count;
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
        bool wentUp = false;
        if (HasMultipleTasks()) {
            ++m_RunningTaskCount;
            wentUp = true;
        } else if (m_RunningTaskCount == 0) {
            m_RunningTaskCount = 1;
            wentUp = true;
        }
        if (wentUp && GetDocument() != nullptr)
            GetDocument()->AddRunningTasks(1);
        count = m_RunningTaskCount;
        SetRunningMark(count > 0);
    }
    // Uses the copied count, so the state matches what this call produced even if another thread
    // changes the member meanwhile.
    RefreshMachineState(count);
}

// With MultipleTasks one task is taken off and the count stays at 0 when it is there already.
// Without it the whole count is cleared, and the document's total drops by exactly the old value,
// so an extra call at 0 takes off nothing.
void CMachineNode::DecrementRunningTasks() {
    int count;
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
        if (HasMultipleTasks()) {
            if (m_RunningTaskCount > 0) {
                --m_RunningTaskCount;
                if (GetDocument() != nullptr)
                    GetDocument()->AddRunningTasks(-1);
            }
        } else {
            const int old = m_RunningTaskCount;
            m_RunningTaskCount = 0;
            if (GetDocument() != nullptr)
                GetDocument()->AddRunningTasks(-old);
        }
        count = m_RunningTaskCount;
        SetRunningMark(count > 0);
    }
    RefreshMachineState(count);
}

// Clears the count in one step whatever the mode: an old count of 3 takes 3 off the document's
// total.
void CMachineNode::ResetRunningTasks() {
    int count;
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
        const int old = m_RunningTaskCount;
        m_RunningTaskCount = 0;
        if (GetDocument() != nullptr)
            GetDocument()->AddRunningTasks(-old);
        count = m_RunningTaskCount;
        SetRunningMark(false);
    }
    RefreshMachineState(count);
}

// The visitor runs with the child-list lock held, so it should be brief and must not wait for a
// thread that needs that lock. Its answer is passed through, so false can also mean that the
// visitor itself said false.
bool CMachineNode::VisitScheduleChild(const std::function<bool(CCellNodeBase*)>& visit) const {
    std::lock_guard<std::recursive_mutex> lock(m_ChildListLock);
    for (NodePosition pos = GetHeadPosition(); pos;) {
        CCellNodeBase* child = GetNext(pos);
        if (child->GetNodeType() == CELLNODE_SCHEDULE)
            return visit(child);
    }
    return false;
}

// States are compared as plain numbers: commands in states 0, 3 and 2 give 3. Without commands the
// result is 0.
int CMachineNode::GetHighestCommandState() const {
    std::lock_guard<std::recursive_mutex> lock(m_ChildListLock);
    int highest = 0;
    ForEachCommand(*this, [&](const CCellNodeBase& child, const IMachineCommand&) {
        highest = std::max(highest, child.GetState());
        return true;
    });
    return highest;
}

// Without a document neither the state nor a hint is set. A count of 0 or 1 takes the highest
// command state; from 2 on the machine shows kMachineStateSeveralRunning, whatever its commands
// show.
void CMachineNode::RefreshMachineState(int count) {
    INodeDocument* document = GetDocument();
    if (document == nullptr)
        return;
    int state;
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
        // GetHighestCommandState takes the child-list lock inside the queue lock, so code that
        // holds the child-list lock must not go on to take the queue lock.
        state = count < 2 ? GetHighestCommandState() : kMachineStateSeveralRunning;
    }
    SetState(state);
    document->QueueStateHint(this, state);
}

void CMachineNode::QueueState(CCellNodeBase* node, int state) {
    if (INodeDocument* document = GetDocument())
        document->QueueStateHint(node, state);
}

// Corrects in one direction only: a command that is no longer active is set to idle, while an
// active one keeps its state. The machine itself goes idle only when no command is active. With
// force, hints are queued for unchanged states as well.
void CMachineNode::RefreshCommandStates(bool force) {
    bool anyActive = false;
    ForEachCommand(*this, [&](CCellNodeBase& child, IMachineCommand& command) {
        bool changed = false;
        if (command.IsActive()) {
            anyActive = true;
        } else if (child.GetState() != kCellNodeStateIdle) {
            child.SetState(kCellNodeStateIdle);
            changed = true;
        }
        if (changed || force)
            QueueState(&child, child.GetState());
        return true;
    });
    bool changed = false;
    if (!anyActive && GetState() != kCellNodeStateIdle) {
        SetState(kCellNodeStateIdle);
        changed = true;
    }
    if (changed || force)
        QueueState(this, GetState());
}

// The icon numbers and the state numbers differ in order: icon 2 gives yellow, which is state 3,
// and icon 3 gives red, which is state 2. Other nonzero icons pass childState through.
void CMachineNode::UpdateStateFromCommand(uint32_t icon, int childState) {
    int state;
    if (icon != 0 && childState != 0) {
        switch (icon) {
        case 1: state = kMachineStateGreen; break;
        case 2: state = kMachineStateYellow; break;
        case 3: state = kMachineStateRed; break;
        default: state = childState; break;
        }
    } else {
        const int current = GetState();
        // A colour already shown stays until a nonzero icon with a nonzero childState replaces it:
        // at state 2, icon 0 with childState 5 leaves 2. The range test includes red because its
        // value lies between green and yellow.
        if (current >= kMachineStateGreen && current <= kMachineStateYellow)
            state = current;
        else if (HasMultipleTasks())
            state = GetRunningTaskCount() > 1 ? kMachineStateSeveralRunning : childState;
        else
            state = childState;
    }
    SetState(state);
}

// ---- Activity tests ------------------------------------------------------------------------------

bool CMachineNode::HasActiveTasks() const { return CountActiveTasks() > 0; }

// Asks each command itself and does not read m_RunningTaskCount, so the result can differ from the
// count behind IsRunning.
int CMachineNode::CountActiveTasks() const {
    int count = 0;
    ForEachCommand(*this, [&](const CCellNodeBase&, const IMachineCommand& command) {
        if (command.IsActive())
            ++count;
        return true;
    });
    return count;
}

// The target is compared by address. Null, or a node that is not a command child of this machine,
// gives false.
bool CMachineNode::IsCommandActive(const CCellNodeBase* target) const {
    bool active = false;
    ForEachCommand(*this, [&](const CCellNodeBase& child, const IMachineCommand& command) {
        if (&child != target)
            return true;
        active = command.IsActive();
        return false;
    });
    return active;
}

bool CMachineNode::IsOtherCommandBusy(const CCellNodeBase* except) {
    bool busy = false;
    ForEachCommand(*this, [&](CCellNodeBase& child, IMachineCommand& command) {
        if (&child == except)
            return true;
        // A wait of 0 makes this a poll. Negative answers count as busy too, and the walk ends at
        // the first busy command.
        busy = command.WaitForIdle(nullptr, 0) != 0;
        return !busy;
    });
    return busy;
}

// ---- Walks of the document's task threads ------------------------------------------------------

int CMachineNode::Startup() {
    // Without MultipleTasks the walk ends at the first command whose Startup answers nonzero;
    // commands answering 0 are passed over. With it, every command gets its turn. A cancel request
    // ends the walk but keeps the result reached so far.
    INodeRunServices& services = GetNodeRunServices();
    if (services.IsCancelRequested())
        return 0;
    services.PostCancelDialogAction(kCancelActionShowText, 0, this, GetName());
    int result = 0;
    ForEachCommand(*this, [&](CCellNodeBase& child, IMachineCommand&) {
        if (services.IsCancelRequested())
            return false;
        if (child.Startup() != 0) {
            result = 1;
            if (!HasMultipleTasks())
                return false;
        }
        return true;
    });
    return result;
}

bool CMachineNode::Cancel(platform::Event* hCancel) {
    // Keyed on who asked, not on the thread: the user's Cancel All runs on the document's cancel
    // task and hands it its cancel event; a remote request has none.
    const bool byUser = hCancel != nullptr;
    LogMessage(FormatPrintf(byUser ? "USER Cancels ALL Protocols in %s" : "Remote Command Cancels ALL Protocols in %s",
                            {GetName()}),
               0);
    INodeRunServices& services = GetNodeRunServices();
    if (services.IsCancelRequested())
        return false;
    services.PostCancelDialogAction(kCancelActionShowText, 0, this, GetName());
    // Waiting requests are dropped before the commands are cancelled, so that a command that ends
    // leaves none of them to start next.
    ClearCommandQueue();

    bool result = false;
    NodePosition pos = GetHeadPosition();
    while (pos && !services.IsCancelRequested()) {
        CCellNodeBase* child = GetNext(pos);
        if (IMachineCommand* command = AsMachineCommand(child)) {
            command->SyncRunIdleWithBusy();
            child->Cancel(hCancel);
            // True means that at least one command was asked to cancel; the answer of its own
            // Cancel is not used.
            result = true;
        } else if (child->GetNodeType() == CELLNODE_SCHEDULE) {
            if (auto* schedule = dynamic_cast<CScheduleNode*>(child))
                schedule->SetRunning(false);
        }
    }
    return result;
}

// Logs the same texts as Cancel but only passes the stop on to the commands: the queue and the
// schedule stay as they are, and a pending cancel request does not hold it back.
void CMachineNode::Stop(bool bUser) {
    LogMessage(FormatPrintf(bUser ? "USER Cancels ALL Protocols in %s" : "Remote Command Cancels ALL Protocols in %s",
                            {GetName()}),
               0);
    ForEachCommand(*this, [&](CCellNodeBase& child, IMachineCommand&) {
        child.Stop(bUser);
        return true;
    });
}

// Each command is ended and shown idle before the count is cleared, because the refresh that
// follows reads the commands' states to find the machine's own.
void CMachineNode::ForceTerminate(bool bLog) {
    if (bLog)
        LogMessage(FormatPrintf("USER Forced Termination of ALL Protocols in %s", {GetName()}), 0);
    ForEachCommand(*this, [&](CCellNodeBase& child, IMachineCommand& command) {
        command.TerminateRun();
        child.SetState(kCellNodeStateIdle);
        QueueState(&child, kCellNodeStateIdle);
        return true;
    });
    ResetRunningTasks();
    SetState(kCellNodeStateIdle);
    QueueState(this, kCellNodeStateIdle);
    RefreshMachineState();
}

// Adds up the positive answers: 1, 0 and 2 give 3. A negative answer turns the result into -1 and
// ends the walk, so later commands keep their old state. With 1 followed by -1 the result is -1,
// yet the machine is set busy because of the first command.
int CMachineNode::PollTasks(platform::Event* hCancel) {
    int result = 0;
    bool anyBusy = false;
    ForEachCommand(*this, [&](CCellNodeBase& child, IMachineCommand& command) {
        const int answer = command.WaitForIdle(hCancel, 0);
        int state = kCellNodeStateIdle;
        if (answer > 0) {
            result += answer;
            state = kCellNodeStateBusy;
            anyBusy = true;
        } else if (answer < 0) {
            result = -1;
        }
        child.SetState(state);
        // States are set on every poll, but the views get hints only when the caller passed a
        // cancel event.
        if (hCancel != nullptr)
            QueueState(&child, state);
        return result != -1;
    });
    const int state = anyBusy ? kCellNodeStateBusy : kCellNodeStateIdle;
    SetState(state);
    if (hCancel != nullptr)
        QueueState(this, state);
    return result;
}

// ---- Schedule ------------------------------------------------------------------------------------

CCellNodeBase* CMachineNode::GetScheduleNode() const {
    // Walks without the child-list lock, so a thread other than the one that edits the children
    // should use VisitScheduleChild.
    NodePosition pos = GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = GetNext(pos);
        if (child->GetNodeType() == CELLNODE_SCHEDULE)
            return child;
    }
    return nullptr;
}

// Without a schedule child the cast receives null and gives null, so nothing happens.
void CMachineNode::ClearScheduleRunning() {
    if (auto* schedule = dynamic_cast<CScheduleNode*>(GetScheduleNode()))
        schedule->SetRunning(false);
}

// ---- Log -----------------------------------------------------------------------------------------

int CMachineNode::LogMessage(std::string_view text, int severity) {
    // Empty text goes to the base node without a time stamp and puts no line in the log file.
    if (text.empty())
        return CCellGroupNode::LogMessage(std::string_view(), severity);
    const std::string line = FormatMachineLogLine(text);
    WriteLogLine(line);
    return CCellGroupNode::LogMessage(line, severity);
}

std::string CMachineNode::GetLogFilePath() const {
    std::string file;
    {
        // Copies the name under the lock and releases it before the path work. The mutex is not
        // re-entrant, so callers must not hold m_SettingsLock.
        std::lock_guard<std::mutex> lock(m_SettingsLock);
        file = ErrLogFile;
    }
    if (IsFullPath(file))
        return file;
    std::string path;
    theGlobal.GetAppFolder(path);
    return AppendToPath(path, file, false);
}

// A failure report goes straight to the base node's LogMessage, because this class's own
// LogMessage would call back into this method.
void CMachineNode::WriteLogLine(std::string_view line) {
    bool noFile;
    {
        // The inner block must end before GetLogFilePath is called, since that locks the same
        // mutex again and would deadlock.
        std::lock_guard<std::mutex> lock(m_SettingsLock);
        noFile = ErrLogFile.empty();
    }
    if (noFile || line.empty())
        return;
    const std::string name = GetName();
    // The lambda holds name by reference, so it may run only until this method returns.
    m_LogWriter.WriteLine(GetLogFilePath(), line, [&name](CMachineLogWriter& writer, const std::string& path) {
        WriteMachineLogHeader(writer, path, name);
    });
    // A log the writer could not write is told once, on the information tab only.
    if (std::optional<std::string> failure = m_LogWriter.TakeFailureReport())
        CCellGroupNode::LogMessage(*failure, 2);
}

// The text is logged on the given node, not on this machine. Longer texts are cut: of 300
// characters the first 255 remain.
void CMachineNode::LogNodeMessageById(CCellNodeBase* node, uint32_t stringId, int level) {
    if (node == nullptr)
        return;
    std::string text = LoadResourceString(stringId);
    if (text.size() > kMaxLoggedStringLength)
        text.resize(kMaxLoggedStringLength);
    if (text.empty())
        return;
    node->LogMessage(text, level);
}

std::string CMachineNode::GetCurrentUserName() { return GetCurrentUserDisplayName(); }

// ---- Text export ---------------------------------------------------------------------------------

void CMachineNode::WriteXmlTypeLines(std::FILE* file, int depth) const {
    // The lines have the form name = "value", not XML elements. Texts are escaped so that their
    // content cannot break the quoted form, and the two message maps are not among them.
    const std::string indent = MakeIndent(depth);
    const char* in = indent.c_str();
    std::fprintf(file, "%sGUID = \"%s\"\n", in, EscapeExportText(m_Guid).c_str());
    std::fprintf(file, "%sMessageStart = \"%s\"\n", in, EscapeExportText(MessageStart).c_str());
    std::fprintf(file, "%sMessageEnd= \"%s\"\n", in, EscapeExportText(MessageEnd).c_str());
    std::fprintf(file, "%sCommentStart = \"%s\"\n", in, EscapeExportText(CommentStart).c_str());
    std::fprintf(file, "%sCommentEnd = \"%s\"\n", in, EscapeExportText(CommentEnd).c_str());
    std::fprintf(file, "%sCancel = \"%s\"\n", in, EscapeExportText(CancelKeyword).c_str());
    std::fprintf(file, "%sParaDelimiter = \"%s\"\n", in, EscapeExportText(ParaDelimiter).c_str());
    std::fprintf(file, "%sLineNumberChar = \"%s\"\n", in, EscapeExportText(LineNumberChar).c_str());
    std::fprintf(file, "%sDirFormat = \"%s\"\n", in, EscapeExportText(DirFormat).c_str());
    std::fprintf(file, "%sErrLogFile = \"%s\"\n", in, EscapeExportText(ErrLogFile).c_str());
    // Any nonzero value is written as ON, so the number itself cannot be read back from the text.
    std::fprintf(file, "%sMultipleTasks = \"%s\"\n", in, MultipleTasks != 0 ? "ON" : "OFF");
    std::fprintf(file, "%sScheduleNode = \"%s\"\n", in, ScheduleNode != 0 ? "ON" : "OFF");
    std::fprintf(file, "%sDelay = \"%d\"\n", in, static_cast<int>(Delay));
}
