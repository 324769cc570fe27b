#include "shell/ui/menu_builder.h"

#include <wx/menu.h>

#include "security/menu_permissions.h"
#include "shell/ui/ui_text.h"

void AppendMenuItems(wxMenu& menu, const std::vector<MenuItemDef>& items)
{
    for (const MenuItemDef& item : items) {
        switch (item.kind) {
        case MenuItemKind::kSeparator:
            menu.AppendSeparator();
            break;
        case MenuItemKind::kPopup: {
            auto* submenu = new wxMenu;
            AppendMenuItems(*submenu, item.children);
            menu.AppendSubMenu(submenu, ToWx(item.text));
            break;
        }
        case MenuItemKind::kCommand:
            menu.Append(static_cast<int>(item.commandId), ToWx(item.text));
            break;
        }
    }
}

void ReplaceMenuItems(wxMenu& menu, const std::vector<MenuItemDef>& items)
{
    while (menu.GetMenuItemCount() > 0)
        menu.Destroy(menu.FindItemByPosition(0));
    AppendMenuItems(menu, items);
}

wxMenuBar* CreateMenuBarFromResource(uint32_t menuId)
{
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
    return bar;
}

std::vector<uint32_t> MenuCommandIds(const wxMenu& menu)
{
    std::vector<uint32_t> ids;
    for (const wxMenuItem* item : menu.GetMenuItems())
        ids.push_back(item->IsSeparator() || item->IsSubMenu() ? 0u : static_cast<uint32_t>(item->GetId()));
    return ids;
}
