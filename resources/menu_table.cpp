/*
 * Expands the flat row list of menus.def into nested menus once, on first use, and answers lookups
 * from that one table. BuildMenus walks the rows with a stack of open item lists, so an item lands
 * in the innermost menu or pop-up. ProgramMenuResources keeps the result for the life of the
 * program, and FindMenuResource returns pointers into it. MenuItemLabel stands apart and only
 * reduces a menu text to what a plain label shows.
 */
#include "resources/menu_table.h"

#include <algorithm>
#include <stdexcept>

namespace {

enum class Row { kMenu, kEndMenu, kPopup, kEndPopup, kItem, kSeparator };

struct MenuRow {
    Row row;
    uint32_t id;
    const char* text;
};

#define MENU(id) {Row::kMenu, id, nullptr},
#define END_MENU() {Row::kEndMenu, 0, nullptr},
#define POPUP(text) {Row::kPopup, 0, text},
#define END_POPUP() {Row::kEndPopup, 0, nullptr},
#define ITEM(id, text) {Row::kItem, id, text},
#define SEPARATOR() {Row::kSeparator, 0, nullptr},
constexpr MenuRow kMenuRows[] = {
#include "resources/menus.def"
};
#undef MENU
#undef END_MENU
#undef POPUP
#undef END_POPUP
#undef ITEM
#undef SEPARATOR

// Turns the rows into menus; a malformed table is a build mistake and fails loudly.
std::vector<MenuResourceDef> BuildMenus() {
    std::vector<MenuResourceDef> menus;
    // The pointers stay valid because a list grows only while it is innermost, and menus grows
    // only while nothing is open.
    std::vector<std::vector<MenuItemDef>*> open;  // innermost last
    for (const MenuRow& r : kMenuRows) {
        switch (r.row) {
        case Row::kMenu:
            if (!open.empty())
                throw std::logic_error("menu table: MENU inside a menu");
            menus.push_back({r.id, {}});
            open.push_back(&menus.back().items);
            break;
        case Row::kEndMenu:
            // Exactly one open list means the menu's own; zero would be an END_MENU without its
            // MENU.
            if (open.size() != 1)
                throw std::logic_error("menu table: END_MENU with an open pop-up");
            open.clear();
            break;
        case Row::kPopup: {
            if (open.empty())
                throw std::logic_error("menu table: POPUP outside a menu");
            MenuItemDef popup;
            popup.kind = MenuItemKind::kPopup;
            popup.text = r.text;
            open.back()->push_back(std::move(popup));
            open.push_back(&open.back()->back().children);
            break;
        }
        case Row::kEndPopup:
            if (open.size() < 2)
                throw std::logic_error("menu table: END_POPUP without a pop-up");
            open.pop_back();
            break;
        case Row::kItem:
        case Row::kSeparator: {
            if (open.empty())
                throw std::logic_error("menu table: item outside a menu");
            MenuItemDef item;
            item.kind = r.row == Row::kItem ? MenuItemKind::kCommand : MenuItemKind::kSeparator;
            item.commandId = r.id;
            // Separator rows carry a null text, which must not be assigned to a std::string.
            if (r.text)
                item.text = r.text;
            open.back()->push_back(std::move(item));
            break;
        }
        }
    }
    if (!open.empty())
        throw std::logic_error("menu table: unterminated menu");
    std::sort(menus.begin(), menus.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return menus;
}

}  // namespace

const std::vector<MenuResourceDef>& ProgramMenuResources() {
    static const std::vector<MenuResourceDef> menus = BuildMenus();
    return menus;
}

const MenuResourceDef* FindMenuResource(uint32_t id) {
    for (const auto& menu : ProgramMenuResources())
        if (menu.id == id)
            return &menu;
    return nullptr;
}

// Cuts at the first tab, then drops each '&' but keeps the character after it: "&Save &&
// Close\tCtrl+S" becomes "Save & Close". A lone '&' at the very end stays.
std::string MenuItemLabel(const std::string& text) {
    const std::string shown = text.substr(0, text.find('\t'));
    std::string label;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '&' && i + 1 < shown.size())
            ++i;
        label += shown[i];
    }
    return label;
}
