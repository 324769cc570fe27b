#include "engine/engine_node_classes.h"

#include "celltree/folders/folder_node_classes.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_class_registry.h"
#include "celltree/schedules/schedule_node_classes.h"
#include "engine/command/folder_private_command.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"

void RegisterEngineNodeClasses() {
    RegisterScheduleNodeClasses();
    RegisterFolderNodeClasses();
    RegisterCellNodeClass<CMachineNode>("CMachineNode");
    RegisterCellNodeClass<CProtocolHeaderNode>("CProtocolHeaderNode");
    RegisterCellNodeClass<CProtocolNode>("CProtocolNode");
    // Remote dynamic folders list through a private command of the engine; zip folders read
    // through the settings object's zip reader.
    RegisterFolderPrivateCommand();
    InstallZipReaderFactory();
}
