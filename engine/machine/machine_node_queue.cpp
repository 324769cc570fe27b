// The machine's command queue: the queue operations, the dependency rules, the dispatcher, the
// Task command handler, the freeze-and-requeue of running tasks and the producers that put
// requests at the front (request pipe, schedule).

#include <string>

#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "celltree/node_document.h"
#include "engine/machine/command_queue.h"
#include "engine/machine/machine_command.h"
#include "engine/machine/machine_node.h"
#include "engine/machine/task_log_strings.h"
#include "foundation/call_after.h"
#include "foundation/file_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"

namespace {

// Keeps the machine's waiting requests in m_CommandQueue and starts them singly or in a limited
// batch. Producers add a CCommandNode at the front or back under m_QueueLock, while the dependency
// is stored on the command, not on the entry. RunCommandQueue leaves the head in place while its
// dependency is busy, and otherwise takes it and starts its command. When a new task displaces
// running ones, FreezeTasks must come first because it empties the queue; then the new request is
// pushed, and RequeueFrozenTasks puts the displaced tasks behind it.
constexpr uint32_t kStrCancellingAllTasks = 20101;
constexpr uint32_t kStrCommandNodeInvalid = 20104;
constexpr uint32_t kStrNoCommandNode = 20105;
constexpr uint32_t kStrOverwriteQuestion = 268;

// A missing entry and an entry whose command no longer resolves both give "NULL", so the log lines
// need no checks of their own.
std::string CommandNameOf(const CCommandNode* entry) {
    const CCellNodeBase* command = entry != nullptr ? entry->GetCommand() : nullptr;
    return command == nullptr ? "NULL" : command->GetName();
}

}  // namespace

// Ownership passes to the caller. The null result for an empty list is what ends the loops in
// ClearCommandQueue and RequeueFrozenTasks.
std::unique_ptr<CCommandNode> CCommandNodeList::RemoveHead() {
    if (m_Entries.empty())
        return nullptr;
    std::unique_ptr<CCommandNode> head = std::move(m_Entries.front());
    m_Entries.pop_front();
    return head;
}

// ---- Queue operations ----------------------------------------------------------------------------
// Verbose lines are formatted under the queue lock and written after it is released, so the
// views a log line reaches never run while the queue is held.

void CMachineNode::PushCommandFront(std::unique_ptr<CCommandNode> entry, bool dependency) {
    // The log line has to be built before the entry is moved into the list, since the local
    // pointer is empty afterwards.
    if (!entry)
        return;
    const std::string line = "CMDQUEUE: Pushing command:  " + CommandNameOf(entry.get()) + ".";
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
        if (dependency) {
            // With B at the head and A pushed in front as a dependency, B is marked to wait for A.
            // On an empty queue there is nothing to mark and the new entry just becomes the head.
            const CCommandNode* head = m_CommandQueue.GetHead();
            // The word belongs to the command: its next start waits for the new entry's command.
            if (CCellNodeBase* headCommand = head != nullptr ? head->GetCommand() : nullptr)
                headCommand->m_DependsOn = QueueDependency::OnCommand(entry->GetCommand());
        }
        m_CommandQueue.AddHead(std::move(entry));
    }
    if (IsVerboseLogEnabled())
        LogMessage(line, 0);
}

void CMachineNode::PushCommandBack(std::unique_ptr<CCommandNode> entry) {
    if (!entry)
        return;
    const std::string line = "CMDQUEUE: Queuing command:  " + CommandNameOf(entry.get()) + ".";
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
        m_CommandQueue.AddTail(std::move(entry));
    }
    if (IsVerboseLogEnabled())
        LogMessage(line, 0);
}

// The entry leaves the queue here, so a caller that decides not to run it must put it back. An
// empty queue gives null, and the verbose line then names "NULL".
std::unique_ptr<CCommandNode> CMachineNode::TakeCommand() {
    std::unique_ptr<CCommandNode> head;
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
        head = m_CommandQueue.RemoveHead();
    }
    if (IsVerboseLogEnabled())
        LogMessage("CMDQUEUE: Retrieving command:  " + CommandNameOf(head.get()) + ".", 0);
    return head;
}

CCommandNode* CMachineNode::PeekCommand() {
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    return m_CommandQueue.GetHead();
}

std::size_t CMachineNode::GetQueuedCommandCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    return m_CommandQueue.GetCount();
}

// Drains through TakeCommand, which takes the lock once per entry, so the lock is free while lines
// are logged. Dependencies already written on the commands are left as they are.
void CMachineNode::ClearCommandQueue() {
    for (;;) {
        std::unique_ptr<CCommandNode> entry = TakeCommand();
        if (!entry)
            return;
        if (IsVerboseLogEnabled())
            LogMessage("CMDQUEUE: Deleting command:  " + CommandNameOf(entry.get()) + ".", 0);
    }
}

// ---- Dependencies --------------------------------------------------------------------------------

QueueDependency CMachineNode::GetDependsOn(const CCellNodeBase* command) const {
    // A null command counts as having no special dependency, the same default value that the
    // dispatcher writes back after a start.
    if (command == nullptr)
        return {};
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    return command->m_DependsOn;
}

void CMachineNode::SetDependsOn(CCellNodeBase* command, QueueDependency dependency) {
    if (command == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
    command->m_DependsOn = dependency;
}

// Compares addresses against the current children and reads the type from the child found, so the
// pointer passed in is not dereferenced. A child that is not a CELLNODE_COMMAND gives false.
bool CMachineNode::IsCommandChild(const CCellNodeBase* node) const {
    if (node == nullptr)
        return false;
    NodePosition pos = GetHeadPosition();
    while (pos) {
        const CCellNodeBase* child = GetNext(pos);
        if (child == node)
            return child->GetNodeType() == CELLNODE_COMMAND;
    }
    return false;
}

// Answers by the kind of dependency: "no transfer" looks for an active child with initial transfer
// flags, a named command looks at that command alone, and the default waits until the machine has
// no active tasks.
bool CMachineNode::IsDependencyBusy(const CCellNodeBase* command) const {
    const QueueDependency dependency = GetDependsOn(command);
    if (dependency.IsNoTransfer()) {
        bool busy = false;
        NodePosition pos = GetHeadPosition();
        while (pos && !busy) {
            const IMachineCommand* child = AsMachineCommand(GetNext(pos));
            busy = child != nullptr && child->GetInitialTransferFlags() != 0 && child->IsActive();
        }
        return busy;
    }
    if (dependency.IsNamedCommand()) {
        // A command deleted meanwhile, or one of another machine, never holds the queue.
        const CCellNodeBase* named = dependency.Command().Resolve();
        return IsCommandChild(named) && IsCommandActive(named);
    }
    return HasActiveTasks();
}

// ---- Dispatcher ----------------------------------------------------------------------------------

void CMachineNode::PostQueueChanged(CCellNodeBase* command) {
    INodeDocument* document = GetDocument();
    if (document == nullptr)
        return;
    if (command != nullptr)
        document->PostHint(std::make_unique<CCellHint>(command, HINT_COMMAND_QUEUE_CHANGED, 0), true);
}

// The flag is set by exchange, so of several callers one posts the retry and the others return.
// While it is pending, a different command passed in is not remembered.
void CMachineNode::ScheduleHeldRetry(NodeHandle command) {
    // One retry pending per machine, run by the timer routine: a held head costs one dispatcher
    // pass per tick, however many hints the drain delivers meanwhile.
    if (m_HeldRetryPosted.exchange(true))
        return;
    // The callback runs later, when the machine or the command may be gone. It therefore captures
    // handles and resolves them again instead of keeping pointers.
    const NodeHandle machine = GetHandle();
    CallAfter([machine, command] {
        auto* node = machine.ResolveAs<CMachineNode>();
        if (node == nullptr)
            return;
        // Cleared before the queue is looked at again, so that a head that is still held can post
        // the next retry from within this pass.
        node->m_HeldRetryPosted.store(false);
        if (CCellNodeBase* target = command.Resolve(); target != nullptr && node->IsCommandChild(target))
            node->PostQueueChanged(target);
        else
            node->RunCommandQueue();
    });
}

// Makes one dispatcher pass. It ends when the queue is empty, when the head is held, or when the
// allowed number of starts is reached; a deleted command or a failed start moves it on to the next
// request. The state is refreshed once at the end, after m_Dispatching is cleared.
void CMachineNode::RunCommandQueue() {
    if (m_Dispatching) {
        // A start that failed at once posts hint 15 on this thread: the outer pass goes on.
        m_DispatchAgain = true;
        return;
    }
    m_Dispatching = true;
    m_DispatchAgain = false;
    bool first = true;
    uint32_t limit = 0;
    uint32_t started = 0;
    for (;;) {
        NodeHandle headHandle;
        {
            std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
            const CCommandNode* head = m_CommandQueue.GetHead();
            if (head == nullptr)
                break;
            // Only the handle is kept past the lock. The entry itself may be taken by another
            // thread once the lock is released, and the handle is compared again after
            // TakeCommand.
            headHandle = head->GetCommandHandle();
        }
        CCellNodeBase* headCommand = headHandle.Resolve();
        // Requests started together under the first one's run limit are not held by each other.
        const bool withinLimit = !first && limit > 0;
        // A head that is no longer a command child is not held: waiting would not bring it back,
        // so it goes on to be taken and dropped below.
        if (!withinLimit && IsCommandChild(headCommand) && IsDependencyBusy(headCommand)) {
            if (IsVerboseLogEnabled())
                LogMessage("CMDQUEUE: Command on hold because dependency is busy: " + headCommand->GetName(), 0);
            ScheduleHeldRetry(headHandle);
            break;
        }
        std::unique_ptr<CCommandNode> entry = TakeCommand();
        // The queue was emptied between the look and the take; the next turn finds no head and
        // leaves the loop.
        if (!entry)
            continue;
        if (entry->GetCommandHandle() != headHandle) {
            // A producer pushed to the front meanwhile: that request is looked at on its own.
            std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
            // Put back at the front, the entry keeps its place, and the next turn checks its own
            // dependency before it may start.
            m_CommandQueue.AddHead(std::move(entry));
            continue;
        }
        CCellNodeBase* command = entry->GetCommand();
        IMachineCommand* target = IsCommandChild(command) ? AsMachineCommand(command) : nullptr;
        if (target == nullptr) {
            // The command was deleted (or moved away) while its request waited.
            LogNodeMessageById(this, kStrCommandNodeInvalid, 0);
            continue;
        }
        if (IsVerboseLogEnabled())
            LogMessage("CMDQUEUE: Command cleared to run: " + command->GetName(), 0);
        const bool ok = target->StartCommand(*entry);
        // The dependency counts for one start. It is reset whether the start worked or not, so a
        // later request for this command begins with the default rule.
        SetDependsOn(command, QueueDependency());
        if (first) {
            // The batch size comes from the first request alone; limits on later entries of the
            // batch are not read while it lasts.
            limit = entry->m_RunLimit;
            first = false;
        }
        entry.reset();
        if (ok) {
            // The limit counts starts beyond the first. With a limit of 2, started goes 1, 2, 3
            // and the loop ends at the third start; with 0 it ends after one.
            if (limit == 0 || ++started > limit)
                break;
        } else {
            // After a failed start the next request is treated as a first one: its dependency is
            // checked again and its own run limit applies.
            first = true;
            limit = 0;
            started = 0;
        }
    }
    m_Dispatching = false;
    RefreshMachineState();
    // A call that came in during the pass only left this flag. The rest of the queue is handed to
    // a posted retry instead of another loop here, and nothing is posted when the queue is empty.
    if (m_DispatchAgain && GetQueuedCommandCount() > 0) {
        m_DispatchAgain = false;
        ScheduleHeldRetry(NodeHandle());
    }
}

// ---- Task command --------------------------------------------------------------------------------

void CMachineNode::OnTaskCommand(uint32_t nID, CellFileList* pFiles, CCellNodeBase** ppTarget) {
    // Cleared at once, so the caller sees null after a machine cancel, an unknown id or a refused
    // overwrite.
    if (ppTarget != nullptr)
        *ppTarget = nullptr;
    // These ids are tested before the range check, which would otherwise turn kTaskCancelMachine
    // away as out of range.
    if (nID == kTaskCancelMachine || nID == kTaskCancelMachineAlt) {
        LogNodeMessageById(this, kStrCancellingAllTasks, 0);
        ClearScheduleRunning();
        StopAll(true);
        RefreshMachineState();
        return;
    }
    if (nID < kTaskStartBase || nID >= kTaskCancelMachine) {
        LogNodeMessageById(this, kStrNoCommandNode, 0);
        return;
    }
    // Ids from kTaskCancelBase upwards mean cancel, those below it mean start. kTaskCancelBase + 3
    // thus cancels the task with number 3, the fourth one, and kTaskStartBase + 3 starts it.
    const bool cancel = nID >= kTaskCancelBase;
    RunTask(cancel ? nID - kTaskCancelBase : nID - kTaskStartBase, cancel, pFiles, ppTarget);
}

// Finds the task by its number and then chooses: stop it, start it, add files to its current run,
// or queue it in place of what runs. The number counts from zero over task children, including
// those the menu hides.
void CMachineNode::RunTask(uint32_t number, bool cancel, CellFileList* pFiles, CCellNodeBase** outTarget) {
    // The walk ends once the target is found and a running child was seen.
    CCellNodeBase* target = nullptr;
    CCellNodeBase* running = nullptr;
    std::vector<CCellNodeBase*> currentTasks;
    uint32_t taskNumber = 0;
    NodePosition pos = GetHeadPosition();
    while (pos && !(target != nullptr && running != nullptr)) {
        CCellNodeBase* child = GetNext(pos);
        const bool childRunning = child->IsRunning();
        // Without multiple tasks the first running child is enough; with them, running children
        // met on the walk are collected for a possible freeze.
        if (childRunning && (running == nullptr || HasMultipleTasks())) {
            currentTasks.push_back(child);
            running = child;
        }
        // The counter moves for task children only, because the left side of the test is evaluated
        // first. Other children do not shift the numbers.
        if (child->IsTask() && taskNumber++ == number) {
            target = child;
            // A target that is itself running takes precedence as the running child, so its files
            // are added to the current run below.
            if (childRunning)
                running = child;
        }
    }
    if (target == nullptr) {
        LogNodeMessageById(this, kStrNoCommandNode, 0);
        return;
    }
    // The question is asked only for a receive whose first file already exists. Any answer but yes
    // returns before a target is reported or a running task is touched.
    if (target->IsReceiveRequested() && pFiles != nullptr && !pFiles->empty() && !pFiles->front().empty() &&
        FileExists(pFiles->front())) {
        if (theGlobal.MessageBoxById(kStrOverwriteQuestion, MB_YESNO) != IDYES)
            return;
    }
    if (outTarget != nullptr)
        *outTarget = target;
    if (cancel) {
        if (target->IsRunning())
            target->Stop(true);
        return;
    }
    if (running == nullptr) {
        target->StartRun(pFiles);
    } else if (running == target) {
        target->AddFilesToRun(pFiles);
    } else if (HasMultipleTasks() && !target->IsSendRequested() && !target->IsReceiveRequested()) {
        // Several tasks may run side by side, but a send or receive request does not join them; it
        // takes the queueing branch below.
        target->StartRun(pFiles);
    } else {
        // The target pre-empts the machine: its request goes first, the serving tasks follow it.
        auto entry = std::make_unique<CCommandNode>();
        entry->SetCommand(target);
        if (pFiles != nullptr) {
            // The names are moved into the entry and the caller's list is left empty, so the files
            // belong to the request from here on.
            while (!pFiles->empty()) {
                std::string name = std::move(pFiles->front());
                pFiles->erase(pFiles->begin());
                LogMessage(FormatResourceString(kStrQueueingTask, {target->GetName(), name}), 0);
                entry->m_Files.push_back(std::move(name));
            }
        }
        CCommandNodeList frozen;
        // Must run before the push: it clears the queue, and the new request would go with it.
        // Afterwards a push to the back also makes this request the head.
        FreezeTasks(target, currentTasks, frozen, false);
        PushCommandBack(std::move(entry));
        PostQueueChanged(target);
        RequeueFrozenTasks(frozen, target);
    }
    RefreshMachineState();
}

// ---- Freeze and requeue --------------------------------------------------------------------------

void CMachineNode::FreezeTasks(CCellNodeBase* newCommand, const std::vector<CCellNodeBase*>& running,
                               CCommandNodeList& out, bool user) {
    // With nothing running, no stop takes place and the queue keeps its entries; only the queueing
    // line is logged. Otherwise the running tasks are stopped first and those worth resuming are
    // returned in out, in their original order.
    if (!running.empty()) {
        Stop(user);
        ClearCommandQueue();
        ResetRunningTasks();
        for (CCellNodeBase* node : running) {
            const IMachineCommand* command = AsMachineCommand(node);
            // The flags decide who comes back. 0 is kept, 0x1 is dropped because neither bit of
            // 0xC is set, and 0x5 is kept because 0x4 is. A node that is no machine command counts
            // as 0 here and is sorted out in RequeueFrozenTasks.
            const uint32_t flags = command != nullptr ? command->GetTransferFlags() : 0;
            // A send or receive in progress is dropped; a serving side or another exchange
            // comes back after the new command.
            if (flags != 0 && (flags & 0xC) == 0)
                continue;
            auto entry = std::make_unique<CCommandNode>();
            entry->SetCommand(node);
            out.AddTail(std::move(entry));
            SetDependsOn(node, QueueDependency::OnCommand(newCommand));
            LogMessage(FormatResourceString(kStrCancellingTask, {node->GetName()}), 0);
        }
    }
    const std::string name = newCommand != nullptr ? newCommand->GetName() : std::string();
    LogMessage(
        FormatResourceString(kStrQueueingTask,
                             {name, running.empty() ? std::string() : LoadResourceString(kStrNoParameterInformation)}),
        0);
}

// Takes entries from the head and adds them at the back, so they keep their order. They all wait
// for the same command rather than for one another.
void CMachineNode::RequeueFrozenTasks(CCommandNodeList& list, CCellNodeBase* dependsOn) {
    while (std::unique_ptr<CCommandNode> entry = list.RemoveHead()) {
        try {
            CCellNodeBase* node = entry->GetCommand();
            if (node == nullptr)
                continue;
            const IMachineCommand* command = AsMachineCommand(node);
            if (command == nullptr)
                continue;
            // A task the user cancelled in the meantime must not come back by itself, so its entry
            // is destroyed here.
            if (command->IsUserCancelled()) {
                if (IsVerboseLogEnabled())
                    LogMessage("CMDQUEUE: Dropping command on user-cancel: " + node->GetName(), 0);
                continue;
            }
            SetDependsOn(node, QueueDependency::OnCommand(dependsOn));
            PushCommandBack(std::move(entry));
            PostQueueChanged(node);
        } catch (...) {
            // One entry's failure leaves the others to be requeued.
        }
    }
}

// Returns true when the busy commands were handled as a group and false when a single request was
// queued. In the single case it neither stops the command nor posts a queue hint.
bool CMachineNode::RestartCommand(CCellNodeBase* command) {
    if (GetSettings().MultipleTasks != 0) {
        RequeueBusyCommands();
        return true;
    }
    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(command);
    entry->m_Delay = 0;
    // It goes on with the files its stopped run had not finished, asking nobody for others.
    entry->m_Flags |= CMDNODE_REQUEUED;
    PushCommandBack(std::move(entry));
    return false;
}

// Queues every busy command again and then stops them all, so that they can start afresh. Returns
// false, with nothing stopped, when none was busy.
bool CMachineNode::RequeueBusyCommands() {
    std::vector<CCellNodeBase*> busy;
    NodePosition pos = GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = GetNext(pos);
        if (child->GetNodeType() == CELLNODE_COMMAND && child->IsBusy())
            busy.push_back(child);
    }
    if (busy.empty())
        return false;
    for (CCellNodeBase* command : busy) {
        auto entry = std::make_unique<CCommandNode>();
        entry->SetCommand(command);
        // It goes on with what its stopped run had not finished (taken when it starts again).
        entry->m_Flags |= CMDNODE_REQUEUED;
        // The first entry carries the limit for the whole group. Three busy commands give a limit
        // of 2, with which the dispatcher starts all three in one pass.
        if (command == busy.front())
            entry->m_RunLimit = static_cast<uint32_t>(busy.size() - 1);
        PushCommandBack(std::move(entry));
        SetDependsOn(command, QueueDependency::NoTransfer());
    }
    // The stop comes last, when the list of busy commands has been collected and their requests
    // are already waiting.
    StopAll(false);
    return true;
}

// ---- Producers -----------------------------------------------------------------------------------

void CMachineNode::QueueFileForCommand(CCellNodeBase* command, const std::string& fileName) {
    if (command == nullptr)
        return;
    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(command);
    entry->m_Flags |= CMDNODE_EXTERNAL;
    entry->m_Files.push_back(fileName);
    // At the front the file goes ahead of requests already waiting, and the former head is made to
    // wait for this command.
    PushCommandFront(std::move(entry), true);
    if (command->GetNodeType() != CELLNODE_COMMAND)
        return;
    // On a busy machine the commands at work are queued at the back, behind this file, and then
    // stopped; on an idle one a hint is enough to get the queue looked at.
    if (IsBusy())
        RequeueBusyCommands();
    else
        PostQueueChanged(command);
}

namespace {

// The first task child named name (without regard to case), with its number among the tasks.
CCellNodeBase* FindTaskByName(const CCellNodeBase& machine, const std::string& name, uint32_t* number) {
    // Counts as BuildTaskMenu and RunTask do, so the number found can be passed straight to
    // RunTask. Of two tasks with equal names the first is found.
    uint32_t taskNumber = 0;
    NodePosition pos = machine.GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = machine.GetNext(pos);
        if (!child->IsTask())
            continue;
        if (EqualsNoCase(child->GetName(), name)) {
            if (number != nullptr)
                *number = taskNumber;
            return child;
        }
        ++taskNumber;
    }
    return nullptr;
}

}  // namespace

void CMachineNode::RunSchedule() {
    auto* schedule = dynamic_cast<CScheduleNode*>(GetScheduleNode());
    if (schedule == nullptr)
        return;
    const std::string name = schedule->GetPendingCommand();
    if (name.empty())
        return;
    uint32_t number = 0;
    // Checked before the schedule is marked as running, so a name that matches no task leaves its
    // state untouched.
    if (FindTaskByName(*this, name, &number) == nullptr)
        return;
    schedule->SetRunning(true);
    // By number, not by Task command id: the 101st task is a start, not the first one's cancel.
    RunTask(number, false, nullptr, nullptr);
}

// Queues the schedule's next command once one is named. An empty name or one that matches no task
// ends the schedule by clearing its running state.
void CMachineNode::QueueScheduledCommand() {
    auto* schedule = dynamic_cast<CScheduleNode*>(GetScheduleNode());
    if (schedule == nullptr)
        return;
    const std::string name = schedule->GetContinueCommand();
    if (name.empty()) {
        schedule->SetRunning(false);
        return;
    }
    CCellNodeBase* command = FindTaskByName(*this, name, nullptr);
    if (command == nullptr) {
        schedule->SetRunning(false);
        return;
    }
    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(command);
    entry->m_Delay = Delay;
    // Pushed to the front, so the schedule continues before other waiting requests; the previous
    // head then depends on this command. No hint is posted here.
    PushCommandFront(std::move(entry), true);
}
