#pragma once
// The two pop-ups of the cell document's menu bar that follow the selection: "&New" (what the
// selected node may hold) and "&Command" (the selected node's tasks, then Startup All and
// Cancel All). The cell frame puts them in place of the placeholders 32884 and 11000 when the
// selection changes and when the selected command starts or ends a run.

#include <cstdint>
#include <optional>
#include <vector>

#include "celltree/node_menu_ids.h"
#include "resources/menu_table.h"

class CCellDoc;
class CCellMenu;
class CCellNodeBase;

inline constexpr uint32_t kNewMenuPlaceholder = 32884;
inline constexpr uint32_t kCommandMenuPlaceholder = cell_doc_commands::kTaskFirst;
inline constexpr uint32_t kStartupAllCommand = cell_doc_commands::kStartupAll;
inline constexpr uint32_t kCancelAllCommand = cell_doc_commands::kCancelAll;

// The node's New menu when the user may see the node; false for none or a hidden node.
bool BuildNewMenuFor(CCellNodeBase* node, CCellMenu& menu);
// The node's task items (and a separator after them), then Startup All and Cancel All.
bool BuildCommandMenuFor(CCellNodeBase* node, CCellMenu& menu);

// Built for the document's selection; nothing when nothing is selected or nothing was built.
std::optional<std::vector<MenuItemDef>> CreateSelectionNewMenu(const CCellDoc& document);
std::optional<std::vector<MenuItemDef>> CreateSelectionCommandMenu(const CCellDoc& document);

// True when a pop-up holding these command ids is the Command pop-up: its only item is the
// placeholder 11000, or it holds a task id from 11000 below both 11099 and 11000 + its size.
bool IsCommandPopup(const std::vector<uint32_t>& ids);
