// The machine's menus as data: its "New" submenu, its context menu and its Task menu, in which
// every command keeps the number of its place among the machine's tasks.

#include "celltree/node_menu.h"
#include "engine/machine_command.h"
#include "engine/machine_node.h"
#include "foundation/resource_strings.h"

namespace {

// String ids.
constexpr int kStrFind = 10001;
// These ids name texts in the string table, while the command ids below are what a chosen entry
// sends back; AppendItem takes the text first, and a swapped pair would still compile.
constexpr int kStrCut = 10003;
constexpr int kStrCopy = 10004;
constexpr int kStrPaste = 10005;
constexpr int kStrDelete = 10006;
constexpr int kStrRename = 10007;
constexpr int kStrNew = 10008;
constexpr int kStrProperties = 10009;
constexpr int kStrPermissions = 10010;
// Used alone as well, as the text of the closing entry and as the title of the cancel submenu.
constexpr int kStrCancelPrefix = 10017;  // "Cancel "
constexpr int kStrCancelMachine = 10018;
constexpr int kStrNewCommand = 10024;
constexpr int kStrNewSchedule = 10025;
constexpr int kStrNewFolder = 10026;
constexpr int kStrNewLiveFolder = 10027;
constexpr int kStrNewZipFolder = 10028;
constexpr int kStrRunSchedule = 10029;
constexpr int kStrNewFile = 10041;

// Command ids.
constexpr uint32_t kCmdFind = 57636;
constexpr uint32_t kCmdCut = 57635;
constexpr uint32_t kCmdCopy = 57634;
constexpr uint32_t kCmdPaste = 57637;
constexpr uint32_t kCmdDelete = 32870;
constexpr uint32_t kCmdRename = 32898;
constexpr uint32_t kCmdPermissions = 32887;
constexpr uint32_t kCmdProperties = 32956;
constexpr uint32_t kCmdNewFolder = 32874;
constexpr uint32_t kCmdNewLiveFolder = 32940;
constexpr uint32_t kCmdNewZipFolder = 32943;
constexpr uint32_t kCmdNewFile = 32873;
constexpr uint32_t kCmdNewSchedule = 32878;
constexpr uint32_t kCmdNewCommand = 32876;
constexpr uint32_t kCmdRunSchedule = 32971;

}  // namespace

// Attaches the menu itself, so the caller passes one with no popup yet; BuildContextMenu hangs the
// result under its "New" entry.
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
    // Number 0 asks for the task entries together with their cancelling entries. On true the popup
    // exists and already holds entries, hence the separator; on false no popup was made, so it
    // must be created before the first AppendItem.
    if (BuildTaskMenu(menu, 0))
        menu->AppendSeparator();
    else
        menu->CreatePopupMenu();
    menu->AppendItem(kStrFind, kCmdFind);
    menu->AppendSeparator();
    menu->AppendItem(kStrCut, kCmdCut);
    menu->AppendItem(kStrCopy, kCmdCopy);
    menu->AppendItem(kStrPaste, kCmdPaste);
    menu->AppendSeparator();
    menu->AppendItem(kStrDelete, kCmdDelete);
    menu->AppendItem(kStrRename, kCmdRename);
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

// Walks the children once and fills the task menu and, for a machine with multiple tasks, a
// parallel cancel submenu. A nonzero number leaves out all cancelling and ends the menu with an
// entry that only dismisses it.
bool CMachineNode::BuildTaskMenu(CCellMenu* menu, int number) {
    if (menu == nullptr)
        return false;
    const bool cancelOnly = number != 0;
    const bool withCancelMenu = !cancelOnly && HasMultipleTasks();
    const std::string cancelPrefix = LoadResourceString(kStrCancelPrefix);
    CCellMenu cancelMenu;

    uint32_t taskNumber = 0;
    NodePosition pos = GetHeadPosition();
    // The limit keeps index below kTaskCountLimit, so the ids counted up from each base stay
    // within a range of that length; tasks past it get no entry.
    while (pos && taskNumber < kTaskCountLimit) {
        CCellNodeBase* child = GetNext(pos);
        if (!child->IsTask())
            continue;
        // The number is taken before the access and visibility checks, so hiding a task never
        // shifts the ones after it. With three tasks of which the second is not accessible, the
        // third still gets kTaskStartBase + 2. Children that are not tasks use up no number.
        const uint32_t index = taskNumber++;
        if (!child->IsAccessible())
            continue;
        // Created before the visibility check: a machine whose accessible commands are all
        // invisible still gets a menu, with the closing entries below.
        if (!menu->IsAttached())
            menu->CreatePopupMenu();
        if (withCancelMenu && !cancelMenu.IsAttached())
            cancelMenu.CreatePopupMenu();
        const IMachineCommand* command = AsMachineCommand(child);
        if (command != nullptr && command->GetFlags2() == 1)
            continue;  // invisible, but it keeps its number
        // The flag puts a separator in front of the command, in both menus, so that their groups
        // match.
        if (command != nullptr && command->GetFlags3() == 1) {
            menu->AppendSeparator();
            if (withCancelMenu)
                cancelMenu.AppendSeparator();
        }
        // Start and cancel entries share the index and differ only in their base, so either id
        // leads back to the same task.
        menu->AppendTextItem(child->GetName(), kTaskStartBase + index);
        if (withCancelMenu)
            cancelMenu.AppendTextItem(cancelPrefix + child->GetName(), kTaskCancelBase + index);
    }

    // For a menu handed in without a popup, this means that no accessible task was found;
    // BuildContextMenu relies on it staying unattached.
    if (!menu->IsAttached())
        return false;
    if (HasScheduleNode()) {
        menu->AppendSeparator();
        menu->AppendItem(kStrRunSchedule, kCmdRunSchedule);
    }
    menu->AppendSeparator();
    if (cancelOnly) {
        // One of three endings: dismiss only, a single entry that cancels the machine, or the
        // submenu with one entry per visible task and the whole machine last.
        menu->AppendItem(kStrCancelPrefix, kTaskDismissMenu);
    } else if (!HasMultipleTasks()) {
        menu->AppendItem(kStrCancelPrefix, kTaskCancelMachine);
    } else {
        // The loop has made this popup at the first accessible task; it is still missing only when
        // the caller's menu was attached beforehand and no such task turned up.
        if (!cancelMenu.IsAttached())
            cancelMenu.CreatePopupMenu();
        cancelMenu.AppendSeparator();
        cancelMenu.AppendItem(kStrCancelMachine, kTaskCancelMachine);
        menu->AppendPopup(kStrCancelPrefix, cancelMenu);
    }
    return true;
}
