// The machine's menus as data: its "New" submenu, its context menu and its Task menu, in which
// every command keeps the number of its place among the machine's tasks.

#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "engine/machine/machine_command.h"
#include "engine/machine/machine_node.h"
#include "foundation/display_label.h"
#include "foundation/resource_strings.h"

namespace {

using namespace node_menu_ids;

}  // namespace

// Builds the machine's menus into a CCellMenu supplied by the caller; a null pointer makes each
// builder return false. BuildContextMenu puts the task menu first and hangs the "New" submenu
// below the edit items. BuildTaskMenu walks the machine's children and turns a task's place among
// them into a start id and, when HasMultipleTasks holds, a matching cancel id. RunTask in the
// queue code counts tasks the same way, so a change to one walk must be made in the other.
bool CMachineNode::BuildNewMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    menu->CreatePopupMenu();
    menu->AppendItem(kStrNewFolder, kCmdNewFolder);
    menu->AppendItem(kStrNewLiveFolder, kCmdNewLiveFolder);
    menu->AppendItem(kStrNewZipFolder, kCmdNewZipFolder);
    menu->AppendItem(kStrNewFile, kCmdNewFile);
    menu->AppendItem(kStrNewSchedule, kCmdNewSchedule);
    menu->AppendSeparator();
    menu->AppendItem(kStrNewCommand, kCmdNewCommand);
    return true;
}

bool CMachineNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    CCellMenu newMenu;
    BuildNewMenu(&newMenu);
    // A false result means the menu was never attached, so it has to be created here before items
    // are added. After a true result a separator parts the tasks from the edit items.
    if (BuildTaskMenu(menu, 0))
        menu->AppendSeparator();
    else
        menu->CreatePopupMenu();
    menu->AppendEditItems();
    menu->AppendSeparator();
    menu->AppendPopup(kStrNew, newMenu);
    menu->AppendSeparator();
    menu->AppendItem(kStrPermissions, kCmdPermissions);
    menu->AppendItem(kStrProperties, kCmdProperties);
    // Settings and permissions stay closed while the machine runs.
    if (IsRunning()) {
        menu->EnableItem(kCmdPermissions, false);
        menu->EnableItem(kCmdProperties, false);
    }
    return true;
}

bool CMachineNode::BuildTaskMenu(CCellMenu* menu, int number) {
    if (menu == nullptr)
        return false;
    const bool cancelOnly = number != 0;
    const bool withCancelMenu = !cancelOnly && HasMultipleTasks();
    const std::string cancelPrefix = LoadResourceString(kStrCancelPrefix);
    CCellMenu cancelMenu;

    uint32_t taskNumber = 0;
    NodePosition pos = GetHeadPosition();
    while (pos && taskNumber < kTaskCountLimit) {
        CCellNodeBase* child = GetNext(pos);
        if (!child->IsTask())
            continue;
        // The number is taken before the access and visibility checks, so a skipped task leaves a
        // gap. With tasks A, B and C and B inaccessible, A gets kTaskStartBase + 0 and C gets
        // kTaskStartBase + 2.
        const uint32_t index = taskNumber++;
        if (!child->IsAccessible())
            continue;
        if (!menu->IsAttached())
            menu->CreatePopupMenu();
        if (withCancelMenu && !cancelMenu.IsAttached())
            cancelMenu.CreatePopupMenu();
        const IMachineCommand* command = AsMachineCommand(child);
        if (command != nullptr && command->GetFlags2() == 1)
            continue;  // invisible, but it keeps its number
        if (command != nullptr && command->GetFlags3() == 1) {
            menu->AppendSeparator();
            if (withCancelMenu)
                cancelMenu.AppendSeparator();
        }
        const std::string label = DisplayMenuLabel(child->GetName());
        menu->AppendTextItem(label, kTaskStartBase + index);
        if (withCancelMenu)
            cancelMenu.AppendTextItem(cancelPrefix + label, kTaskCancelBase + index);
    }

    if (!menu->IsAttached())
        return false;
    if (HasScheduleNode()) {
        menu->AppendSeparator();
        menu->AppendItem(kStrRunSchedule, kCmdRunSchedule);
    }
    menu->AppendSeparator();
    // A nonzero number selects the variant that can only be dismissed. Otherwise the last entry is
    // one cancel item for the machine, or a submenu with the tasks' cancel items above it.
    if (cancelOnly) {
        menu->AppendItem(kStrCancelPrefix, kTaskDismissMenu);
    } else if (!HasMultipleTasks()) {
        menu->AppendItem(kStrCancelPrefix, kTaskCancelMachine);
    } else {
        // A caller may pass a menu that is already attached, so this point can be reached without
        // a task having created the submenu.
        if (!cancelMenu.IsAttached())
            cancelMenu.CreatePopupMenu();
        cancelMenu.AppendSeparator();
        cancelMenu.AppendItem(kStrCancelMachine, kTaskCancelMachine);
        menu->AppendPopup(kStrCancelPrefix, cancelMenu);
    }
    return true;
}
