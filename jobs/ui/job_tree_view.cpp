/*
 * Shows the job's nodes as a tree and carries out the edits made there: adding, deleting,
 * renaming, finding, and drag and drop. Edits change the document first, then the matching tree
 * items, and then tell the other views. Items point to nodes the document owns, so GetItemNode and
 * FindNodeItem translate between the two. In a drag, the drop target asks DragOver for an effect
 * and hands the data to DropJobBlock or DropPaths; on a move, the source tree then removes its
 * original in EndDrag.
 */
#include "jobs/ui/job_tree_view.h"

#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>

#include "celltree/file_dialog.h"
#include "celltree/node_images.h"
#include "explorer/ui/drag_scroll.h"
#include "explorer/ui/node_data_objects.h"
#include "explorer/ui/node_drag_image.h"
#include "explorer/ui/small_dialogs.h"
#include "foundation/command_ids.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/ui/send_command.h"
#include "foundation/user_interface.h"
#include "jobs/job_list_model.h"
#include "jobs/job_tree_logic.h"
#include "jobs/ui/job_data_object.h"
#include "jobs/ui/job_pictures.h"
#include "jobs/ui/job_window_services.h"
#include "platform/archive.h"
#include "platform/user_exception.h"
#include "security/ui/wx_text.h"

namespace {

constexpr uint32_t kJobContextMenu = 158;
constexpr uint32_t kStrAddFiles = 249;
constexpr uint32_t kMsgDeleteFile = 107;
constexpr uint32_t kMsgDeleteFolder = 108;
// Adding accepts several files in one go, while updating replaces the path of one entry, so its
// flags lack multiple selection.
constexpr uint32_t kAddFilesFlags = OFN_LONGNAMES | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
constexpr uint32_t kUpdateFlags = OFN_LONGNAMES | OFN_HIDEREADONLY;
// The rename dialog gets at most this many bytes of a name: one of 3000 bytes arrives there as its
// first 2048.
constexpr size_t kMaxNameRead = 2048;

// Links a tree item to its node. The tree owns this object and deletes it with the item; the node
// belongs to the document and is not freed here.
class JobItemData : public wxTreeItemData {
public:
    explicit JobItemData(CNode* node) : m_Node(node) {}
    CNode* Node() const { return m_Node; }

private:
    CNode* m_Node;
};

// The drop target of a job tree: job data from any job tree, files and folders from elsewhere.
class CJobDropTarget : public CShownDropTarget {
public:
    explicit CJobDropTarget(CJobTView& tree) : CShownDropTarget(new CJobDropData), m_Tree(tree) {}

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override {
        m_Tree.BeginDragScroll();
        return OnDragOver(x, y, def);
    }
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult) override {
        // A default wxDataFormat means that nothing offered fits. A match that is neither that nor
        // job data must be the file list, the other format CJobDropData holds.
        const wxDataFormat format = GetMatchingPair();
        CJobTView::DropOffer offer = CJobTView::DropOffer::kFiles;
        if (format == GetJobDataFormat())
            offer = CJobTView::DropOffer::kJobData;
        else if (format == wxDataFormat())
            offer = CJobTView::DropOffer::kNothing;
        return Show(m_Tree.DragOver(wxPoint(x, y), offer, wxGetKeyState(WXK_CONTROL)));
    }
    // GTK leaves right before a drop too: the drop goes by the last drag-over's answer.
    void OnLeave() override { m_Tree.DragLeave(); }
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult) override {
        // The shown answer is taken first, since the drop has to do what the pointer promised. The
        // data object stays empty until GetData succeeds, so its getters must not be used before
        // that.
        const wxDragResult shown = TakeShown();
        m_Tree.DragLeave();
        if (shown == wxDragNone || !GetData())
            return wxDragNone;
        int flags = 0;
        const wxTreeItemId item = m_Tree.HitTest(wxPoint(x, y), flags);
        const auto* data = static_cast<CJobDropData*>(GetDataObject());
        // Copied or moved as the pointer showed it.
        if (data->HasJobBlock())
            return m_Tree.DropJobBlock(item, data->GetJobBlock(), shown != wxDragMove);
        return m_Tree.DropPaths(item, data->GetFileNames());
    }

private:
    CJobTView& m_Tree;
};

std::string Format(uint32_t id, const std::string& argument) { return FormatResourceString(id, {argument}); }

}  // namespace

CJobTView::CJobTView(wxWindow* parent, CJobDoc& document)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_SINGLE | wxTR_EDIT_LABELS | wxBORDER_THEME),
      m_Document(document) {
    Bind(wxEVT_TREE_SEL_CHANGED, &CJobTView::OnSelChanged, this);
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CJobTView::OnBeginLabelEdit, this);
    Bind(wxEVT_TREE_END_LABEL_EDIT, &CJobTView::OnEndLabelEdit, this);
    Bind(wxEVT_TREE_KEY_DOWN, &CJobTView::OnKeyDown, this);
    Bind(wxEVT_TREE_ITEM_MENU, &CJobTView::OnItemMenu, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &CJobTView::OnActivated, this);
    Bind(wxEVT_TREE_BEGIN_DRAG, &CJobTView::OnBeginDrag, this);
    Bind(wxEVT_TREE_DELETE_ITEM, &CJobTView::OnDeleteItem, this);
    // GetViewStart and Scroll both count in scroll units, not pixels, so dx and dy are steps of
    // that unit.
    m_DragScroller = std::make_unique<CWindowDragScroller>(*this, [this](int dx, int dy) {
        const wxPoint start = GetViewStart();
        Scroll(start.x + dx, start.y + dy);
    });
    SetDropTarget(new CJobDropTarget(*this));
    RegisterCommands();
    // The destructor takes the view off again, so the document does not call a tree that is gone.
    m_Document.AddView(this);
}

CJobTView::~CJobTView() {
    m_Document.RemoveView(this);
    // Items go while this is still the tree their events reach.
    DeleteAllItems();
}

void CJobTView::InitialUpdate() {
    m_Large = MakeJobImageList(GetViewIconSize(true));
    m_Small = MakeJobImageList(GetViewIconSize(false));
    // The pictures are set before the items are made, because the items refer to them by index.
    SelectPictures(true);
    DeleteAllItems();
    if (CParentNode* root = m_Document.GetRoot())
        m_RootItem = InsertItems({}, {}, *root, true);
}

// The tree does not take ownership of the list, so both sets stay in the members and switching
// needs no redrawing. Before InitialUpdate there is no list yet, and just the choice is recorded.
void CJobTView::SelectPictures(bool large) {
    m_UsesLarge = large;
    wxImageList* list = large ? m_Large.get() : m_Small.get();
    if (list != nullptr)
        SetImageList(list);
}

// Gives null for an invalid item, so callers can pass the result of a missed HitTest straight in.
CNode* CJobTView::GetItemNode(const wxTreeItemId& item) const {
    if (!item.IsOk())
        return nullptr;
    const auto* data = static_cast<const JobItemData*>(GetItemData(item));
    return data != nullptr ? data->Node() : nullptr;
}

wxTreeItemId CJobTView::FindNodeItem(const CNode* node) const {
    if (node == nullptr || !m_RootItem.IsOk())
        return {};
    // The chain of folders from the root down to node, then their items.
    std::vector<const CNode*> chain;
    for (const CNode* walk = node; walk != nullptr; walk = walk->GetParent())
        chain.push_back(walk);
    // A chain that does not end at the shown root belongs to a node outside this tree, such as one
    // already taken out of its folder.
    if (chain.back() != GetItemNode(m_RootItem))
        return {};
    wxTreeItemId item = m_RootItem;
    // For a file f in folder A the chain is f, A, root. The walk starts behind the root, finds A
    // among the root's items, then f among A's. A level without a match leaves an invalid item,
    // which ends the loop and is returned.
    for (auto it = chain.rbegin() + 1; it != chain.rend() && item.IsOk(); ++it) {
        wxTreeItemIdValue cookie;
        wxTreeItemId child = GetFirstChild(item, cookie);
        while (child.IsOk() && GetItemNode(child) != *it)
            child = GetNextChild(item, cookie);
        item = child;
    }
    return item;
}

// Makes the item for a node and, for a folder, the items of its whole subtree. Without a parent it
// becomes the root; otherwise first puts it at the head, a valid after puts it behind that item,
// and with neither it goes to the end.
wxTreeItemId CJobTView::InsertItems(const wxTreeItemId& parent, const wxTreeItemId& after, CNode& node, bool first) {
    // Each picture is followed by its selected form (open folder, selected file).
    const int image = AsJobFolder(&node) != nullptr ? job_list::kImageFolder : job_list::kImageFile;
    auto* data = new JobItemData(&node);
    wxTreeItemId item;
    if (!parent.IsOk())
        item = AddRoot(NameToWx(node.GetName()), image, image + 1, data);
    else if (first)
        item = InsertItem(parent, 0, NameToWx(node.GetName()), image, image + 1, data);
    else if (after.IsOk())
        item = InsertItem(parent, after, NameToWx(node.GetName()), image, image + 1, data);
    else
        item = AppendItem(parent, NameToWx(node.GetName()), image, image + 1, data);
    // The children are passed neither first nor after, so they are appended one by one and keep
    // the document's order.
    if (CParentNode* children = AsJobFolder(&node))
        for (const auto& child : children->GetChildren())
            InsertItems(item, {}, *child, false);
    return item;
}

// The selected node goes along as the hint, and the list refills from that node's folder. With
// nothing selected the hint is null and the list empties.
void CJobTView::TellOtherViews() { m_Document.UpdateAllViews(this, GetSelectedNode()); }

// Puts a node into the document and its items into the tree, next to or inside the target. False
// means that nothing was added to the tree.
bool CJobTView::InsertNode(std::unique_ptr<CNode> node, const wxTreeItemId& at) {
    CParentNode* root = m_Document.GetRoot();
    if (node == nullptr || root == nullptr || !m_RootItem.IsOk())
        return false;
    // An invalid place, such as a default item, falls back to the root.
    const wxTreeItemId target = at.IsOk() && GetItemNode(at) != nullptr ? at : m_RootItem;
    const job_tree::InsertionPoint point = job_tree::GetInsertionPoint(root, GetItemNode(target));
    // Ownership passes to the document in the calls below, but the tree item still needs the
    // node's address afterwards.
    CNode* raw = node.get();
    if (point.after != nullptr) {
        // The document goes first: if it refuses, the tree has not been touched and the two still
        // agree.
        if (!m_Document.InsertNodeAfter(point.folder, point.after, node))
            return false;
        InsertItems(GetItemParent(target), target, *raw, false);
    } else {
        if (!m_Document.AddNodeAtHead(point.folder, node))
            return false;
        // If the folder chosen for the node is not the target's own node, the new item goes under
        // the root.
        const wxTreeItemId folderItem = GetItemNode(target) == point.folder ? target : m_RootItem;
        InsertItems(folderItem, {}, *raw, true);
    }
    TellOtherViews();
    return true;
}

// A path for which NodeForPath gives no node is skipped.
void CJobTView::AddPath(const std::string& path, const wxTreeItemId& at) {
    if (std::unique_ptr<CNode> node = job_tree::NodeForPath(path))
        InsertNode(std::move(node), at);
}

// ---- Commands ---------------------------------------------------------------------------------

void CJobTView::RegisterCommands() {
    // The third argument decides whether a command is enabled. Rename has none, so RenameItem
    // itself copes with an empty selection.
    CCommandTable& t = m_Commands;
    const auto folderSelected = [this] { return AsJobFolder(GetSelectedNode()) != nullptr; };
    const auto fileSelected = [this] { return AsJobFile(GetSelectedNode()) != nullptr; };
    t.Add(
        job_commands::kAddFiles, [this] { AddFiles(); }, folderSelected);
    t.Add(
        job_commands::kAddFolder, [this] { AddFolder(); }, folderSelected);
    // The root is never deleted.
    t.Add(
        job_commands::kDelete, [this] { DeleteItem(); },
        [this] { return GetSelectedNode() != nullptr && GetSelection() != m_RootItem; });
    t.Add(job_commands::kRename, [this] { RenameItem(); });
    t.Add(
        job_commands::kUpdate, [this] { UpdateItem(); }, fileSelected);
    t.Add(
        job_commands::kFindFile, [this] { FindItem(false); }, fileSelected);
    t.Add(
        job_commands::kFind, [this] { FindItem(true); }, folderSelected);
}

void CJobTView::AddFiles() {
    FileDialogOptions options;
    options.flags = kAddFilesFlags;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetTitle(LoadResourceString(kStrAddFiles));
    if (dialog->DoModal() != IDOK)
        return;
    // Each goes to the same place: the last first, so they end up in the order chosen.
    const std::vector<std::string> paths = dialog->GetPathNames();
    // With a, b, c chosen, c goes in first, then b in front of it, then a, which leaves a, b, c.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        InsertNode(job_tree::MakeFileEntry(*it));
}

void CJobTView::AddFolder() {
    CAddGroup dialog(this);
    if (dialog.ShowModal() != wxID_OK)
        return;
    auto folder = std::make_unique<CParentNode>();
    folder->SetName(dialog.m_strName);
    InsertNode(std::move(folder));
}

void CJobTView::DeleteItem() {
    if (CNode* node = GetSelectedNode())
        DeleteNode(*node);
}

// Also called by the list for its focused row, so the item is looked up from the node instead of
// taken from the selection. The root and nodes without a parent or an item are left alone, before
// any question is asked.
void CJobTView::DeleteNode(CNode& node) {
    const wxTreeItemId item = FindNodeItem(&node);
    if (!item.IsOk() || item == m_RootItem || node.GetParent() == nullptr)
        return;
    const bool folder = AsJobFolder(&node) != nullptr;
    const std::string question = Format(folder ? kMsgDeleteFolder : kMsgDeleteFile, DisplayName(node.GetName()));
    if (theGlobal.MessageBoxByText(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    RemoveItem(item, node);
}

void CJobTView::OnDeleteItem(wxTreeEvent& event) {
    // A drag's items must not outlive the items they name.
    event.Skip();
    for (wxTreeItemId* named : {&m_DraggedItem, &m_DropPlace, &m_DragOverItem})
        if (*named == event.GetItem())
            *named = {};
}

// The node leaves the document first but is held here until its tree item is gone, so the pointer
// in the item data does not outlive the node. Freeing it earlier would leave handlers that run
// during Delete with a dead pointer.
void CJobTView::RemoveItem(const wxTreeItemId& item, CNode& node) {
    std::unique_ptr<CNode> removed = m_Document.RemoveNode(node.GetParent(), &node);
    Delete(item);
    removed.reset();
    // The list may have shown the removed node.
    TellOtherViews();
}

void CJobTView::RenameItem() {
    if (CNode* node = GetSelectedNode())
        RenameNode(*node);
}

// Serves both the tree's selection and the list's focused row, which may be a different node.
void CJobTView::RenameNode(CNode& node) {
    const wxTreeItemId item = FindNodeItem(&node);
    if (!item.IsOk())
        return;
    CEditNameDialog dialog(this);
    // The dialog edits the name itself; the tree shows its control characters escaped.
    dialog.m_strName = node.GetName().substr(0, kMaxNameRead);
    if (dialog.ShowModal() != wxID_OK)
        return;
    ApplyNewName(item, node, dialog.m_strName);
    TellOtherViews();
}

// Shared by the rename dialog and the edit in place. The text is read back from the node, so the
// item shows the name the document now holds, in the same form as the other items.
void CJobTView::ApplyNewName(const wxTreeItemId& item, CNode& node, const std::string& name) {
    m_Document.RenameNode(&node, name);
    SetItemText(item, NameToWx(node.GetName()));
}

void CJobTView::UpdateItem() {
    CChildNode* file = AsJobFile(GetSelectedNode());
    if (file == nullptr)
        return;
    FileDialogOptions options;
    options.fileName = file->GetPathText();
    options.flags = kUpdateFlags;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    if (dialog->DoModal() != IDOK)
        return;
    m_Document.SetNodePath(file, dialog->GetPathName());
    // The changed file itself is the hint, so the list refills its folder and scrolls to its row.
    m_Document.UpdateAllViews(this, file);
}

void CJobTView::FindItem(bool folders) {
    std::string text;
    if (folders) {
        CFindJobFolder dialog(this);
        if (dialog.ShowModal() != wxID_OK)
            return;
        text = dialog.m_strName;
    } else {
        CFindJobFile dialog(this);
        if (dialog.ShowModal() != wxID_OK)
            return;
        text = dialog.m_strName;
    }
    // An empty search text counts as nothing to look for.
    if (!text.empty())
        FindWithWrap(text, folders);
}

CNode* CJobTView::FindWithWrap(const std::string& text, bool folders) {
    CNode* found = nullptr;
    {
        wxBusyCursor wait;
        // The search starts from the selected node, so repeating it goes on from the last hit,
        // which gets selected below.
        found = job_tree::FindWithWrap(m_Document.GetRoot(), GetSelectedNode(), text, folders);
    }
    // Without a hit FindNodeItem gets null and returns an invalid item, so selection and focus
    // stay where they were. A hit is selected, and OnSelChanged then passes it on to the document.
    if (const wxTreeItemId item = FindNodeItem(found); item.IsOk()) {
        EnsureVisible(item);
        SelectItem(item);
        SetFocus();
    }
    return found;
}

// Depends on the selection, so OnItemMenu selects the clicked item first. Returns null when
// nothing is selected or no menu maker has been set.
std::unique_ptr<wxMenu> CJobTView::CreateContextMenu() {
    CNode* node = GetSelectedNode();
    const JobWindowServices& services = GetJobWindowServices();
    if (node == nullptr || !services.createPopupMenu)
        return nullptr;
    // The second argument picks the menu's variant: 0 for a folder, 1 for a file entry.
    return std::unique_ptr<wxMenu>(services.createPopupMenu(kJobContextMenu, AsJobFolder(node) != nullptr ? 0 : 1));
}

// ---- Events -----------------------------------------------------------------------------------

void CJobTView::OnSelChanged(wxTreeEvent& event) {
    // When the selection is cleared the item is invalid and the document gets null.
    m_Document.SelectNode(GetItemNode(event.GetItem()));
    event.Skip();
}

void CJobTView::OnBeginLabelEdit(wxTreeEvent& event) {
    // While this is set, OnKeyDown leaves Del and F2 to the text field and OnBeginDrag starts no
    // drag.
    m_Editing = true;
    event.Skip();
}

void CJobTView::OnEndLabelEdit(wxTreeEvent& event) {
    m_Editing = false;
    // The rename's own path sets the item's text: the name as every item shows it, never the
    // typed text as it stands.
    event.Veto();
    CNode* node = GetItemNode(event.GetItem());
    // Cancelling leaves the document as it was. The flag and the veto above apply in either case.
    if (event.IsEditCancelled() || node == nullptr)
        return;
    ApplyNewName(event.GetItem(), *node, ToUtf8(event.GetLabel()));
    // The other views are told after the tree has finished ending the edit, not from inside its
    // event.
    CallAfter([this] { TellOtherViews(); });
}

void CJobTView::OnKeyDown(wxTreeEvent& event) {
    // Del and F2 are the Delete and Rename commands' keys: they go the command path (F2 left to
    // the tree would start nothing, and the name typed next went to the tree's own search).
    if (!m_Editing && !event.GetKeyEvent().HasAnyModifiers() &&
        SendDeleteRenameKey(*this, event.GetKeyCode(), job_commands::kDelete, job_commands::kRename))
        return;
    event.Skip();
}

void CJobTView::OnItemMenu(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (GetItemNode(item) == nullptr)
        return;
    // The menu's commands act on the selection, so a right click on another item has to move it
    // there first.
    if (GetSelection() != item)
        SelectItem(item);
    if (std::unique_ptr<wxMenu> menu = CreateContextMenu())
        PopupMenu(menu.get(), event.GetPoint());
}

void CJobTView::OnActivated(wxTreeEvent& event) {
    event.Skip();
    // Open goes the command path like the menu's.
    wxCommandEvent open(wxEVT_MENU, ToWxId(job_commands::kOpen));
    open.SetEventObject(this);
    // The event is queued, so the tree finishes handling the activation before Open runs.
    GetEventHandler()->AddPendingEvent(open);
}

// The tree changes its own items when it edits, so a hint that names a node needs no work here; a
// null hint just repaints.
void CJobTView::OnJobUpdate(IJobView*, CNode* node) {
    if (node == nullptr)
        Refresh();
}

// The detail and list commands have no meaning for a tree and are ignored.
void CJobTView::OnJobMenuCommand(uint32_t commandId) {
    if (commandId == job_commands::kSmallIcons)
        SelectPictures(false);
    else if (commandId == job_commands::kLargeIcons)
        SelectPictures(true);
}

// ---- Drag and drop ----------------------------------------------------------------------------

void CJobTView::OnBeginDrag(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    CNode* node = GetItemNode(item);
    // The root cannot be dragged, and a valid m_DraggedItem means that a drag is already running.
    // The event is not allowed, so the control starts no drag of its own beside the one below.
    if (m_Editing || node == nullptr || item == m_RootItem || m_DraggedItem.IsOk())
        return;
    std::unique_ptr<wxDataObjectComposite> data = MakeJobDataObject(*node);
    wxDragResult result = wxDragNone;
    bool movedAway = false;
    {
        // While it runs a drop target of the program that takes the entry as a move says so.
        node_dnd::ScopedNodeDrag drag;
        // DoDragDrop returns after the drop, so a drop onto this same tree runs while this is set.
        // GetDropEffect uses it to refuse the dragged item itself and moves into its subtree.
        m_DraggedItem = item;
        CNodeDropSource source(*data, *this, MakeTreeItemDragImage(*this, item));
        result = source.DoDragDrop(wxDrag_AllowMove);
        // Read while the drag scope still exists, as it is the scope that knows the target's
        // answer.
        movedAway = drag.WasMovedAway();
    }
    EndDrag(item, result, movedAway);
}

// Completes a move by removing the original; the drop has already inserted a new node read from
// the block. After a copy, a refusal or a cancelled drag the original stays.
void CJobTView::EndDrag(const wxTreeItemId& item, wxDragResult result, bool movedAway) {
    // Cleared on every outcome, or OnBeginDrag would refuse the next drag.
    m_DraggedItem = wxTreeItemId();
    CNode* node = GetItemNode(item);
    // GTK answers a move for a drop the target refused as well, so only a target's own word counts.
    if (result != wxDragMove || !movedAway || node == nullptr || node->GetParent() == nullptr)
        return;
    RemoveItem(item, *node);
}

// Decides what a drop on the item would do, for the pointer while dragging and again when job data
// is dropped. Files give a link, job data a copy with Ctrl and otherwise a move, and a missing
// target or the dragged item itself gives none.
wxDragResult CJobTView::GetDropEffect(const wxTreeItemId& item, bool jobData, bool copy) const {
    const CNode* target = GetItemNode(item);
    if (target == nullptr)
        return wxDragNone;
    if (m_DraggedItem.IsOk() && item == m_DraggedItem)
        return wxDragNone;
    if (!jobData)
        return wxDragLink;
    // Checked before the subtree rule, since a copy leaves the original in place: with B inside A,
    // dragging A onto B is refused as a move but allowed with Ctrl.
    if (copy)
        return wxDragCopy;
    // Moving a node into its own subtree would delete the copy with the original.
    if (m_DraggedItem.IsOk() && IsJobNodeWithin(target, GetItemNode(m_DraggedItem)))
        return wxDragNone;
    return wxDragMove;
}

wxDragResult CJobTView::DropJobBlock(const wxTreeItemId& item, const std::vector<uint8_t>& block, bool copy) {
    // Asked again for the item under the drop point, which need not be the one the last drag-over
    // saw.
    const wxDragResult effect = GetDropEffect(item, true, copy);
    if (effect == wxDragNone)
        return wxDragNone;
    std::unique_ptr<CNode> node;
    // The block can come from outside this tree, so one that cannot be read counts as a refused
    // drop. The node is read before the selection or the document changes, so a failure leaves
    // both as they were.
    try {
        node = ReadJobClipboardBlock(block);
    } catch (const platform::ArchiveException&) {
        return wxDragNone;
    } catch (const platform::UserException&) {
        return wxDragNone;
    }
    // InsertNode tells the other views with the selected node, so selecting the target first makes
    // the list show the folder that received the drop.
    SelectItem(item);
    if (!InsertNode(std::move(node), item))
        return wxDragNone;
    // The dragging tree takes its entry out only on this word.
    if (effect == wxDragMove)
        node_dnd::NoteDropTakenAsMove();
    return effect;
}

// Unlike InsertNode, which falls back to the root, a drop beside the items is refused here.
wxDragResult CJobTView::DropPaths(const wxTreeItemId& item, const std::vector<std::string>& paths) {
    if (GetItemNode(item) == nullptr)
        return wxDragNone;
    SelectItem(item);
    // Each goes to the same place: the last first, so they end up in drop order.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        AddPath(*it, item);
    return wxDragLink;
}

void CJobTView::BeginDragScroll() { m_DragScroller->Enter(); }

// Runs for each pointer movement of a drag. It keeps scrolling going near the edges, marks the
// item that would take the drop and returns the effect for the pointer.
wxDragResult CJobTView::DragOver(const wxPoint& point, DropOffer offer, bool copy) {
    m_DragOverItem = {};
    // Outside the client area or with nothing usable on offer, scrolling stops and the mark goes,
    // so no trace of an earlier position remains.
    if (offer == DropOffer::kNothing || !GetClientRect().Contains(point)) {
        m_DragScroller->Stop();
        SetDropPlace({});
        return wxDragNone;
    }
    m_DragScroller->Over(point);
    int flags = 0;
    const wxTreeItemId item = HitTest(point, flags);
    // Recorded even when the item refuses the drop, unlike m_DropPlace, which holds just a place
    // that accepts it.
    m_DragOverItem = item;
    const wxDragResult effect = GetDropEffect(item, offer == DropOffer::kJobData, copy);
    // Only a place that takes the drop is drawn as one: GTK sends no leave after a refusal, so a
    // refused place drawn now would stay drawn after the drop.
    SetDropPlace(effect != wxDragNone ? item : wxTreeItemId());
    return effect;
}

// Ends the visible side of a drag. A drop can get here twice, from OnLeave and then from OnData,
// so it has to stand being repeated.
void CJobTView::DragLeave() {
    m_DragScroller->Stop();
    SetDropPlace({});
    m_DragOverItem = {};
}

// An empty item takes the mark away without setting a new one.
void CJobTView::SetDropPlace(const wxTreeItemId& item) { MoveTreeDropPlace(*this, m_DropPlace, item); }
