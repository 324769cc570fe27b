// The cell tree's drag and drop and its Cut, Copy and Paste.

#include <wx/menu.h>
#include <wx/utils.h>

#include <ctime>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/cell_parent_node.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "celltree/schedules/schedule_file_node.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/drag_scroll.h"
#include "explorer/ui/node_data_objects.h"
#include "explorer/ui/node_drag_image.h"
#include "explorer/ui/wx_text.h"
#include "foundation/command_ids.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "jobs/job_clipboard_formats.h"

using explorer_ui::ToWx;
using namespace node_dnd;

namespace {

CCellTreeView::MenuChooser& Chooser() {
    static CCellTreeView::MenuChooser chooser;
    return chooser;
}

}  // namespace

void CCellTreeView::SetMenuChooser(MenuChooser chooser) { Chooser() = std::move(chooser); }

int CCellTreeView::ChooseFromMenu(wxMenu& menu) {
    if (Chooser())
        return Chooser()(*this, menu);
    return GetPopupMenuSelectionFromUser(menu);
}

void CCellTreeView::RouteCommand(uint32_t id) {
    wxCommandEvent command(wxEVT_MENU, ToWxId(id));
    command.SetEventObject(this);
    ProcessWindowEvent(command);
}

// ---- Drag start ---------------------------------------------------------------------------------

void CCellTreeView::OnBeginDrag(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    CCellNodeBase* node = GetItemNode(item);
    if (node == nullptr || node == m_Document.GetRootNode() || m_EditingLabel || m_DragItem.IsOk() || !node->CanDrag())
        return;
    const NodeHandle handle = NodeHandle::Of(node);
    wxDragResult result = wxDragNone;
    bool movedAway = false;
    {
        // While it runs every drop target of the program knows the node and where it may land.
        ScopedNodeDrag drag(node);
        m_DragItem = item;
        CCellNodeDataObject data(&m_Document, node);
        CNodeDropSource source(data, *this, MakeTreeItemDragImage(*this, item));
        result = source.DoDragDrop(wxDrag_AllowMove);
        movedAway = drag.WasMovedAway();
        m_DragItem = {};
    }
    // A move: the target holds a copy now, the dragged node goes (unless it went meanwhile). GTK
    // answers a move for a drop the target refused as well, so only a target's own word counts.
    if (result == wxDragMove && movedAway)
        if (CCellNodeBase* moved = handle.Resolve())
            RemoveNodeWithItem(moved);
}

// ---- Drag over ----------------------------------------------------------------------------------

void CCellTreeView::OnDragEnterTree() { m_DragScroller->Enter(); }

void CCellTreeView::SetDropHighlight(const wxTreeItemId& item) { MoveTreeDropPlace(*this, m_DropHighlight, item); }

uint32_t CCellTreeView::OnDragOverTree(const wxPoint& point, const DropOffer& offer) {
    const bool allowFiles = theGlobal.GetAllowExplorerDrag() != 0;
    m_DragOverItem = {};
    if (!offer.Any() || (offer.files && !allowFiles) || !wxRect(GetClientSize()).Contains(point)) {
        m_DragScroller->Stop();
        SetDropHighlight({});
        return kDropNone;
    }
    const uint32_t scroll = m_DragScroller->Over(point) ? kDropScroll : 0;
    int flags = 0;
    const wxTreeItemId item = HitTest(point, flags);
    m_DragOverItem = item;
    TreeDropQuery query;
    query.offer = offer;
    query.target = GetItemNode(item);
    if (query.target == nullptr) {
        SetDropHighlight({});
        m_DragScroller->Stop();
        return kDropNone;
    }
    query.dragged = GetDraggedNode();
    query.dropOnlyOn = GetDragLimit();
    query.allowExplorerDrag = allowFiles;
    query.ctrlDown = wxGetKeyState(WXK_CONTROL);
    const uint32_t effect = DecideTreeDrop(query);
    // Only a place that takes the drop is drawn as one: GTK sends no leave after a refusal, so a
    // refused place drawn now would stay drawn after the drop.
    SetDropHighlight(effect != kDropNone ? item : wxTreeItemId());
    return effect | scroll;
}

void CCellTreeView::OnDragLeaveTree() {
    m_DragScroller->Stop();
    SetDropHighlight({});
    m_DragOverItem = {};
}

// ---- Drop ---------------------------------------------------------------------------------------

bool CCellTreeView::OnDropData(const wxPoint& point, const wxDataObjectSimple& received) {
    m_DragScroller->Stop();
    SetDropHighlight({});
    int flags = 0;
    const wxTreeItemId item = HitTest(point, flags);
    CCellNodeBase* target = GetItemNode(item);
    if (target == nullptr)
        return false;
    const uint32_t format = FromWxFormat(received.GetFormat());
    const DropOffer offer = MakeDropOffer(std::span<const uint32_t>(&format, 1));
    // The place is judged again with what really came: a drop never lands inside the dragged
    // node, nor where the drag-over would have refused it.
    TreeDropQuery query;
    query.offer = offer;
    query.target = target;
    query.dragged = GetDraggedNode();
    query.dropOnlyOn = GetDragLimit();
    query.allowExplorerDrag = theGlobal.GetAllowExplorerDrag() != 0;
    query.ctrlDown = true;  // the effect is the source's business; only refusals count here
    if (DecideTreeDrop(query) == kDropNone)
        return false;
    if (offer.files) {
        const auto* files = dynamic_cast<const wxFileDataObject*>(&received);
        if (files == nullptr)
            return false;
        std::vector<std::string> paths;
        for (const wxString& name : files->GetFilenames())
            paths.push_back(explorer_ui::ToUtf8(name));
        return DropFiles(target, std::move(paths));
    }
    const auto* custom = dynamic_cast<const wxCustomDataObject*>(&received);
    const auto* node = dynamic_cast<const CCellNodeDataObject*>(&received);
    std::vector<uint8_t> block;
    if (custom != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(custom->GetData());
        block.assign(bytes, bytes + custom->GetSize());
    } else if (node != nullptr) {
        block.resize(node->GetDataSize());
        if (block.empty() || !node->GetDataHere(block.data()))
            return false;
    } else {
        return false;
    }
    if (offer.job)
        return DropJobData(target, block);
    return DropNodeData(target, format, block);
}

bool CCellTreeView::DropFiles(CCellNodeBase* target, std::vector<std::string> files) {
    const bool expand = TakesFilesForTasks(*target);
    DropFileList list;
    list.names = std::move(files);
    m_DroppedFiles.clear();
    GetDroppedFiles(list, expand, m_DroppedFiles);
    m_DropNode = NodeHandle::Of(target);
    SelectDropTarget(target);
    if (target->HasTasks())
        ShowTaskMenuForFiles(target, m_DroppedFiles);
    else if (target->GetNodeType() == CELLNODE_SCHEDULE)
        AddScheduleFiles(target, m_DroppedFiles);
    else
        ShowFolderDropMenu();
    if (CCellNodeBase* still = m_DropNode.Resolve())
        m_Document.UpdateNode(still, HINT_UPDATE, this);
    return true;
}

void CCellTreeView::SelectDropTarget(CCellNodeBase* target) {
    // The panes show the node a drop went to: the tree selects it as well, so that the commands
    // (which take the tree's selection) act on the node the panes show, not on the dragged one.
    // The keys follow the selection: a drop from another pane or tab leaves the focus where the
    // drag began, which no window manager moves on a bare display.
    if (const wxTreeItemId item = FindNodeItem(target); item.IsOk() && GetSelection() != item)
        SelectItem(item);
    SetFocus();
}

void CCellTreeView::AfterNodeDrop(const NodeDropResult& result, CCellNodeBase* target) {
    if (result.accepted)
        SelectDropTarget(target);
    if (!result.sendPaths.empty()) {
        if (result.forSchedule)
            AddScheduleFiles(target, result.sendPaths);
        else
            ShowTaskMenuForFiles(target, result.sendPaths);
        return;
    }
    if (result.inserted == nullptr)
        return;
    ShowInsertedNode(target, nullptr, result.inserted);
    m_Document.UpdateNode(target, HINT_UPDATE, this);
}

bool CCellTreeView::DropNodeData(CCellNodeBase* target, uint32_t format, const std::vector<uint8_t>& block) {
    const NodeDropResult result = DropNodeBlock(m_Document, target, format, block, true);
    AfterNodeDrop(result, target);
    return result.accepted;
}

bool CCellTreeView::DropJobData(CCellNodeBase* target, const std::vector<uint8_t>& block) {
    const NodeDropResult result = DropJobBlock(m_Document, target, block, true);
    AfterNodeDrop(result, target);
    return result.accepted;
}

void CCellTreeView::ShowTaskMenuForFiles(CCellNodeBase* node, const std::vector<std::string>& files) {
    CCellMenu tasks;
    if (!node->BuildTaskMenu(&tasks, 1) || tasks.GetItemCount() == 0)
        return;
    wxMenu menu;
    for (const MenuItemDef& entry : tasks.ToMenuItems()) {
        if (entry.IsSeparator())
            menu.AppendSeparator();
        else if (!entry.IsPopup())
            menu.Append(ToWxId(entry.commandId), ToWx(entry.text));
    }
    if (wxWindow* frame = wxGetTopLevelParent(this))
        frame->Raise();
    // The next Task command applies to this node with these files; a dismissed menu leaves no
    // target behind for a later command.
    m_Document.SetCommandTarget(node, files);
    const int chosen = ChooseFromMenu(menu);
    if (chosen == wxID_NONE || chosen == wxNOT_FOUND)
        m_Document.ClearCommandTarget();
    else
        RouteCommand(FromWxId(chosen));
}

void CCellTreeView::AddScheduleFiles(CCellNodeBase* schedule, const std::vector<std::string>& files) {
    if (schedule == nullptr)
        return;
    const NodeHandle handle = NodeHandle::Of(schedule);
    const int appended =
        ::AddScheduleFiles(*schedule, files, [this](CCellParentNodeBase& parent, std::unique_ptr<CCellNodeBase> file) {
            return InsertNodeAt(AppendPlace(parent), std::move(file)) != nullptr;
        });
    if (CCellNodeBase* parent = handle.Resolve(); parent != nullptr && appended > 0)
        m_Document.UpdateNode(parent, HINT_UPDATE, this);
}

void CCellTreeView::ShowFolderDropMenu() {
    if (m_DroppedFiles.empty())
        return;
    m_DroppedPath = m_DroppedFiles.front();
    if (m_DroppedFiles.size() != 1 || !IsDirectory(m_DroppedPath)) {
        OnFolderDrop();
        return;
    }
    wxMenu menu;
    menu.Append(ToWxId(cell_doc_commands::kFolderDrop), ToWx(LoadResourceString(node_menu_ids::kStrNewFolder)));
    menu.Append(ToWxId(cell_doc_commands::kLiveFolderDrop), ToWx(LoadResourceString(node_menu_ids::kStrNewLiveFolder)));
    menu.AppendSeparator();
    // Its Cancel is the drop menus' dismiss id, as on a machine's drop menu: with the drop node as
    // the command target the document only forgets the target. A Task cancel id here would stop
    // the selected node's runs.
    menu.Append(ToWxId(cell_doc_commands::kTaskDismiss), ToWx(LoadResourceString(node_menu_ids::kStrCancelPrefix)));
    m_Document.SetCommandTarget(m_DropNode.Resolve(), {});
    const int chosen = ChooseFromMenu(menu);
    const uint32_t id = chosen == wxID_NONE || chosen == wxNOT_FOUND ? 0 : FromWxId(chosen);
    if (id != cell_doc_commands::kTaskDismiss)
        m_Document.ClearCommandTarget();
    if (id != 0)
        RouteCommand(id);
    m_DroppedFiles.clear();
}

void CCellTreeView::OnFolderDrop() {
    CCellNodeBase* target = m_DropNode.Resolve();
    if (target == nullptr) {
        m_DroppedFiles.clear();
        return;
    }
    Freeze();
    while (!m_DroppedFiles.empty()) {
        const std::string path = std::move(m_DroppedFiles.back());
        m_DroppedFiles.pop_back();
        std::unique_ptr<CCellNodeBase> node = MakeNodeForDroppedPath(path);
        if (!node || !IsContainmentAllowed(*target, *node))
            continue;
        InsertNodeAt(AppendPlace(*target), std::move(node));
    }
    Thaw();
}

void CCellTreeView::OnLiveFolderDrop() {
    CCellNodeBase* target = m_DropNode.Resolve();
    m_DroppedFiles.clear();
    if (target == nullptr || m_DroppedPath.empty())
        return;
    auto folder = std::make_unique<CLiveFolderNode>(m_DroppedPath, "", "");
    std::string name;
    GetFileNameFromPath(m_DroppedPath, name);
    folder->SetName(name);
    if (!target->CanAcceptChild(folder->GetNodeType()))
        return;
    if (CCellNodeBase* inserted = InsertNodeAt(AppendPlace(*target), std::move(folder)))
        if (const wxTreeItemId item = FindNodeItem(inserted); item.IsOk())
            EnsureVisible(item);
}

// ---- Clipboard ----------------------------------------------------------------------------------

bool CCellTreeView::CopySelectedNode() {
    CCellNodeBase* node = m_Document.GetSelectedNode();
    if (node == nullptr || node == m_Document.GetRootNode() || !node->CanCopy())
        return false;
    const uint32_t format = GetCellClipboardFormats().GetFormat(node->GetNodeType());
    if (format == 0)
        return false;
    return GetNodeClipboard().Put(format, m_Document.SaveNodeToGlobalMemory(node));
}

bool CCellTreeView::CutSelectedNode() {
    // A No to the delete question leaves the node, and its copy on the clipboard.
    return CopySelectedNode() && DeleteSelectedNode();
}

bool CCellTreeView::IsPasteEnabled() const {
    const CCellNodeBase* node = m_Document.GetSelectedNode();
    if (node == nullptr)
        return false;
    return AcceptsPastedNode(*node, GetCellClipboardFormats().GetNodeType(GetNodeClipboard().KnownNodeFormat()));
}

bool CCellTreeView::PasteToSelectedNode() {
    CCellNodeBase* node = m_Document.GetSelectedNode();
    if (node == nullptr)
        return false;
    const uint32_t format = GetNodeClipboard().FirstNodeFormat();
    if (!AcceptsPastedNode(*node, GetCellClipboardFormats().GetNodeType(format)))
        return false;
    std::vector<uint8_t> block;
    if (!GetNodeClipboard().Get(format, block))
        return false;
    const NodeDropResult result = DropNodeBlock(m_Document, node, format, block, false);
    AfterNodeDrop(result, node);
    return result.accepted;
}
