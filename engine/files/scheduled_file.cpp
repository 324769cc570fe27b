// The command's schedule lookup: whether the machine's schedule has a file ready for it.

#include "celltree/schedule_node.h"
#include "engine/command/protocol_header_node.h"

// Only the first schedule child of the parent machine counts; later ones are not looked at. The
// out parameter is set as soon as that child is found, even when the answer is false, and stays
// untouched when there is none.
bool CProtocolHeaderNode::HasScheduledFile(CCellNodeBase** scheduleNode) {
    CCellNodeBase* parent = GetParent();
    if (parent == nullptr || parent->GetNodeType() != CELLNODE_MACHINE)
        return false;
    NodePosition pos = parent->GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = parent->GetNext(pos);
        if (child->GetNodeType() != CELLNODE_SCHEDULE)
            continue;
        if (scheduleNode != nullptr)
            *scheduleNode = child;
        auto* schedule = dynamic_cast<CScheduleNode*>(child);
        return schedule != nullptr && schedule->HasFileForCommand(GetName());
    }
    return false;
}
