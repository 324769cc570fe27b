/*
 * Answers what the tree's commands may do to a node and carries out several of them: building
 * nodes for added paths, filling schedules, choosing insert places and renaming. The functions
 * keep no state of their own; they work on the nodes and document passed in. Enabling and acting
 * share rules, so CanEditNodeLabel decides whether rename is offered, and the limit of one
 * schedule per machine holds for both the new and the paste command.
 */
#include "explorer/tree_commands.h"

#include <cctype>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "celltree/cell_node_type.h"
#include "celltree/cell_parent_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_handle.h"
#include "celltree/node_menu.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/machine/machine_node.h"
#include "explorer/node_properties.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "resources/window_strings.h"
#include "security/menu_acl_model.h"

namespace {

// Checks direct children only. GetNext also moves pos on, so it must be called exactly once per
// turn.
bool HasChildOfType(const CCellNodeBase& node, int type) {
    for (NodePosition pos = node.GetHeadPosition(); pos;)
        if (node.GetNext(pos)->GetNodeType() == type)
            return true;
    return false;
}

}  // namespace

// An empty result means the id is not decided here, which differs from false, a known command that
// is disabled.
std::optional<bool> IsTreeCommandEnabled(uint32_t id, const CCellNodeBase* node, const CCellDoc& document) {
    using namespace tree_cmd;
    switch (id) {
    case kNewBuilding:
    case kNewGroup:
    case kNewFolder:
    case kNewMachine:
    case kNewCommand:
    case kNewStatus:
    case kNewUrl:
    case kNewLiveFolder:
    case kNewZipFolder: return IsNewNodeCommandAvailable(id);  // kinds whose sheet is built
    case kHoldAll:
    case kReleaseAll: return node != nullptr && node->GetNodeType() == CELLNODE_SCHEDULE;  // where they act
    case kNewFile:
    case kExpandAll:
    case kContractAll: return true;
    // A machine that already has a schedule is refused a second one; other nodes, or no node,
    // depend only on whether the kind is available.
    case kNewSchedule:
        return IsNewNodeCommandAvailable(id) && !(node != nullptr && node->GetNodeType() == CELLNODE_MACHINE &&
                                                  HasChildOfType(*node, CELLNODE_SCHEDULE));
    case kNewScheduleFile:
        return node != nullptr && node->GetNodeType() == CELLNODE_SCHEDULE && IsNewNodeCommandAvailable(id);
    // Deletion goes by the document's own selection, not by the node passed in, and the root is
    // refused whatever it says itself.
    case kDelete: {
        const CCellNodeBase* selected = document.GetSelectedNode();
        return selected != nullptr && selected != document.GetRootNode() && selected->CanDelete();
    }
    case kRename: return CanEditNodeLabel(node);  // never offered where the label edit is refused
    case kProperties:
    case kPropertiesAlt:
        return node != nullptr && !node->IsBusy() && !node->IsSelfOrAncestorRunning() && CanShowNodeProperties(*node);
    case kObjectPermissions: return node != nullptr && CanAssignObjectPermissions();
    default: return std::nullopt;
    }
}

std::string DeleteQuestion(const CCellNodeBase& node) {
    return FormatResourceString(111, {DisplayName(node.GetName())});
}

std::string NodePermissionsCaption(const CCellNodeBase& node) {
    return FormatResourceString(window_string::kNodePermissionsCaption, {DisplayName(node.GetName())});
}

// A node that refuses a menu and one that adds no items give the same empty result, so the caller
// has one case to handle.
std::optional<std::vector<MenuItemDef>> BuildNodeContextMenu(CCellNodeBase& node) {
    CCellMenu menu;
    if (!node.BuildContextMenu(&menu) || menu.GetItemCount() == 0)
        return std::nullopt;
    return menu.ToMenuItems();
}

std::unique_ptr<CCellNodeBase> MakeNodeForAddedPath(const std::string& path) {
    std::string name;
    GetFileNameFromPath(path, name);
    // The dot is looked for in the file name, not the path, so a dot in a folder name does not
    // count. Only the last one matters: "a.tar.zip" gives "ZIP", and a name without a dot becomes
    // a plain file node.
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == "ZIP") {
        auto zip = std::make_unique<CZipFolderNode>(path, "", "");
        zip->SetZipPath(path);
        zip->SetName(name);
        return zip;
    }
    auto file = std::make_unique<CFileNode>();
    file->SetPath(path);
    file->SetName(name);
    return file;
}

// Files in other states are left alone, as are children that are not schedule files. Statuses 1,
// 2, 1 with from 1 and to 3 become 3, 2, 3, and the result is 2.
int SetScheduleFileStatuses(CCellNodeBase& schedule, int from, int to) {
    if (schedule.GetNodeType() != CELLNODE_SCHEDULE)
        return 0;
    int changed = 0;
    for (NodePosition pos = schedule.GetHeadPosition(); pos;)
        if (auto* file = dynamic_cast<CScheduleFileNode*>(schedule.GetNext(pos)); file && file->GetStatus() == from) {
            file->SetStatus(to);
            ++changed;
        }
    return changed;
}

int AddScheduleFiles(CCellNodeBase& schedule, const std::vector<std::string>& paths,
                     const ScheduleFileAppender& append) {
    if (dynamic_cast<CScheduleNode*>(&schedule) == nullptr)
        return 0;
    // The schedule may vanish while CreateNewNode runs, so a handle is kept and resolved again
    // before and after that call instead of trusting the reference.
    const NodeHandle handle = NodeHandle::Of(&schedule);
    int appended = 0;
    for (const std::string& path : paths) {
        auto* parent = handle.ResolveAs<CScheduleNode>();
        if (parent == nullptr)
            break;
        auto file = std::make_unique<CScheduleFileNode>();
        file->SetPath(path);
        std::string name;
        GetFileNameFromPath(path, name);
        file->SetName(name);
        file->SetParent(parent);  // the sheet lists the commands of the machine above
        // A refused file is dropped and the next path is tried, while a vanished schedule ends the
        // loop. Three paths with the second refused return 2.
        if (!CreateNewNode(file.get()))
            continue;
        parent = handle.ResolveAs<CScheduleNode>();
        if (parent == nullptr)
            break;
        // Ownership of the file moves to the appender, or to the schedule itself when no appender
        // was given; only a successful append is counted.
        if (append ? append(*parent, std::move(file)) : static_cast<bool>(parent->AddTail(std::move(file))))
            ++appended;
    }
    return appended;
}

// Starts from the root and narrows down. A selected schedule or folder holding A and B takes the
// new node after B; a selected leaf A puts it right after A under the same parent. The root stays
// the choice when a leaf has no usable parent.
NodeInsertPlace InsertPlaceUnderSelection(CCellNodeBase* selected, CCellParentNodeBase* root) {
    NodeInsertPlace place;
    place.parent = root;
    if (selected != nullptr) {
        if (auto* parent = dynamic_cast<CCellParentNodeBase*>(selected)) {
            place.parent = parent;
            const int type = parent->GetNodeType();
            if (type == CELLNODE_SCHEDULE || type == CELLNODE_FOLDER)
                place.after = AppendPlace(*parent).after;
        } else if (auto* parent = dynamic_cast<CCellParentNodeBase*>(selected->GetParent())) {
            place.parent = parent;
            place.after = selected;
        }
    }
    // Changes under a dynamic parent do not mark the document as modified.
    place.markModified = place.parent != nullptr && !place.parent->IsDynamic();
    return place;
}

// The parent is null when the node cannot hold children, and after is null when it has none yet.
NodeInsertPlace AppendPlace(CCellNodeBase& parent) {
    NodeInsertPlace place;
    place.parent = dynamic_cast<CCellParentNodeBase*>(&parent);
    if (place.parent != nullptr) {
        NodePosition tail = place.parent->GetTailPosition();
        place.after = tail ? place.parent->GetAt(tail) : nullptr;
    }
    return place;
}

bool AcceptsPastedNode(const CCellNodeBase& node, int type) {
    if (type == 0 || !node.CanAcceptChild(type))
        return false;
    if (type == CELLNODE_SCHEDULE)
        if (const auto* machine = dynamic_cast<const CMachineNode*>(&node))
            return !machine->HasScheduleNode();
    return true;
}

// A dynamic node can be renamed only at the top of its dynamic part: one directly under an
// ordinary parent passes, one inside another dynamic node does not.
bool CanEditNodeLabel(const CCellNodeBase* node) {
    if (node == nullptr || !node->CanRename())
        return false;
    if (!node->IsDynamic())
        return true;
    return node->GetParent() != nullptr && !node->GetParent()->IsDynamic();
}

// Whether the node may be renamed is not asked here. The name is set before the update goes out,
// because views read it from the node on HINT_NAME_CHANGED, as the transfer tab does.
bool RenameNode(CCellDoc& document, CCellNodeBase& node, const std::string& name, IDocumentView* sender) {
    if (name.empty())
        return false;
    // The label editor starts from the shown name: left as it was, the stored name stays.
    if (name != node.GetName() && name == DisplayName(node.GetName()))
        return false;
    node.SetName(name);
    document.UpdateNode(&node, HINT_NAME_CHANGED, sender);
    return true;
}
