// The machine's command queue: the queue operations, the Task command handler and the
// dispatcher. This first form keeps one dependency rule (a request waits while any command of
// the machine is active) and starts one request per dispatcher pass; the per-command
// dependencies, the freeze-and-requeue of running tasks and the run limits come with the
// complete dispatcher.

#include <string>

#include "celltree/cell_doc.h"
#include "engine/machine/command_queue.h"
#include "engine/machine/machine_node.h"
#include "foundation/file_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"

namespace {

constexpr uint32_t kStrCancellingAllTasks = 20101;
constexpr uint32_t kStrCommandNodeInvalid = 20104;
constexpr uint32_t kStrNoCommandNode = 20105;
constexpr uint32_t kStrOverwriteQuestion = 268;

std::string CommandNameOf(const CCommandNode* entry) {
    const CCellNodeBase* command = entry != nullptr ? entry->GetCommand() : nullptr;
    return command == nullptr ? "NULL" : command->GetName();
}

}  // namespace

std::unique_ptr<CCommandNode> CCommandNodeList::RemoveHead() {
    if (m_Entries.empty())
        return nullptr;
    std::unique_ptr<CCommandNode> head = std::move(m_Entries.front());
    m_Entries.pop_front();
    return head;
}

// Verbose lines are formatted under the queue lock and written after it is released, so the
// views a log line reaches never run while the queue is held.

void CMachineNode::PushCommandFront(std::unique_ptr<CCommandNode> entry, bool /*dependency*/) {
    if (!entry)
        return;
    const std::string line = "CMDQUEUE: Pushing command:  " + CommandNameOf(entry.get()) + ".";
    {
        std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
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

void CMachineNode::ClearCommandQueue() {
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_QueueLock);
            if (m_CommandQueue.IsEmpty())
                return;
        }
        std::unique_ptr<CCommandNode> entry = TakeCommand();
        if (!entry)
            return;
        if (IsVerboseLogEnabled())
            LogMessage("CMDQUEUE: Deleting command:  " + CommandNameOf(entry.get()) + ".", 0);
    }
}

namespace {

// Whether node is one of the machine's command children, by address only: a queued request may
// outlive the command it names, so the pointer is not followed before this test.
bool IsCommandChildOf(const CCellNodeBase& machine, const CCellNodeBase* node) {
    NodePosition pos = machine.GetHeadPosition();
    while (pos) {
        const CCellNodeBase* child = machine.GetNext(pos);
        if (child == node)
            return child->GetNodeType() == CELLNODE_COMMAND;
    }
    return false;
}

}  // namespace

void CMachineNode::RunCommandQueue() {
    for (;;) {
        CCommandNode* head = PeekCommand();
        if (head == nullptr)
            break;
        if (IsCommandChildOf(*this, head->GetCommand()) && HasActiveTasks()) {
            // The end of the running command's run brings the dispatcher back.
            if (IsVerboseLogEnabled())
                LogMessage("CMDQUEUE: Command on hold because dependency is busy: " + CommandNameOf(head), 0);
            break;
        }
        std::unique_ptr<CCommandNode> entry = TakeCommand();
        CCellNodeBase* command = entry ? entry->GetCommand() : nullptr;
        if (command == nullptr || !IsCommandChildOf(*this, command)) {
            LogNodeMessageById(this, kStrCommandNodeInvalid, 0);
            continue;
        }
        if (IsVerboseLogEnabled())
            LogMessage("CMDQUEUE: Command cleared to run: " + CommandNameOf(entry.get()), 0);
        command->StartRun(&entry->m_Files);
        command->m_DependsOn = DEPEND_MACHINE_IDLE;
        break;
    }
    RefreshMachineState();
}

void CMachineNode::OnTaskCommand(uint32_t nID, CellFileList* pFiles, CCommandNode** ppQueued) {
    if (ppQueued != nullptr)
        *ppQueued = nullptr;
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
    const bool cancel = nID >= kTaskCancelBase;
    const uint32_t number = cancel ? nID - kTaskCancelBase : nID - kTaskStartBase;

    CCellNodeBase* target = nullptr;
    CCellNodeBase* running = nullptr;
    uint32_t taskNumber = 0;
    NodePosition pos = GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = GetNext(pos);
        if (child->IsRunning() && (running == nullptr || HasMultipleTasks()))
            running = child;
        if (child->IsTask() && taskNumber++ == number) {
            target = child;
            if (child->IsRunning())
                running = child;
        }
    }
    if (target == nullptr) {
        LogNodeMessageById(this, kStrNoCommandNode, 0);
        return;
    }
    if (target->IsReceiveRequested() && pFiles != nullptr && !pFiles->empty() && !pFiles->front().empty() &&
        FileExists(pFiles->front())) {
        if (theGlobal.MessageBoxById(kStrOverwriteQuestion, MB_YESNO) != IDYES)
            return;
    }
    if (cancel) {
        if (target->IsRunning())
            target->Stop(true);
        return;
    }
    if (running == nullptr || (HasMultipleTasks() && !target->IsSendRequested() && !target->IsReceiveRequested())) {
        target->StartRun(pFiles);
    } else if (running == target) {
        target->AddFilesToRun(pFiles);
    } else {
        // Another command holds the machine: the request waits for the dispatcher.
        auto entry = std::make_unique<CCommandNode>();
        entry->SetCommand(target);
        if (pFiles != nullptr)
            entry->m_Files = *pFiles;
        PushCommandBack(std::move(entry));
        if (CCellDoc* document = GetDocument())
            document->PostHint(std::make_unique<CCellHint>(target, HINT_COMMAND_QUEUE_CHANGED, 0), true);
    }
    RefreshMachineState();
}

// ---- Schedule runs ------------------------------------------------------------------------------

namespace {

// The first task child named name (without regard to case), with its number among the tasks.
CCellNodeBase* FindTaskByName(const CCellNodeBase& machine, const std::string& name, uint32_t* number) {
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
    if (FindTaskByName(*this, name, &number) == nullptr)
        return;
    schedule->SetRunning(true);
    OnTaskCommand(kTaskStartBase + number, nullptr, nullptr);
}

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
    PushCommandFront(std::move(entry), true);
}
