#pragma once
// The cell tree's own commands: which are enabled for a node, the delete question, the node's
// context menu.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resources/menu_table.h"

class CCellDoc;
class CCellNodeBase;

namespace tree_cmd {
inline constexpr uint32_t kNewBuilding = 32871;
inline constexpr uint32_t kNewGroup = 32872;
inline constexpr uint32_t kNewFile = 32873;
inline constexpr uint32_t kNewFolder = 32874;
inline constexpr uint32_t kNewMachine = 32875;
inline constexpr uint32_t kNewCommand = 32876;
inline constexpr uint32_t kNewSchedule = 32878;
inline constexpr uint32_t kNewStatus = 32879;
inline constexpr uint32_t kNewUrl = 32880;
inline constexpr uint32_t kNewScheduleFile = 32883;
inline constexpr uint32_t kNewLiveFolder = 32940;
inline constexpr uint32_t kNewZipFolder = 32943;
inline constexpr uint32_t kDelete = 32870;
inline constexpr uint32_t kRename = 32898;
inline constexpr uint32_t kProperties = 32956;
inline constexpr uint32_t kPropertiesAlt = 32886;
inline constexpr uint32_t kObjectPermissions = 32887;
inline constexpr uint32_t kHoldAll = 32926;
inline constexpr uint32_t kReleaseAll = 32928;
inline constexpr uint32_t kExpandAll = 32902;
inline constexpr uint32_t kContractAll = 32903;
}  // namespace tree_cmd

// Whether a tree command is enabled with node as the selected item's node (null: none) of
// document. Commands the tree does not carry answer nullopt.
std::optional<bool> IsTreeCommandEnabled(uint32_t id, const CCellNodeBase* node, const CCellDoc& document);

// "Are you sure you want to delete <name>?"
std::string DeleteQuestion(const CCellNodeBase& node);

// The node's context menu; nothing when the node offers none.
std::optional<std::vector<MenuItemDef>> BuildNodeContextMenu(CCellNodeBase& node);

// The node New File adds for a chosen path: a zip folder for a ".ZIP" path (any case), else a
// file; named after the path's file name.
std::unique_ptr<CCellNodeBase> MakeNodeForAddedPath(const std::string& path);

// New Schedule File: for each path in order a schedule file (named after the path's file name,
// its parent the schedule) through its sheet; on Finish the schedule appends it, else it is
// dropped. The number appended.
int AddScheduleFiles(CCellNodeBase& schedule, const std::vector<std::string>& paths);

// Every schedule file of a schedule in status from gets status to (Hold All: 3 -> 2, Release
// All: 2 -> 3). The number changed.
int SetScheduleFileStatuses(CCellNodeBase& schedule, int from, int to);
