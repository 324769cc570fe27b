/*
 * Turns the program's menu resources into wxWidgets menus. A menu bar or a single pop-up is built
 * from a copy of its resource: the language's texts go in first, then the menu permissions, and
 * what is left is appended item by item, submenus by recursion. Commands that the toolbar also
 * shows carry its image, and commands in a fixed list become check items. While a bar is built,
 * the recent-file placeholder is taken out and its menu is either handed to the caller or joined
 * to the document manager's file history.
 */
#include "shell/ui/menu_builder.h"

#include <wx/menu.h>

#include <algorithm>
#include <iterator>

#include "foundation/command_ids.h"
#include "foundation/language_catalogue.h"
#include "foundation/ui/gtk_call.h"
#include "foundation/ui/submenu.h"
#include "security/menu_permissions.h"
#include "shell/toolbar_layout.h"
#include "shell/ui/command_images.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/recent_file_history.h"
#include "shell/ui/ui_text.h"

namespace {

// Commands whose update handlers show a check mark (options, layouts, toolbar groups, icon
// sizes, the status bar).
bool IsCheckCommand(uint32_t id) {
    // The kind is fixed when the item is made, and the main frame's update handler sets a check
    // mark only on checkable items. A toggle command whose id is missing here would therefore work
    // without ever showing its state.
    static constexpr uint32_t kCheckCommands[] = {32909, 32923, 32972, 32964, 32965, 32966, 32944, 32945, 32946,
                                                  32987, 32988, 32989, 33024, 33030, 33031, 59393, 59408, 59409};
    return std::find(std::begin(kCheckCommands), std::end(kCheckCommands), id) != std::end(kCheckCommands);
}

// Menu items show the toolbar's image of their command, at the menus' icon size.
constexpr int kMenuImageSize = 16;

// GTK shows a menu item's image only where the desktop asks for menu images (by default it does
// not): the items that carry one show it always.
void ShowMenuItemImage(wxMenuItem& item) {
    // The functions are looked up by name once per run; if one cannot be found, the item simply
    // keeps the desktop's default.
    static const auto imageItemType = GtkCall<unsigned long (*)()>("gtk_image_menu_item_get_type");
    static const auto isA = GtkCall<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    static const auto alwaysShow = GtkCall<void (*)(GtkWidget*, int)>("gtk_image_menu_item_set_always_show_image");
    GtkWidget* widget = item.GetMenuItem();
    // An item without an image is a plain menu item in GTK, and the setter accepts only image
    // items, so the type is checked first.
    if (widget == nullptr || imageItemType == nullptr || isA == nullptr || alwaysShow == nullptr ||
        isA(widget, imageItemType()) == 0)
        return;
    alwaysShow(widget, 1);
}

bool HasToolbarImage(uint32_t id) {
    const std::vector<uint32_t>& items = ToolbarItems();
    return id != 0 && std::find(items.begin(), items.end(), id) != items.end() && HasCommandImage(id);
}

// Looks at the pop-up's direct children only, not inside nested submenus.
bool HoldsRecentFiles(const MenuItemDef& popup) {
    return std::any_of(popup.children.begin(), popup.children.end(),
                       [](const MenuItemDef& item) { return item.commandId == kRecentFileBaseId; });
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
        case MenuItemKind::kCommand: {
            const bool check = IsCheckCommand(item.commandId);
            auto* added = new wxMenuItem(&menu, ToWxId(item.commandId), ToWx(item.text), wxString(),
                                         check ? wxITEM_CHECK : wxITEM_NORMAL);
            // The image goes on before the item is appended: GTK makes an image item only then.
            const bool image = !check && HasToolbarImage(item.commandId);
            if (image)
                added->SetBitmap(GetCommandImage(item.commandId, kMenuImageSize));
            menu.Append(added);
            // The item must be in the menu by now, since the setting is made on its GTK widget.
            if (image)
                ShowMenuItemImage(*added);
            break;
        }
        }
    }
}

void ReplaceMenuItems(wxMenu& menu, const std::vector<MenuItemDef>& items) {
    // Destroying entry 0 moves the rest up, so the loop always takes the first; submenus are
    // deleted with their items.
    while (menu.GetMenuItemCount() > 0)
        menu.Destroy(menu.FindItemByPosition(0));
    AppendMenuItems(menu, items);
}

// Returns null for an unknown menu id and then leaves recentFilesMenu untouched, so the caller
// must preset it. When the pointer is given, the caller connects the file history itself;
// otherwise it is done here.
wxMenuBar* CreateMenuBarFromResource(uint32_t menuId, wxMenu** recentFilesMenu) {
    const MenuResourceDef* resource = FindMenuResource(menuId);
    if (resource == nullptr)
        return nullptr;
    std::vector<MenuItemDef> items = resource->items;
    ApplyLanguageMenuTexts(menuId, items);
    for (MenuItemDef& popup : items)
        if (popup.IsPopup())
            ApplyMenuPermissions(&popup.children);
    auto* bar = new wxMenuBar;
    for (const MenuItemDef& popup : items) {
        if (!popup.IsPopup())
            continue;
        wxMenu* menu = HoldsRecentFiles(popup) ? new CRecentFilesMenu : new wxMenu;
        AppendMenuItems(*menu, popup.children);
        bar->Append(menu, ToWx(popup.text));
    }
    wxMenu* placeholderMenu = nullptr;
    if (wxMenuItem* placeholder = bar->FindItem(ToWxId(kRecentFileBaseId), &placeholderMenu);
        placeholder != nullptr && placeholderMenu != nullptr) {
        // The list takes the placeholder's place, in every window alike.
        if (auto* holder = dynamic_cast<CRecentFilesMenu*>(placeholderMenu)) {
            // The position must be read while the placeholder is still in the list: as the fifth
            // entry it gives 4, the index where the recent files then go.
            const wxMenuItemList& entries = holder->GetMenuItems();
            const auto at = std::find(entries.begin(), entries.end(), placeholder);
            holder->SetRecentFilesPlace(static_cast<size_t>(std::distance(entries.begin(), at)));
        }
        placeholderMenu->Destroy(placeholder);
    }
    if (recentFilesMenu != nullptr) {
        *recentFilesMenu = placeholderMenu;
    } else if (wxDocManager* manager = wxDocManager::GetDocumentManager(); manager != nullptr && placeholderMenu) {
        // A document window's File menu lists the recent files as the main window's does.
        manager->FileHistoryUseMenu(placeholderMenu);
        manager->FileHistoryAddFilesToMenu(placeholderMenu);
    }
    return bar;
}

// Index counts the resource's top-level entries from 0; one that is out of range or not a pop-up
// gives null. The caller owns the returned menu.
wxMenu* CreatePopupMenuFromResource(uint32_t menuId, size_t index) {
    const MenuResourceDef* resource = FindMenuResource(menuId);
    if (resource == nullptr || index >= resource->items.size() || !resource->items[index].IsPopup())
        return nullptr;
    std::vector<MenuItemDef> popup{resource->items[index]};
    ApplyLanguageMenuTexts(menuId, popup);  // the pop-up keeps its position path in the menu
    std::vector<MenuItemDef> items = std::move(popup[0].children);
    ApplyMenuPermissions(&items);
    auto* menu = new wxMenu;
    AppendMenuItems(*menu, items);
    return menu;
}

std::vector<uint32_t> MenuCommandIds(const wxMenu& menu) {
    std::vector<uint32_t> ids;
    // Separators and submenus give 0 rather than being skipped, so each index equals the menu
    // position: a command 57665 after a separator yields {0, 57665}.
    for (const wxMenuItem* item : menu.GetMenuItems())
        ids.push_back(item->IsSeparator() || item->IsSubMenu() ? 0u : FromWxId(item->GetId()));
    return ids;
}
