#include "shell/ui/menu_builder.h"

#include <wx/menu.h>

#include <algorithm>
#include <iterator>

#include "foundation/command_ids.h"
#include "foundation/ui/submenu.h"
#include "security/menu_permissions.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/ui_text.h"

namespace {

// Commands whose update handlers show a check mark (options, layouts, toolbar groups, icon
// sizes, the status bar).
bool IsCheckCommand(uint32_t id) {
    static constexpr uint32_t kCheckCommands[] = {32909, 32923, 32972, 32964, 32965, 32966, 32944, 32945, 32946,
                                                  32987, 32988, 32989, 33024, 33030, 33031, 59393, 59408, 59409};
    return std::find(std::begin(kCheckCommands), std::end(kCheckCommands), id) != std::end(kCheckCommands);
}

}  // namespace

void AppendMenuItems(wxMenu& menu, const std::vector<MenuItemDef>& items) {
    for (const MenuItemDef& item : items) {
        switch (item.kind) {
        case MenuItemKind::kSeparator: menu.AppendSeparator(); break;
        case MenuItemKind::kPopup: {
            auto* submenu = new wxMenu;
            AppendMenuItems(*submenu, item.children);
            AppendSubmenu(menu, submenu, ToWx(item.text));
            break;
        }
        case MenuItemKind::kCommand:
            menu.Append(ToWxId(item.commandId), ToWx(item.text), wxString(),
                        IsCheckCommand(item.commandId) ? wxITEM_CHECK : wxITEM_NORMAL);
            break;
        }
    }
}

void ReplaceMenuItems(wxMenu& menu, const std::vector<MenuItemDef>& items) {
    while (menu.GetMenuItemCount() > 0)
        menu.Destroy(menu.FindItemByPosition(0));
    AppendMenuItems(menu, items);
}

wxMenuBar* CreateMenuBarFromResource(uint32_t menuId, wxMenu** recentFilesMenu) {
    const MenuResourceDef* resource = FindMenuResource(menuId);
    if (resource == nullptr)
        return nullptr;
    std::vector<MenuItemDef> items = resource->items;
    for (MenuItemDef& popup : items)
        if (popup.IsPopup())
            ApplyMenuPermissions(&popup.children);
    auto* bar = new wxMenuBar;
    for (const MenuItemDef& popup : items) {
        if (!popup.IsPopup())
            continue;
        auto* menu = new wxMenu;
        AppendMenuItems(*menu, popup.children);
        bar->Append(menu, ToWx(popup.text));
    }
    wxMenu* placeholderMenu = nullptr;
    if (bar->FindItem(ToWxId(kRecentFileBaseId), &placeholderMenu) != nullptr && placeholderMenu != nullptr)
        placeholderMenu->Destroy(ToWxId(kRecentFileBaseId));
    if (recentFilesMenu != nullptr)
        *recentFilesMenu = placeholderMenu;
    return bar;
}

wxMenu* CreatePopupMenuFromResource(uint32_t menuId, size_t index) {
    const MenuResourceDef* resource = FindMenuResource(menuId);
    if (resource == nullptr || index >= resource->items.size() || !resource->items[index].IsPopup())
        return nullptr;
    std::vector<MenuItemDef> items = resource->items[index].children;
    ApplyMenuPermissions(&items);
    auto* menu = new wxMenu;
    AppendMenuItems(*menu, items);
    return menu;
}

std::vector<uint32_t> MenuCommandIds(const wxMenu& menu) {
    std::vector<uint32_t> ids;
    for (const wxMenuItem* item : menu.GetMenuItems())
        ids.push_back(item->IsSeparator() || item->IsSubMenu() ? 0u : FromWxId(item->GetId()));
    return ids;
}
