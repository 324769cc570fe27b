#pragma once
// Menus from the program's menu data (resources/menus.def) as wx menus, stripped by the menu
// permissions of the logged-in user.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/menu_table.h"

class wxMenu;
class wxMenuBar;

// Appends the items (pop-ups become submenus) to the menu; a command that has a toolbar button
// shows the button's image.
void AppendMenuItems(wxMenu& menu, const std::vector<MenuItemDef>& items);
// Empties the menu and fills it with the items.
void ReplaceMenuItems(wxMenu& menu, const std::vector<MenuItemDef>& items);
// The menu bar of a menu resource, its commands stripped by the menu permissions; null when the
// resource does not exist. The "Recent File" placeholder never shows: it is taken out, and the
// menu it stood in goes to recentFilesMenu (where a frame lists the recent files); without
// recentFilesMenu (a document window's bar) that menu lists the recent files itself.
wxMenuBar* CreateMenuBarFromResource(uint32_t menuId, wxMenu** recentFilesMenu = nullptr);
// The pop-up at index of a menu resource as a context menu, its commands stripped by the menu
// permissions; null when there is no such pop-up.
wxMenu* CreatePopupMenuFromResource(uint32_t menuId, size_t index);
// The program command ids of a menu's items, 0 for separators and submenus.
std::vector<uint32_t> MenuCommandIds(const wxMenu& menu);
