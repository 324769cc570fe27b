#include "celltree/cell_doc_host.h"

#include "celltree/cell_node_base.h"
#include "foundation/path_utils.h"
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

bool ICellDocEngineHost::AcceptsRequestedFile(CCellNodeBase*, const std::string& fileName) {
    if (fileName.empty() || IsFullPath(fileName))
        return false;
    std::size_t start = 0;
    while (start <= fileName.size()) {
        const std::size_t end = fileName.find_first_of("/\\", start);
        const std::size_t stop = end == std::string::npos ? fileName.size() : end;
        if (fileName.compare(start, stop - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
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
