#pragma once
// The engine's share of the application services: what a cell document asks of the run engine
// (ICellDocEngineHost: the automatic start-up, the machines' command-queue dispatcher, the
// file-search poll). The program keeps one ScopedEngineServices for its whole run, made on the
// user-interface thread before the first document opens; tests make one where they need the
// engine behind a document.

#include <memory>

#include "celltree/cell_doc_host.h"

class CCellDoc;
class CCellNodeBase;

// The engine half of the document host.
class EngineCellDocHost final : public ICellDocEngineHost {
 public:
    // Runs the start-up walk over the document's tree (every command set to start automatically
    // starts), with the root as the document's task target.
    void StartupAll(CCellDoc& document) override;
    // The machine's dispatcher (CMachineNode::RunCommandQueue); other nodes are ignored.
    void RunCommandQueue(CCellNodeBase* machine) override;
    // One pass over the global file-search table.
    void PollFileSearchTasks() override;
};

// Registers the engine's node classes (RegisterEngineNodeClasses) and installs the engine half
// of the document host for the scope's life; the previous host comes back after it.
class ScopedEngineServices {
 public:
    ScopedEngineServices();
    ~ScopedEngineServices();
    ScopedEngineServices(const ScopedEngineServices&) = delete;
    ScopedEngineServices& operator=(const ScopedEngineServices&) = delete;

 private:
    EngineCellDocHost m_Host;
    ScopedCellDocEngineHost m_Scope;
};
