#pragma once
// The program's menus, compiled in from resources/menus.def: each menu resource is a list of
// top-level items (normally pop-ups), each pop-up a list of commands, separators and pop-ups.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class MenuItemKind { kCommand, kSeparator, kPopup };

struct MenuItemDef {
    MenuItemKind kind = MenuItemKind::kCommand;
    uint32_t commandId = 0;             // commands only
    std::string text;                   // commands and pop-ups
    std::vector<MenuItemDef> children;  // pop-ups only
    bool enabled = true;                // commands only: false shows it greyed whatever its rule says

    bool IsSeparator() const { return kind == MenuItemKind::kSeparator; }
    bool IsPopup() const { return kind == MenuItemKind::kPopup; }
};

struct MenuResourceDef {
    uint32_t id = 0;
    std::vector<MenuItemDef> items;
};

// Every menu resource, in ascending id order.
const std::vector<MenuResourceDef>& ProgramMenuResources();
// The menu resource with that id; null when there is none.
const MenuResourceDef* FindMenuResource(uint32_t id);
// A menu text as a plain label: without its accelerator (after a tab) and mnemonic marks ("&&"
// stays as one '&').
std::string MenuItemLabel(const std::string& text);
