/*
 * Builds the two pop-ups that depend on the selected node. Each Create function has its Build
 * function fill a menu and converts the result to menu items, or returns nothing if there is no
 * menu to show.
 */
#include "shell/selection_menus.h"

#include "celltree/cell_doc.h"
#include "celltree/cell_node_base.h"
#include "celltree/node_menu.h"

namespace {
constexpr int kStrStartupAll = 10019;
constexpr int kStrCancelAll = 10016;
}  // namespace

bool BuildNewMenuFor(CCellNodeBase* node, CCellMenu& menu) {
    if (node == nullptr || !node->IsAccessible())
        return false;
    return node->BuildNewMenu(&menu);
}

bool BuildCommandMenuFor(CCellNodeBase* node, CCellMenu& menu) {
    if (node == nullptr)
        return false;
    // Without task items there is no separator, and the two fixed commands start a menu of their
    // own.
    if (node->BuildTaskMenu(&menu, 0) && menu.GetItemCount() > 0)
        menu.AppendSeparator();
    else
        menu.CreatePopupMenu();
    menu.AppendItem(kStrStartupAll, kStartupAllCommand);
    menu.AppendItem(kStrCancelAll, kCancelAllCommand);
    return true;
}

std::optional<std::vector<MenuItemDef>> CreateSelectionNewMenu(const CCellDoc& document) {
    CCellMenu menu;
    if (!BuildNewMenuFor(document.GetSelectedNode(), menu) || menu.GetItemCount() == 0)
        return std::nullopt;
    return menu.ToMenuItems();
}

std::optional<std::vector<MenuItemDef>> CreateSelectionCommandMenu(const CCellDoc& document) {
    CCellMenu menu;
    if (!BuildCommandMenuFor(document.GetSelectedNode(), menu))
        return std::nullopt;
    return menu.ToMenuItems();
}

bool IsCommandPopup(const std::vector<uint32_t>& ids) {
    if (ids.size() == 1 && ids[0] == kCommandMenuPlaceholder)
        return true;
    // The size bound limits how far a task id may lie from the placeholder: among three ids 11002
    // counts, but 11003 does not.
    for (uint32_t id : ids)
        if (id >= kCommandMenuPlaceholder && id < cell_doc_commands::kTaskStartLast &&
            id < kCommandMenuPlaceholder + ids.size())
            return true;
    return false;
}
