#pragma once
// The cell tree's own commands: which are enabled for a node, the delete question, the node's
// context menu, where a new or dropped node goes and what may be renamed. The views hit-test and
// edit labels; these rules decide.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resources/menu_table.h"

class CCellDoc;
class CCellNodeBase;
class CCellParentNodeBase;
class IDocumentView;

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
// The caption of the node's permissions box: "Node: <name>".
std::string NodePermissionsCaption(const CCellNodeBase& node);

// The node's context menu; nothing when the node offers none.
std::optional<std::vector<MenuItemDef>> BuildNodeContextMenu(CCellNodeBase& node);

// The node New File adds for a chosen path: a zip folder for a ".ZIP" path (any case), else a
// file; named after the path's file name.
std::unique_ptr<CCellNodeBase> MakeNodeForAddedPath(const std::string& path);

// New Schedule File: for each path in order a schedule file (named after the path's file name,
// its parent the schedule) through its sheet; on Finish the schedule appends it, else it is
// dropped. The number appended. append puts a finished file under the schedule (default: its
// tail); the schedule may go while a sheet is open, which ends the loop.
using ScheduleFileAppender = std::function<bool(CCellParentNodeBase& schedule, std::unique_ptr<CCellNodeBase> file)>;
int AddScheduleFiles(CCellNodeBase& schedule, const std::vector<std::string>& paths,
                     const ScheduleFileAppender& append = {});

// Every schedule file of a schedule in status from gets status to (Hold All: 3 -> 2, Release
// All: 2 -> 3). The number changed.
int SetScheduleFileStatuses(CCellNodeBase& schedule, int from, int to);

// ---- Where a new node goes ------------------------------------------------------------------
// A place in the tree: under parent, after `after` (first when null). A node listed into a
// dynamic folder does not mark the document modified.
struct NodeInsertPlace {
    CCellParentNodeBase* parent = nullptr;
    CCellNodeBase* after = nullptr;
    bool markModified = true;
};

// Where a node made by a New command goes with `selected` chosen (null: none): into a selected
// parent node (after its last child for a schedule or folder, else first), after a selected leaf
// in its parent, else first under root. No parent when none fits.
NodeInsertPlace InsertPlaceUnderSelection(CCellNodeBase* selected, CCellParentNodeBase* root);

// After the last child of parent (first when it has none), where dropped files, folders and
// schedule files go; no parent when parent cannot hold children.
NodeInsertPlace AppendPlace(CCellNodeBase& parent);

// Whether a node of type may be pasted into node: one it accepts as a child, and a schedule only
// into a machine that has none yet.
bool AcceptsPastedNode(const CCellNodeBase& node, int type);

// ---- Rename -----------------------------------------------------------------------------------
// Whether node's label may be edited: a node that can be renamed, except one listed into a
// dynamic folder (the listing names it).
bool CanEditNodeLabel(const CCellNodeBase* node);

// A label edit's end: an empty name is refused; otherwise node takes name and the document tells
// the views (not sender) and marks itself modified. False when refused.
bool RenameNode(CCellDoc& document, CCellNodeBase& node, const std::string& name, IDocumentView* sender);
