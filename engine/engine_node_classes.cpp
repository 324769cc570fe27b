#include "engine/engine_node_classes.h"

#include "celltree/node_class_registry.h"
#include "engine/machine/machine_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"

void RegisterEngineNodeClasses() {
    RegisterCellNodeClass<CMachineNode>("CMachineNode");
    RegisterCellNodeClass<CProtocolHeaderNode>("CProtocolHeaderNode");
    RegisterCellNodeClass<CProtocolNode>("CProtocolNode");
}
