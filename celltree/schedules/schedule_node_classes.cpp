/*
 * Ties the schedule and schedule file classes to their class names in the node registry with one
 * call.
 */
#include "celltree/schedules/schedule_node_classes.h"

#include "celltree/node_class_registry.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"

void RegisterScheduleNodeClasses() {
    RegisterCellNodeClass<CScheduleNode>("CScheduleNode");
    RegisterCellNodeClass<CScheduleFileNode>("CScheduleFileNode");
}
