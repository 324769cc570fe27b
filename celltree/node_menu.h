#pragma once
// A context menu as data: what a node offers, by string-table id and command id. The explorer
// turns it into a toolkit menu; tests read it directly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resources/menu_table.h"

class CCellMenu;

struct CellMenuEntry {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    int stringId = 0;                        // text of the item or of the popup's title
    uint32_t commandId = 0;                  // Command only
    std::shared_ptr<const CCellMenu> popup;  // Popup only
    std::string text;                        // a text of its own (a command's name); replaces stringId when set
    bool enabled = true;                     // Command only; a disabled item is shown greyed
};

// A menu object the caller passes empty; a builder attaches a popup to it and fills it.
class CCellMenu {
public:
    bool IsAttached() const { return m_Attached; }
    // Attaches a new, empty popup (dropping whatever was there).
    void CreatePopupMenu();
    // Appending needs an attached popup; returns false without one.
    bool AppendItem(int stringId, uint32_t commandId);
    // An item whose text is not in the string table (a command's name).
    bool AppendTextItem(std::string text, uint32_t commandId);
    bool AppendSeparator();
    // Greys (or enables again) every item with that command id; false when there is none.
    bool EnableItem(uint32_t commandId, bool enable);
    // Appends a copy of a built submenu under a title.
    bool AppendPopup(int stringId, const CCellMenu& popup);
    // The edit block of machines and commands: Find, separator, Cut, Copy, Paste, separator,
    // Delete, Rename.
    bool AppendEditItems();

    const std::vector<CellMenuEntry>& GetEntries() const { return m_Entries; }
    std::size_t GetItemCount() const { return m_Entries.size(); }

    // The same items in the program's menu model (texts from the string table), ready for the
    // menu-permission filter and the explorer's popup.
    std::vector<MenuItemDef> ToMenuItems() const;

private:
    bool m_Attached = false;
    std::vector<CellMenuEntry> m_Entries;
};
