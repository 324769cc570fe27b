#include "celltree/cell_doc_host.h"

#include "celltree/cell_node_base.h"
#include "foundation/user_interface.h"
#include "platform/event.h"

int ICellDocWindowHost::AskSaveChanges(const std::string&) {
    // Nobody to ask: keep the document open rather than lose or overwrite anything.
    return IDCANCEL;
}

int ICellDocEngineHost::PollCommandRun(CCellNodeBase* command, platform::Event* cancel) {
    return command != nullptr ? command->PollTasks(cancel) : 0;
}

void ICellDocEngineHost::TerminateCommandRun(CCellNodeBase* command) {
    if (command != nullptr)
        command->ForceTerminate(false);
}

uint32_t ICellDocEngineHost::GetTransferFlags(const CCellNodeBase* command) {
    if (command == nullptr)
        return 0;
    return (command->IsSendRequested() ? 0x1u : 0u) | (command->IsReceiveRequested() ? 0x2u : 0u);
}

bool ICellDocEngineHost::CanStartAnotherTask(const CCellNodeBase* machine) {
    return machine != nullptr && !machine->IsRunning();
}

template <>
ICellDocWindowHost& NullServiceOf<ICellDocWindowHost>() {
    static ICellDocWindowHost none;
    return none;
}

template <>
ICellDocEngineHost& NullServiceOf<ICellDocEngineHost>() {
    static ICellDocEngineHost none;
    return none;
}
