#include "engine/engine_services.h"

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_node_classes.h"
#include "engine/files/file_search_table.h"
#include "engine/machine/machine_node.h"

void EngineCellDocHost::StartupAll(CCellDoc& document) {
    CRootNode* root = document.GetRootNode();
    if (root == nullptr)
        return;
    document.SetTaskTarget(root);
    root->Startup();
}

void EngineCellDocHost::RunCommandQueue(CCellNodeBase* machine) {
    if (auto* node = dynamic_cast<CMachineNode*>(machine))
        node->RunCommandQueue();
}

void EngineCellDocHost::PollFileSearchTasks() {
    ::PollFileSearchTasks();
}

ScopedEngineServices::ScopedEngineServices() : m_Scope(m_Host) {
    RegisterEngineNodeClasses();
}

ScopedEngineServices::~ScopedEngineServices() = default;
