/*
 * Connects cell documents and tree walks to the run engine. Host methods that are given a machine
 * or command cast the general node to the kind they need and pass the call on; for another kind
 * they use the base host's answer, do nothing or answer false. ScopedEngineServices puts the host,
 * the walk services and the bridge runner in place, and its end brings the earlier ones back.
 */
#include "engine/engine_services.h"

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/files/file_search_table.h"
#include "engine/leftover_sweep.h"
#include "engine/machine/machine_bridge.h"
#include "engine/machine/machine_node.h"

void EngineCellDocHost::RunCommandQueue(CCellNodeBase* machine) {
    if (auto* node = dynamic_cast<CMachineNode*>(machine))
        node->RunCommandQueue();
}

// The leading :: picks the global function; without it the method would call itself without end.
void EngineCellDocHost::PollFileSearchTasks() { ::PollFileSearchTasks(); }

int EngineCellDocHost::PollCommandRun(CCellNodeBase* command, platform::Event* cancel) {
    // The zero wait makes this a poll, so the caller is not held up while the run is still busy.
    if (IMachineCommand* run = AsMachineCommand(command))
        return run->WaitForIdle(cancel, 0);
    return ICellDocEngineHost::PollCommandRun(command, cancel);
}

void EngineCellDocHost::TerminateCommandRun(CCellNodeBase* command) {
    if (IMachineCommand* run = AsMachineCommand(command)) {
        run->TerminateRun();
        return;
    }
    ICellDocEngineHost::TerminateCommandRun(command);
}

uint32_t EngineCellDocHost::GetTransferFlags(const CCellNodeBase* command) {
    if (const auto* node = dynamic_cast<const CProtocolHeaderNode*>(command))
        return node->m_TransferFlags.load();
    return ICellDocEngineHost::GetTransferFlags(command);
}

bool EngineCellDocHost::CanStartAnotherTask(const CCellNodeBase* machine) {
    // With MultipleTasks at 0, one running task is enough to refuse another; with any other value
    // the count is not looked at.
    if (const auto* node = dynamic_cast<const CMachineNode*>(machine))
        return node->MultipleTasks != 0 || node->GetRunningTaskCount() == 0;
    return ICellDocEngineHost::CanStartAnotherTask(machine);
}

bool EngineCellDocHost::HasScheduleNode(const CCellNodeBase* machine) {
    const auto* node = dynamic_cast<const CMachineNode*>(machine);
    return node != nullptr && node->HasScheduleNode();
}

void EngineCellDocHost::RunSchedule(CCellNodeBase* machine) {
    if (auto* node = dynamic_cast<CMachineNode*>(machine))
        node->RunSchedule();
}

bool EngineCellDocHost::AcceptsRequestedFile(CCellNodeBase* command, const std::string& fileName) {
    auto* files = dynamic_cast<CCommandFileServices*>(command);
    const IMachineCommand* run = AsMachineCommand(command);
    // Both sides of the command are needed, the file rules and the transfer flags, so a node with
    // only one of them gets the base host's answer.
    if (files == nullptr || run == nullptr)
        return ICellDocEngineHost::AcceptsRequestedFile(command, fileName);
    if (fileName.empty())
        return false;
    // The test is for equality: flags that hold anything besides kTransferReceive lead to the read
    // check.
    const bool receiveOnly = run->GetInitialTransferFlags() == kTransferReceive;
    return files->AcceptOutsideName(fileName, receiveOnly ? kFileAccessWrite : kFileAccessRead);
}

void EngineCellDocHost::SweepLeftoversOf(CCellNodeBase& root) { SweepCommandLeftovers(root); }

bool EngineNodeRunServices::IsCancelRequested() { return CCellDoc::IsCancelRequested(); }

void EngineNodeRunServices::PostCancelDialogAction(int type, int value, CCellNodeBase* node, const std::string& text) {
    CCellDoc::PostCancelDialogAction(type, value, node, &text);
}

void EngineNodeRunServices::RemoveFileSearchTasksOf(CCellNodeBase* command) {
    if (auto* files = dynamic_cast<CCommandFileServices*>(command))
        ::RemoveFileSearchTasksOf(files);
}

// Members are built in their declared order, so m_Host and m_RunServices exist before the scopes
// that refer to them, and are destroyed after them.
ScopedEngineServices::ScopedEngineServices() : m_Scope(m_Host), m_RunScope(m_RunServices) {
    RegisterEngineNodeClasses();
    m_PreviousBridgeRunner = SetBridgeRunner(RunMachineBridge);
}

// This body runs before the members are destroyed, so the earlier bridge runner is back before the
// two scopes end.
ScopedEngineServices::~ScopedEngineServices() { SetBridgeRunner(std::move(m_PreviousBridgeRunner)); }
