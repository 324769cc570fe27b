// The command's schedule lookup: whether the machine's schedule has a file ready for it.

#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"

bool CProtocolHeaderNode::HasScheduledFile(CCellNodeBase** scheduleNode) {
    // Asked from the send side's thread: the machine's child list is walked under its lock.
    const auto* machine = dynamic_cast<const CMachineNode*>(GetParent());
    if (machine == nullptr)
        return false;
    return machine->VisitScheduleChild([&](CCellNodeBase* child) {
        if (scheduleNode != nullptr)
            *scheduleNode = child;
        auto* schedule = dynamic_cast<CScheduleNode*>(child);
        return schedule != nullptr && schedule->HasFileForCommand(GetName());
    });
}
