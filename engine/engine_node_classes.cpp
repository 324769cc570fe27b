#include "engine/engine_node_classes.h"

#include "celltree/node_class_registry.h"
#include "engine/machine_node.h"
#include "engine/protocol_header_node.h"
#include "engine/protocol_node.h"

void RegisterEngineNodeClasses() {
    RegisterCellNodeClass<CMachineNode>("CMachineNode");
    RegisterCellNodeClass<CProtocolHeaderNode>("CProtocolHeaderNode");
    RegisterCellNodeClass<CProtocolNode>("CProtocolNode");
}
