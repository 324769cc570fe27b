// Context menus, "New" submenus and task submenus of the plain node kinds, as string-table ids
// and command ids that the explorer's views handle.

#include <initializer_list>

#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "celltree/plain_nodes.h"
#include "foundation/settings.h"

namespace {

using namespace node_menu_ids;

// One row of a menu as written in the braced lists below. The string id alone decides whether it
// is a separator, so a separator's command id is not looked at.
struct MenuItem {
    int stringId;  // 0: separator
    uint32_t commandId;
};
constexpr MenuItem kSep{0, 0};

// The file and URL menus use these ids where the other menus use kCmdFind, kCmdDelete and
// kCmdRename, although the visible strings are the same. Each handler therefore knows which kind
// of row it was called for.
constexpr uint32_t kCmdFileFind = 32915;
constexpr uint32_t kCmdFileDelete = 32918;
constexpr uint32_t kCmdFileRename = 32917;
constexpr uint32_t kCmdFileUpdate = 32916;
constexpr uint32_t kCmdFileRowOpen = 32913;
constexpr uint32_t kCmdGraphicViewer = 32949;
constexpr uint32_t kCmdCncEditor = 32914;
constexpr uint32_t kCmdVirtualCnc = 32950;

// Adds to whatever the menu already holds and creates no popup, so the caller must have started
// the menu first.
void Append(CCellMenu& menu, std::initializer_list<MenuItem> items) {
    for (const MenuItem& item : items) {
        if (item.stringId == 0)
            menu.AppendSeparator();
        else
            menu.AppendItem(item.stringId, item.commandId);
    }
}

// Starts a fresh popup and fills it. Only a null menu gives false.
bool BuildNew(CCellMenu* menu, std::initializer_list<MenuItem> items) {
    if (menu == nullptr)
        return false;
    menu->CreatePopupMenu();
    Append(*menu, items);
    return true;
}

// The node's task submenu heads the menu, followed by a separator; when it adds nothing, the
// menu starts as a fresh popup.
void StartWithTasks(CCellNodeBase& node, CCellMenu& menu) {
    // A true result alone is not enough: without the count test, a task menu that succeeded but
    // stayed empty would leave a separator at the top.
    if (node.BuildTaskMenu(&menu, 0) && menu.GetItemCount() > 0)
        menu.AppendSeparator();
    else
        menu.CreatePopupMenu();
}

// Items shared by the building, folder and cell menus after their task part.
void AppendContainerItems(CCellMenu& menu, const CCellMenu& newMenu) {
    // The list ends with a separator because the "New" popup, which Append cannot add, follows as
    // a group of its own.
    Append(menu, {{kStrFind, kCmdFind},
                  kSep,
                  {kStrCut, kCmdCut},
                  {kStrCopy, kCmdCopy},
                  {kStrPaste, kCmdPaste},
                  kSep,
                  {kStrDelete, kCmdDelete},
                  {kStrRename, kCmdRename},
                  kSep});
    menu.AppendPopup(kStrNew, newMenu);
    Append(menu, {kSep, {kStrPermissions, kCmdPermissions}, {kStrProperties, kCmdProperties}});
}

// Buildings and folders: their tasks, then the container items with their "New" submenu.
bool BuildContainerContextMenu(CCellNodeBase& node, CCellMenu* menu) {
    // The test comes first because everything after it dereferences menu.
    if (menu == nullptr)
        return false;
    CCellMenu newMenu;
    // The call is virtual, so buildings and folders share this builder and still show their own
    // "New" lists.
    node.BuildNewMenu(&newMenu);
    StartWithTasks(node, *menu);
    AppendContainerItems(*menu, newMenu);
    return true;
}

}  // namespace

// ---- "New" submenus -------------------------------------------------------------------------

bool CRootNode::BuildNewMenu(CCellMenu* menu) {
    return BuildNew(menu, {{kStrNewGroup, kCmdNewGroup},
                           {kStrNewMachine, kCmdNewMachine},
                           kSep,
                           {kStrNewFolder, kCmdNewFolder},
                           {kStrNewLiveFolder, kCmdNewLiveFolder},
                           {kStrNewZipFolder, kCmdNewZipFolder}});
}

bool CBuildingNode::BuildNewMenu(CCellMenu* menu) {
    return BuildNew(menu, {{kStrNewGroup, kCmdNewGroup},
                           {kStrNewMachine, kCmdNewMachine},
                           {kStrNewFile, kCmdNewFile},
                           {kStrNewFolder, kCmdNewFolder},
                           {kStrNewLiveFolder, kCmdNewLiveFolder},
                           {kStrNewZipFolder, kCmdNewZipFolder}});
}

bool CCellNode::BuildNewMenu(CCellMenu* menu) {
    return BuildNew(menu, {{kStrNewGroup, kCmdNewGroup},
                           {kStrNewMachine, kCmdNewMachine},
                           kSep,
                           {kStrNewFolder, kCmdNewFolder},
                           {kStrNewLiveFolder, kCmdNewLiveFolder},
                           {kStrNewZipFolder, kCmdNewZipFolder},
                           {kStrNewFile, kCmdNewFile},
                           {kStrNewUrl, kCmdNewUrl}});
}

// Groups and machines are left out, in line with CFolderNode::CanAcceptChild, which refuses both
// types.
bool CFolderNode::BuildNewMenu(CCellMenu* menu) {
    return BuildNew(menu, {{kStrNewFolder, kCmdNewFolder},
                           {kStrNewLiveFolder, kCmdNewLiveFolder},
                           {kStrNewZipFolder, kCmdNewZipFolder},
                           {kStrNewFile, kCmdNewFile},
                           {kStrNewUrl, kCmdNewUrl}});
}

// ---- Task submenus --------------------------------------------------------------------------

bool CCellNode::BuildTaskMenu(CCellMenu* menu, int) {
    // The number is ignored. A menu that is not null gets two items, so StartWithTasks always
    // finds something to put its separator after on a cell.
    return BuildNew(menu, {{kStrStartupGroup, kCmdStartupGroup}, {kStrCancelGroup, kCmdCancelGroup}});
}

// ---- Context menus --------------------------------------------------------------------------

bool CRootNode::BuildContextMenu(CCellMenu* menu) {
    // The root has no task part and offers no cut, copy, delete or permissions, so it builds its
    // own list instead of using AppendContainerItems.
    if (menu == nullptr)
        return false;
    CCellMenu newMenu;
    BuildNewMenu(&newMenu);
    menu->CreatePopupMenu();
    Append(*menu, {{kStrFind, kCmdFind}, {kStrPaste, kCmdPaste}, kSep, {kStrRename, kCmdRename}, kSep});
    menu->AppendPopup(kStrNew, newMenu);
    Append(*menu, {kSep, {kStrProperties, kCmdProperties}});
    return true;
}

bool CBuildingNode::BuildContextMenu(CCellMenu* menu) { return BuildContainerContextMenu(*this, menu); }

bool CFolderNode::BuildContextMenu(CCellMenu* menu) { return BuildContainerContextMenu(*this, menu); }

bool CCellNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    // "Startup Group" and "Cancel Group" head the menu.
    StartWithTasks(*this, *menu);
    // Filled before AppendContainerItems, which takes the submenu as const and only attaches it.
    CCellMenu newMenu;
    BuildNewMenu(&newMenu);
    AppendContainerItems(*menu, newMenu);
    return true;
}

// There is no "New" submenu here, because CStatusNode::CanAcceptChild refuses every type. The rest
// follows the order of the container items.
bool CStatusNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    StartWithTasks(*this, *menu);
    Append(*menu, {{kStrFind, kCmdFind},
                   kSep,
                   {kStrCut, kCmdCut},
                   {kStrCopy, kCmdCopy},
                   {kStrPaste, kCmdPaste},
                   kSep,
                   {kStrDelete, kCmdDelete},
                   {kStrRename, kCmdRename},
                   kSep,
                   {kStrPermissions, kCmdPermissions},
                   {kStrProperties, kCmdProperties}});
    return true;
}

bool CFileNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    // A schedule file does not offer the machine's tasks. It then needs its own CreatePopupMenu,
    // which StartWithTasks would otherwise see to.
    if (GetNodeType() != CELLNODE_SCHEDULE_FILE)
        StartWithTasks(*this, *menu);
    else
        menu->CreatePopupMenu();
    Append(*menu, {{kStrFind, kCmdFileFind}, kSep});
    // The closing separator belongs to this group and is dropped with it. Otherwise a dynamic file
    // would show two separators in a row, one from the line above and one from here.
    if (!IsDynamic())
        Append(*menu, {{kStrDelete, kCmdFileDelete}, {kStrRename, kCmdFileRename}, {kStrUpdate, kCmdFileUpdate}, kSep});
    // "Open" appears only when the setting allows it. It needs no separator, since it stands in
    // one group with the viewer and editor rows below.
    if (theGlobal.GetRightMouseOpen())
        Append(*menu, {{kStrOpen, kCmdFileRowOpen}});
    Append(*menu,
           {{kStrGraphicViewer, kCmdGraphicViewer}, {kStrCncEditor, kCmdCncEditor}, {kStrVirtualCnc, kCmdVirtualCnc}});
    return true;
}

// Replaces the inherited file menu completely: a URL offers no machine tasks, no update and no
// viewer or editor rows, but it does have properties.
bool CUrlNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    menu->CreatePopupMenu();
    Append(*menu, {{kStrFind, kCmdFileFind}, kSep, {kStrDelete, kCmdFileDelete}, {kStrRename, kCmdFileRename}});
    // The separator comes with the "Open" row, and the next group brings its own. With the setting
    // off, exactly one separator is left between "Rename" and "Properties".
    if (theGlobal.GetRightMouseOpen())
        Append(*menu, {kSep, {kStrOpen, kCmdFileRowOpen}});
    Append(*menu, {kSep, {kStrProperties, kCmdProperties}});
    return true;
}
