#pragma once
// The engine's share of the application services: what a cell document asks of the run engine
// (ICellDocEngineHost: the machines' command-queue dispatcher, the file-search poll, a command
// run's poll and forced end, transfer flags, a machine's room for another task, Run Schedule)
// and what the tree walks ask (INodeRunServices: the processing dialog's cancel and actions, the
// removal of a command's file searches). The program keeps one ScopedEngineServices for its whole
// run, made on the user-interface thread before the first document opens; tests make one where
// they need the engine behind a document.

#include <memory>

#include "celltree/cell_doc_host.h"
#include "celltree/node_run_services.h"
#include "engine/run/run_bridge.h"

class CCellDoc;
class CCellNodeBase;

// The engine half of the document host.
class EngineCellDocHost final : public ICellDocEngineHost {
public:
    // The machine's dispatcher (CMachineNode::RunCommandQueue); other nodes are ignored.
    void RunCommandQueue(CCellNodeBase* machine) override;
    // One pass over the global file-search table.
    void PollFileSearchTasks() override;
    // CProtocolHeaderNode::WaitForIdle with no wait; other nodes through their PollTasks.
    int PollCommandRun(CCellNodeBase* command, platform::Event* cancel) override;
    // CProtocolHeaderNode::TerminateRun; other nodes through their ForceTerminate.
    void TerminateCommandRun(CCellNodeBase* command) override;
    // m_TransferFlags of a command.
    uint32_t GetTransferFlags(const CCellNodeBase* command) override;
    // MultipleTasks set, or no running task.
    bool CanStartAnotherTask(const CCellNodeBase* machine) override;
    bool HasScheduleNode(const CCellNodeBase* machine) override;
    // CMachineNode::RunSchedule.
    void RunSchedule(CCellNodeBase* machine) override;
    // The command's rule for names from outside (read for a command that sends, write for a
    // receive-only one); a refusal goes to the command's log.
    bool AcceptsRequestedFile(CCellNodeBase* command, const std::string& fileName) override;
    // SweepCommandLeftovers (engine/leftover_sweep.h).
    void SweepLeftoversOf(CCellNodeBase& root) override;
};

// The tree walks' services with the engine: the document's processing dialog and the global
// file-search table.
class EngineNodeRunServices final : public INodeRunServices {
public:
    bool IsCancelRequested() override;
    void PostCancelDialogAction(int type, int value, CCellNodeBase* node, const std::string& text) override;
    void RemoveFileSearchTasksOf(CCellNodeBase* command) override;
};

// Registers the engine's node classes (RegisterEngineNodeClasses), installs the engine half of
// the document host, the walks' services and the machines' bridges as the run engine's bridge
// runner for the scope's life; the previous ones come back after it.
class ScopedEngineServices {
public:
    ScopedEngineServices();
    ~ScopedEngineServices();
    ScopedEngineServices(const ScopedEngineServices&) = delete;
    ScopedEngineServices& operator=(const ScopedEngineServices&) = delete;

private:
    EngineCellDocHost m_Host;
    EngineNodeRunServices m_RunServices;
    ScopedCellDocEngineHost m_Scope;
    BridgeRunner m_PreviousBridgeRunner;
    ScopedNodeRunServices m_RunScope;
};
