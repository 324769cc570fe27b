#pragma once
// The main frame's toolbar as data: the 58 items (0 = separator), the button groups that the
// toolbar layout shows or removes, the icon sizes chosen from the system's menu height, and the
// group flags kept in the registry.

#include <cstdint>
#include <string>
#include <vector>

struct ToolbarIconSizes {
    int small = 32;
    int large = 64;
    int smallResource = 625;
    int largeResource = 617;
};

// Menu height in screen pixels, negative when the system cannot tell. The column's sizes are
// screen pixels too: the sizes returned are toolkit units at scale (screen pixels per unit), the
// resources those of the sizes in screen pixels.
ToolbarIconSizes SelectToolbarIconSizes(int menuHeight, double scale = 1.0);

// The desktop's menu height as the icon rule counts it, from the height the toolkit gives its own
// menu bar (in its units) and its scale (screen pixels per unit). The rule's ordinary desktop has
// a 40-pixel menu where GTK's ordinary bar takes 25, so the bar's screen pixels are taken at 40/25:
// an ordinary desktop gets the ordinary sizes, larger fonts and scaled screens larger ones.
// Negative when the bar's height is not known.
int DesktopMenuHeightFromToolkit(int barHeight, double scale);

// The toolbar's button and column sizes for an icon size (factors 1.1 and 1.15).
int ToolbarRowHeight(int iconSize);
int ToolbarColumnWidth(int iconSize);

// Every toolbar item in order; 0 is a separator.
const std::vector<uint32_t>& ToolbarItems();

struct ToolbarGroups {
    int main = 1;
    int explorer = 0;
    int job = 0;
    int shopFloor = 0;
    int web = 0;  // never set: the web buttons are always removed
    int schedule = 0;

    bool AnyShown() const { return main || explorer || job || shopFloor || schedule; }
};

// The items the layout keeps, with one separator where kept buttons of two runs meet (none at
// either end); empty when no group is shown (the toolbar is then hidden).
std::vector<uint32_t> ToolbarLayoutItems(const ToolbarGroups& groups);

// Registry key of the toolbar state under HKEY_CURRENT_USER.
inline constexpr const char* kToolbarStateKey = "Software\\Zorvanta\\DNC\\12.0\\DNC Magnus\\toolbars";
// Reads the five flags ("ON"/"YES" 1, "OFF"/"NO" 0; defaults main 1, the others 0).
ToolbarGroups LoadToolbarState();
// Creates the key and writes the five values "ON" or "OFF"; false when the key cannot be made.
bool SaveToolbarState(const ToolbarGroups& groups);
