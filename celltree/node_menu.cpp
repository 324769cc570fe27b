/*
 * Collects menu entries in the order they are appended and turns them into the program's menu
 * model on request. Until CreatePopupMenu has run, the append calls refuse and leave the entries
 * untouched. Texts from the string table are looked up only in ToMenuItems, which calls itself for
 * submenus, so building a menu needs no strings.
 */
#include "celltree/node_menu.h"

#include "celltree/node_menu_ids.h"
#include "foundation/resource_strings.h"

void CCellMenu::CreatePopupMenu() {
    m_Attached = true;
    m_Entries.clear();
}

bool CCellMenu::AppendItem(int stringId, uint32_t commandId) {
    if (!m_Attached)
        return false;
    m_Entries.push_back({CellMenuEntry::Kind::Command, stringId, commandId, nullptr, {}, true});
    return true;
}

bool CCellMenu::AppendTextItem(std::string text, uint32_t commandId) {
    if (!m_Attached)
        return false;
    m_Entries.push_back({CellMenuEntry::Kind::Command, 0, commandId, nullptr, std::move(text), true});
    return true;
}

bool CCellMenu::AppendEditItems() {
    using namespace node_menu_ids;
    // The chain stops at the first refusal. Only a missing popup refuses, so either all eight
    // entries go in or none.
    return AppendItem(kStrFind, kCmdFind) && AppendSeparator() && AppendItem(kStrCut, kCmdCut) &&
           AppendItem(kStrCopy, kCmdCopy) && AppendItem(kStrPaste, kCmdPaste) && AppendSeparator() &&
           AppendItem(kStrDelete, kCmdDelete) && AppendItem(kStrRename, kCmdRename);
}

bool CCellMenu::AppendSeparator() {
    if (!m_Attached)
        return false;
    m_Entries.push_back({CellMenuEntry::Kind::Separator, 0, 0, nullptr, {}, true});
    return true;
}

bool CCellMenu::EnableItem(uint32_t commandId, bool enable) {
    bool found = false;
    for (CellMenuEntry& entry : m_Entries) {
        // Separators and popups carry command id 0, so without the kind test an id of 0 would
        // match them.
        if (entry.kind == CellMenuEntry::Kind::Command && entry.commandId == commandId) {
            entry.enabled = enable;
            found = true;
        }
    }
    return found;
}

bool CCellMenu::AppendPopup(int stringId, const CCellMenu& popup) {
    if (!m_Attached)
        return false;
    // The submenu is copied as it stands now; items added to the caller's popup afterwards do not
    // appear here.
    m_Entries.push_back({CellMenuEntry::Kind::Popup, stringId, 0, std::make_shared<const CCellMenu>(popup), {}, true});
    return true;
}

std::vector<MenuItemDef> CCellMenu::ToMenuItems() const {
    std::vector<MenuItemDef> items;
    items.reserve(m_Entries.size());
    for (const CellMenuEntry& entry : m_Entries) {
        MenuItemDef item;
        switch (entry.kind) {
        case CellMenuEntry::Kind::Separator: item.kind = MenuItemKind::kSeparator; break;
        case CellMenuEntry::Kind::Command:
            item.kind = MenuItemKind::kCommand;
            item.commandId = entry.commandId;
            // A text of its own wins; an empty one falls back to the string id.
            item.text = entry.text.empty() ? LoadResourceString(static_cast<uint32_t>(entry.stringId)) : entry.text;
            item.enabled = entry.enabled;
            break;
        case CellMenuEntry::Kind::Popup:
            item.kind = MenuItemKind::kPopup;
            item.text = LoadResourceString(static_cast<uint32_t>(entry.stringId));
            if (entry.popup)
                item.children = entry.popup->ToMenuItems();
            break;
        }
        items.push_back(std::move(item));
    }
    return items;
}
