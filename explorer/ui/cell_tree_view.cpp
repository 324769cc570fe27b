#include "explorer/ui/cell_tree_view.h"

#include <wx/menu.h>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/cell_parent_node.h"
#include "celltree/file_dialog.h"
#include "celltree/folders/dynamic_folder_node.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_class_registry.h"
#include "celltree/node_handle.h"
#include "celltree/node_images.h"
#include "celltree/node_menu_ids.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_node.h"
#include "explorer/cell_list_model.h"
#include "explorer/folder_listing.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "explorer/tree_hints.h"
#include "explorer/ui/drag_scroll.h"
#include "explorer/ui/node_data_objects.h"
#include "explorer/ui/node_pictures.h"
#include "explorer/ui/wx_text.h"
#include "foundation/command_ids.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/ui/send_command.h"
#include "foundation/ui/submenu.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"
#include "security/menu_acl_model.h"
#include "security/menu_permissions.h"
#include "security/ui/access_control_dialog.h"

using explorer_ui::ToUtf8;
using explorer_ui::ToWx;

namespace {

class NodeItemData : public wxTreeItemData {
public:
    explicit NodeItemData(NodeHandle handle) : m_Handle(handle) {}
    NodeHandle Handle() const { return m_Handle; }
    // Children not inserted yet (they come on the first expand).
    bool m_ChildrenPending = false;
    // A live folder not listed yet (it is listed on the first expand).
    bool m_Unlisted = false;

private:
    NodeHandle m_Handle;
};

constexpr uint32_t kStrAddFiles = 249;

}  // namespace

CCellTreeView::CCellTreeView(wxWindow* parent, CCellDoc& document, bool largeIcons)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxTR_EDIT_LABELS | wxBORDER_THEME),
      m_Document(document),
      m_LargeIcons(largeIcons) {
    MakePictures();
    Bind(wxEVT_TREE_SEL_CHANGED, &CCellTreeView::OnSelChanged, this);
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CCellTreeView::OnItemExpanding, this);
    Bind(wxEVT_TREE_ITEM_COLLAPSING, &CCellTreeView::OnItemCollapsing, this);
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CCellTreeView::OnBeginLabelEdit, this);
    Bind(wxEVT_TREE_END_LABEL_EDIT, &CCellTreeView::OnEndLabelEdit, this);
    Bind(wxEVT_TREE_DELETE_ITEM, &CCellTreeView::OnDeleteItem, this);
    Bind(wxEVT_TREE_ITEM_MENU, &CCellTreeView::OnItemMenu, this);
    Bind(wxEVT_TREE_KEY_DOWN, &CCellTreeView::OnKeyDown, this);
    Bind(wxEVT_TREE_BEGIN_DRAG, &CCellTreeView::OnBeginDrag, this);
    m_DragScroller = std::make_unique<CWindowDragScroller>(*this, [this](int dx, int dy) {
        const wxPoint start = GetViewStart();
        Scroll(start.x + dx, start.y + dy);
    });
    SetDropTarget(new CCellTreeDropTarget(*this));
    RegisterCommands();
    m_ListingSink = std::make_shared<CFolderListingSink>(
        [this](NodeHandle folder, const DynamicFolderLists& lists) { OnFolderListed(folder, lists); });
    m_ZipListingSink = std::make_shared<CZipListingSink>(
        [this](NodeHandle folder, const ZipListing& listing) { OnZipListed(folder, listing); });
    m_Connection = m_Document.AddView(this);
}

CCellTreeView::~CCellTreeView() {
    m_ListingSink.reset();
    m_ZipListingSink.reset();
    m_Connection.Disconnect();
    // The items go now, while this is still the tree view their events reach; the index need
    // not follow them one by one.
    m_Filling = true;
    DeleteAllItems();
    m_Index.Clear();
}

void CCellTreeView::MakePictures() {
    const int size = CNodePictures::SizeFor(m_LargeIcons);
    auto pictures = std::make_unique<CNodePictures>(size);
    pictures->SetOnChanged([this] { Refresh(); });
    SetImageList(&pictures->GetImageList());
    SetStateImageList(&pictures->GetStateList());
    m_Pictures = std::move(pictures);
    SetIndent(size);
    // The generic tree sizes its rows from the pictures (a tenth more); the tree's rows are the
    // icon size and a fifth. Set after the image lists, whose change measures the rows anew.
    m_lineHeight = TreeItemHeightFor(size);
    m_dirty = true;
}

void CCellTreeView::RefreshPictures(const wxTreeItemId& item) {
    if (const CCellNodeBase* node = GetItemNode(item))
        SetItemPictures(item, *node);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie))
        RefreshPictures(child);
}

void CCellTreeView::SetLargeIcons(bool large) {
    if (large == m_LargeIcons)
        return;
    m_LargeIcons = large;
    Freeze();
    MakePictures();
    if (m_RootItem.IsOk())
        RefreshPictures(m_RootItem);
    Thaw();
}

int CCellTreeView::GetIconSize() const { return m_Pictures->GetSize(); }

CCellNodeBase* CCellTreeView::GetItemNode(const wxTreeItemId& item) const {
    if (!item.IsOk())
        return nullptr;
    auto* data = static_cast<NodeItemData*>(GetItemData(item));
    return data != nullptr ? data->Handle().Resolve() : nullptr;
}

void CCellTreeView::SetItemPictures(const wxTreeItemId& item, const CCellNodeBase& node) {
    const NodeImage image = GetNodeTreeImage(node, GetCellImageLists());
    SetItemImage(item, m_Pictures->GetImageIndex(image.image, image.overlay), wxTreeItemIcon_Normal);
    // An expanded item draws its SelectedExpanded picture when selected, not its Selected one.
    const int selected = m_Pictures->GetImageIndex(image.selectedImage, image.overlay);
    SetItemImage(item, selected, wxTreeItemIcon_Selected);
    SetItemImage(item, selected, wxTreeItemIcon_SelectedExpanded);
    const int state = MapStateImage(image.stateImage);
    SetItemState(item, state == 0 ? wxTREE_ITEMSTATE_NONE : state - 1);
}

wxTreeItemId CCellTreeView::InsertNodeItems(const wxTreeItemId& parent, const wxTreeItemId& after,
                                            const CCellNodeBase& node) {
    if (!node.IsShownInTree())
        return {};
    auto* data = new NodeItemData(NodeHandle::Of(&node));
    wxTreeItemId item;
    if (!parent.IsOk())
        item = AddRoot(NameToWx(node.GetName()), -1, -1, data);
    else if (!after.IsOk())
        item = InsertItem(parent, 0, NameToWx(node.GetName()), -1, -1, data);
    else
        item = InsertItem(parent, after, NameToWx(node.GetName()), -1, -1, data);
    SetItemPictures(item, node);
    m_Index.Add(NodeHandle::Of(&node).Id(), item.GetID());
    // Children are inserted when the item is first expanded.
    bool hasShownChild = false;
    for (NodePosition pos = node.GetHeadPosition(); pos && !hasShownChild;)
        hasShownChild = node.GetNext(pos)->IsShownInTree();
    if (hasShownChild) {
        data->m_ChildrenPending = true;
        SetItemHasChildren(item, true);
    } else if (dynamic_cast<const CLiveFolderNode*>(&node) != nullptr && node.IsDynamic()) {
        // Shows an expand button until the first expand lists the folder.
        data->m_Unlisted = true;
        SetItemHasChildren(item, true);
    }
    return item;
}

void CCellTreeView::InsertChildItems(const wxTreeItemId& item, const CCellNodeBase& node) {
    wxTreeItemId after;
    for (NodePosition pos = node.GetHeadPosition(); pos;) {
        const CCellNodeBase* child = node.GetNext(pos);
        if (wxTreeItemId childItem = InsertNodeItems(item, after, *child); childItem.IsOk())
            after = childItem;
    }
}

void CCellTreeView::EnsureChildren(const wxTreeItemId& item) {
    auto* data = static_cast<NodeItemData*>(GetItemData(item));
    if (data == nullptr || !data->m_ChildrenPending)
        return;
    data->m_ChildrenPending = false;
    if (const CCellNodeBase* node = data->Handle().Resolve())
        InsertChildItems(item, *node);
}

void CCellTreeView::FillTree() {
    Freeze();
    m_Filling = true;
    DeleteAllItems();
    m_Index.Clear();
    m_Filling = false;
    m_RootItem = {};
    if (const CCellNodeBase* root = m_Document.GetRootNode()) {
        m_RootItem = InsertNodeItems({}, {}, *root);
        if (m_RootItem.IsOk()) {
            EnsureChildren(m_RootItem);
            Expand(m_RootItem);
        }
    }
    Thaw();
    if (!m_InitialUpdateDone) {
        m_InitialUpdateDone = true;
        m_Document.ScheduleAutoStartup();
    }
}

void CCellTreeView::SelectRootQuietly() {
    if (!m_RootItem.IsOk() || GetSelection() == m_RootItem)
        return;
    m_Filling = true;
    SelectItem(m_RootItem);
    m_Filling = false;
}

wxTreeItemId CCellTreeView::FindNodeItem(const CCellNodeBase* node) {
    if (node == nullptr || !m_RootItem.IsOk())
        return {};
    const NodeHandle handle = NodeHandle::Of(node);
    auto check = [this](CNodeItemIndex::Key key, CNodeItemIndex::Item item) {
        auto* data = static_cast<NodeItemData*>(GetItemData(wxTreeItemId(item)));
        return data != nullptr && data->Handle().Id() == key;
    };
    if (void* item = m_Index.Lookup(handle.Id(), check))
        return wxTreeItemId(item);
    // Not inserted yet: insert the children along the path from the nearest shown ancestor.
    std::vector<const CCellNodeBase*> path;
    for (const CCellNodeBase* n = node; n != nullptr; n = n->GetParent()) {
        if (!n->IsShownInTree())
            return {};
        path.push_back(n);
    }
    wxTreeItemId item;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        void* found = m_Index.Lookup(NodeHandle::Of(*it).Id(), check);
        if (found == nullptr)
            return {};
        item = wxTreeItemId(found);
        if (*it != node)
            EnsureChildren(item);
    }
    return item;
}

void CCellTreeView::RefreshNodeItem(const wxTreeItemId& item, const CCellNodeBase& node) {
    SetItemText(item, NameToWx(node.GetName()));
    SetItemPictures(item, node);
}

void CCellTreeView::ShowItemState(const CCellNodeBase& node, int value) {
    if (const wxTreeItemId item = FindNodeItem(&node); item.IsOk()) {
        const int state = MapStateImage(value);
        const int shown = state == 0 ? wxTREE_ITEMSTATE_NONE : state - 1;
        if (GetItemState(item) != shown)
            SetItemState(item, shown);
    }
}

void CCellTreeView::SetStateFromHint(const CCellNodeBase& node, int value) {
    ShowItemState(node, value);
    // The document moved the machine's state with its child's before this hint came.
    if (const CCellNodeBase* machine = node.GetAncestorOfType(CELLNODE_MACHINE))
        ShowItemState(*machine, machine->GetState());
}

void CCellTreeView::OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) {
    const CCellHint* cellHint = hint != nullptr ? hint->GetHint() : nullptr;
    const int type = cellHint != nullptr ? cellHint->m_Type : 0;
    switch (TreeActionForHint(type)) {
    case TreeHintAction::Invalidate: Refresh(); break;
    case TreeHintAction::SelectItem: {
        const wxTreeItemId item = FindNodeItem(cellHint->GetNode());
        if (item.IsOk()) {
            if (GetSelection() != item) {
                EnsureVisible(item);
                SelectItem(item);
            }
        } else {
            Unselect();
        }
        break;
    }
    case TreeHintAction::DeleteItem:
        // The hint still carries its node (out of the tree, alive until the views saw it).
        if (const CCellNodeBase* node = cellHint->GetNode()) {
            auto check = [this](CNodeItemIndex::Key key, CNodeItemIndex::Item item) {
                auto* data = static_cast<NodeItemData*>(GetItemData(wxTreeItemId(item)));
                return data != nullptr && data->Handle().Id() == key;
            };
            if (void* item = m_Index.Lookup(NodeHandle::Of(node).Id(), check))
                Delete(wxTreeItemId(item));
        }
        break;
    case TreeHintAction::SetStateImage:
        if (const CCellNodeBase* node = cellHint->GetNode())
            SetStateFromHint(*node, cellHint->m_Value);
        break;
    case TreeHintAction::RefreshItem:
        if (const CCellNodeBase* node = cellHint->GetNode())
            if (const wxTreeItemId item = FindNodeItem(node); item.IsOk())
                RefreshNodeItem(item, *node);
        break;
    case TreeHintAction::Nothing: break;
    }
}

void CCellTreeView::OnMenuCommand(uint32_t commandId) {
    if (commandId == cell_doc_commands::kLargeIcons || commandId == cell_doc_commands::kSmallIcons)
        SetLargeIcons(commandId == cell_doc_commands::kLargeIcons);
}

void CCellTreeView::OnSelChanged(wxTreeEvent& event) {
    CCellNodeBase* node = GetItemNode(event.GetItem());
    if (node == nullptr || m_Filling)
        return;
    CCellNodeBase* old = GetItemNode(event.GetOldItem());
    if (old == node && m_Document.GetSelectedNode() == node)
        return;
    auto* folder = dynamic_cast<CDynamicFolderNode*>(node);
    if (folder != nullptr && !folder->IsDynamic())
        folder = nullptr;
    if (old != node) {
        // A server folder holds its connection while it is selected: the one left lets it go (or
        // hands it to the one chosen when they share it), the one chosen connects.
        auto* left = dynamic_cast<CDynamicFolderNode*>(old);
        if (left != nullptr && left->IsDynamic())
            left->Disconnect(folder);
        else
            left = nullptr;
        if (folder != nullptr)
            folder->Connect(left);
    }
    // A live, zip or remote folder is listed again each time it is chosen.
    if (folder != nullptr)
        ListDynamicFolder(*folder, event.GetItem());
    m_Document.UpdateNode(node, HINT_SELECT_NODE, this);
    m_Document.UpdateNode(node, HINT_UPDATE, this);
}

void CCellTreeView::OnItemExpanding(wxTreeEvent& event) {
    auto* data = static_cast<NodeItemData*>(GetItemData(event.GetItem()));
    if (data != nullptr && data->m_Unlisted) {
        data->m_Unlisted = false;
        if (auto* folder = data->Handle().ResolveAs<CDynamicFolderNode>(); folder != nullptr && folder->IsDynamic()) {
            ListDynamicFolder(*folder, event.GetItem());
            return;
        }
    }
    Freeze();
    EnsureChildren(event.GetItem());
    Thaw();
}

bool CCellTreeView::ClearListedFolders(CDynamicFolderNode& folder, const wxTreeItemId& item) {
    if (!folder.IsEmpty() && m_Document.DeleteChildren(&folder, this) != CCellDoc::RemoveResult::kRemoved)
        return false;
    DeleteChildren(item);
    return true;
}

void CCellTreeView::ListDynamicFolder(CDynamicFolderNode& folder, const wxTreeItemId& item) {
    if (!item.IsOk())
        return;
    Freeze();
    if (auto* data = static_cast<NodeItemData*>(GetItemData(item))) {
        data->m_Unlisted = false;
        data->m_ChildrenPending = false;
    }
    if (!ClearListedFolders(folder, item)) {
        Thaw();
        return;
    }
    // A sub-folder of a remote folder lists through the same connection.
    if (auto* parent = dynamic_cast<CDynamicFolderNode*>(folder.GetParent());
        parent != nullptr && parent->IsDynamic() && parent->GetMode() == kDynamicFolderRemote) {
        folder.SetMode(kDynamicFolderRemote);
        folder.SetPrivateCommand(parent->GetPrivateCommand());
        folder.SetConnected(parent->IsConnected());
    }
    if (folder.GetMode() == kDynamicFolderRemote) {
        if (folder.IsConnected()) {
            StoreFolderStatusLine(*folder.GetListing(), GetRemoteListingTexts(FolderListingView::Tree).requested);
            QueueRemoteListing(folder, m_ListingSink, FolderListingView::Tree);
        } else {
            SetItemHasChildren(item, false);  // not listed: nothing under it
        }
        Thaw();
        return;
    }
    // An archive is read on the folder's queue: a large one would hold the window for seconds.
    if (auto* zip = dynamic_cast<CZipFolderNode*>(&folder); zip != nullptr && QueueZipListing(*zip, m_ZipListingSink)) {
        Thaw();
        return;
    }
    DynamicFolderLists lists;
    int count = 0;
    int result = -1;
    if (auto* zip = dynamic_cast<CZipFolderNode*>(&folder))
        result = zip->ListContents(kListFolders | kListFiles, &lists.folders, &lists.files, &lists.dates, &lists.times,
                                   &lists.sizes, &count);
    else if (auto* live = dynamic_cast<CLiveFolderNode*>(&folder))
        result = live->ListContents(kListFolders | kListFiles, &lists.folders, &lists.files, &lists.dates, &lists.times,
                                    &lists.sizes, &count);
    if (result == 0) {
        const std::vector<std::string> folders = lists.folders;
        folder.SetPublishedLists(std::move(lists));
        InsertListedFolders(folder, item, folders);
    } else {
        SetItemHasChildren(item, false);  // a failed listing leaves the folder without children
    }
    Thaw();
}

void CCellTreeView::InsertListedFolders(CDynamicFolderNode& folder, const wxTreeItemId& item,
                                        const std::vector<std::string>& names) {
    const bool remote = folder.GetMode() == kDynamicFolderRemote;
    // Each new node goes first, so the names are taken from the end.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        std::string name = *it;
        if (remote) {
            const std::optional<std::string> safe = SafeRemoteEntryName(name);
            if (!safe)
                continue;  // a server's name must stay inside the folder
            name = *safe;
        }
        std::string extension;
        GetFileExtension(name, extension, false);
        std::unique_ptr<CCellNodeBase> node;
        if (const auto* archive = dynamic_cast<const CZipFolderNode*>(&folder)) {
            // A folder inside an archive is a folder of that archive, never one of the disk.
            auto sub = std::make_unique<CZipFolderNode>(name, folder.GetIncludeText(), folder.GetExcludeText());
            sub->SetZipPath(archive->GetZipPath());
            sub->SetPassword(archive->GetPassword());
            sub->SetEntryFolder(name);
            node = std::move(sub);
        } else if (extension.size() == 3 && std::toupper(static_cast<unsigned char>(extension[0])) == 'Z' &&
                   std::toupper(static_cast<unsigned char>(extension[1])) == 'I' &&
                   std::toupper(static_cast<unsigned char>(extension[2])) == 'P') {
            auto zip = std::make_unique<CZipFolderNode>(name, folder.GetIncludeText(), folder.GetExcludeText());
            zip->SetZipPath(name);
            node = std::move(zip);
        } else if (remote) {
            auto sub = std::make_unique<CLiveFolderNode>(JoinUrlPath(folder.GetPath(), name), folder.GetIncludeText(),
                                                         folder.GetExcludeText());
            sub->SetMode(kDynamicFolderRemote);
            sub->SetPrivateCommand(folder.GetPrivateCommand());
            sub->SetConnected(folder.IsConnected());
            node = std::move(sub);
        } else {
            node = std::make_unique<CLiveFolderNode>(name, folder.GetIncludeText(), folder.GetExcludeText());
        }
        node->SetIconNumber(folder.GetIconNumber());
        node->SetName(GetPathFileName(name));
        CCellNodeBase* inserted = node.get();
        // A listing past the depth a document holds leaves the entry out without a box per entry.
        if (!m_Document.InsertChildNode(&folder, nullptr, node, false, CCellDoc::RefusalNotice::kSilent))
            continue;  // refused: the node stays with us and goes
        if (!InsertNodeItems(item, {}, *inserted).IsOk())
            m_Document.DeleteNode(inserted, this);
    }
    // A folder without sub-folders loses its expand button once it is listed.
    SetItemHasChildren(item, GetChildrenCount(item, false) > 0);
}

void CCellTreeView::OnFolderListed(NodeHandle handle, const DynamicFolderLists& lists) {
    auto* folder = handle.ResolveAs<CDynamicFolderNode>();
    if (folder == nullptr)
        return;
    const wxTreeItemId item = FindNodeItem(folder);
    if (!item.IsOk())
        return;  // the folder's item went: the listing is dropped
    // The folders this view's own listing found: the folder's lists may already hold the line of
    // the list pane's listing, which starts as soon as this one ends and is not handed to the tree.
    Freeze();
    if (ClearListedFolders(*folder, item))
        InsertListedFolders(*folder, item, lists.folders);
    Thaw();
    CCellNodeBase* selected = m_Document.GetSelectedNode();
    if (selected != nullptr && selected->GetParent() != nullptr)
        m_Document.UpdateNode(selected, HINT_UPDATE, nullptr);
}

void CCellTreeView::OnZipListed(NodeHandle handle, const ZipListing& listing) {
    auto* folder = handle.ResolveAs<CZipFolderNode>();
    if (folder == nullptr)
        return;
    const wxTreeItemId item = FindNodeItem(folder);
    if (!item.IsOk())
        return;  // the folder's item went: the listing is dropped
    if (listing.result != 0) {
        SetItemHasChildren(item, false);  // a failed listing leaves the folder without children
        return;
    }
    Freeze();
    if (ClearListedFolders(*folder, item)) {
        folder->SetPublishedLists(listing.lists);
        InsertListedFolders(*folder, item, listing.lists.folders);
    }
    Thaw();
    // The list shows the new sub-folders as rows.
    CCellNodeBase* selected = m_Document.GetSelectedNode();
    if (selected != nullptr && selected->GetParent() != nullptr)
        m_Document.UpdateNode(selected, HINT_UPDATE, nullptr);
}

void CCellTreeView::OnItemCollapsing(wxTreeEvent& event) {
    if (event.GetItem() == m_RootItem)
        event.Veto();
}

void CCellTreeView::OnBeginLabelEdit(wxTreeEvent& event) {
    // Only the Rename command edits a label (not a slow second click).
    if (!m_RenameRequested || !CanEditNodeLabel(GetItemNode(event.GetItem()))) {
        event.Veto();
        return;
    }
    m_EditingLabel = true;
}

void CCellTreeView::OnEndLabelEdit(wxTreeEvent& event) {
    m_EditingLabel = false;
    // The item shows the node's name as every item does, never the typed text as it stands.
    event.Veto();
    const wxTreeItemId item = event.GetItem();
    CCellNodeBase* node = GetItemNode(item);
    if (event.IsEditCancelled() || node == nullptr || !RenameNode(m_Document, *node, ToUtf8(event.GetLabel()), this))
        return;
    if (CCellNodeBase* renamed = GetItemNode(item))
        RefreshNodeItem(item, *renamed);
}

void CCellTreeView::OnDeleteItem(wxTreeEvent& event) {
    // A drag's items must not outlive the items they name.
    if (event.GetItem() == m_DropHighlight)
        m_DropHighlight = {};
    if (event.GetItem() == m_DragOverItem)
        m_DragOverItem = {};
    if (event.GetItem() == m_DragItem)
        m_DragItem = {};
    if (m_Filling)
        return;
    if (auto* data = static_cast<NodeItemData*>(GetItemData(event.GetItem())))
        m_Index.RemoveItem(data->Handle().Id(), event.GetItem().GetID());
}

uint32_t ClipboardKeyCommand(const wxKeyEvent& key) {
    if (key.GetModifiers() != wxMOD_CONTROL)
        return 0;
    switch (key.GetKeyCode()) {
    case 'X': return node_menu_ids::kCmdCut;
    case 'C': return node_menu_ids::kCmdCopy;
    case 'V': return node_menu_ids::kCmdPaste;
    default: return 0;
    }
}

void CCellTreeView::OnKeyDown(wxTreeEvent& event) {
    if (m_EditingLabel) {
        event.Skip();
        return;
    }
    if (SendDeleteRenameKey(*this, event.GetKeyCode(), tree_cmd::kDelete, tree_cmd::kRename))
        return;
    if (const uint32_t id = ClipboardKeyCommand(event.GetKeyEvent()); id != 0) {
        RouteCommand(id);
        return;
    }
    event.Skip();
}

bool CCellTreeView::DeleteSelectedNode() {
    // What the tree shows selected, whatever the list made the document's selection meanwhile;
    // the document's only when the tree shows none.
    CCellNodeBase* node = GetItemNode(GetSelection());
    if (node == nullptr)
        node = m_Document.GetSelectedNode();
    if (node == nullptr || node == m_Document.GetRootNode() || !node->CanDelete())
        return false;
    // Found again after the question: a listed folder's node may have been listed anew meanwhile.
    const NodeHandle asked = NodeHandle::Of(node);
    if (theGlobal.MessageBoxByText(DeleteQuestion(*node), MB_YESNO) != IDYES || (node = asked.Resolve()) == nullptr)
        return false;
    // The document takes the node out, tells every view and frees it after the hint; a subtree
    // that runs stays.
    return RemoveNodeWithItem(node);
}

void CCellTreeView::ExpandBranch(const wxTreeItemId& item, bool expand) {
    if (expand) {
        EnsureChildren(item);
        Expand(item);
    } else if (item != m_RootItem) {
        Collapse(item);
    }
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie))
        ExpandBranch(child, expand);
}

void CCellTreeView::RegisterCommands() {
    // The tree's own commands; their rules are the tree's enabling table.
    // New and Properties are enabled only for node kinds whose sheets are built (the tree's rules).
    for (uint32_t id :
         {tree_cmd::kDelete,         tree_cmd::kRename,       tree_cmd::kExpandAll,  tree_cmd::kContractAll,
          tree_cmd::kHoldAll,        tree_cmd::kReleaseAll,   tree_cmd::kNewFile,    tree_cmd::kObjectPermissions,
          tree_cmd::kNewBuilding,    tree_cmd::kNewGroup,     tree_cmd::kNewFolder,  tree_cmd::kNewMachine,
          tree_cmd::kNewCommand,     tree_cmd::kNewSchedule,  tree_cmd::kNewStatus,  tree_cmd::kNewUrl,
          tree_cmd::kNewLiveFolder,  tree_cmd::kNewZipFolder, tree_cmd::kProperties, tree_cmd::kPropertiesAlt,
          tree_cmd::kNewScheduleFile})
        m_Commands.Add(
            id, [this, id] { DoCommand(id); }, [this, id] { return IsCommandEnabled(id).value_or(false); });
    // Cut, Copy and Paste of the selected node; the folder-drop menu's two ways to add a dropped
    // folder (enabled while a drop waits for the choice).
    using namespace node_menu_ids;
    m_Commands.Add(
        kCmdCopy, [this] { CopySelectedNode(); },
        [this] {
            const CCellNodeBase* node = m_Document.GetSelectedNode();
            return node != nullptr && node != m_Document.GetRootNode() && node->CanCopy();
        });
    m_Commands.Add(
        kCmdCut, [this] { CutSelectedNode(); },
        [this] {
            const CCellNodeBase* node = m_Document.GetSelectedNode();
            return node != nullptr && node != m_Document.GetRootNode() && node->CanDelete();
        });
    m_Commands.Add(
        kCmdPaste, [this] { PasteToSelectedNode(); }, [this] { return IsPasteEnabled(); });
    m_Commands.Add(
        cell_doc_commands::kFolderDrop, [this] { OnFolderDrop(); },
        [this] { return !m_DroppedFiles.empty() && m_DropNode.Resolve() != nullptr; });
    m_Commands.Add(
        cell_doc_commands::kLiveFolderDrop, [this] { OnLiveFolderDrop(); },
        [this] { return !m_DroppedFiles.empty() && m_DropNode.Resolve() != nullptr; });
}

std::optional<bool> CCellTreeView::IsCommandEnabled(uint32_t id) const {
    return IsTreeCommandEnabled(id, GetItemNode(GetSelection()), m_Document);
}

void CCellTreeView::AddNewFiles() {
    FileDialogOptions options;
    options.flags = OFN_LONGNAMES | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetTitle(LoadResourceString(kStrAddFiles));
    if (dialog->DoModal() != IDOK)
        return;
    for (const std::string& path : dialog->GetPathNames())
        InsertNodeUnderSelection(MakeNodeForAddedPath(path));
    // The list pane shows the new files.
    if (CCellNodeBase* selected = GetItemNode(GetSelection()))
        m_Document.UpdateNode(selected, HINT_UPDATE, this);
}

void CCellTreeView::AddNewScheduleFiles() {
    CCellNodeBase* schedule = GetItemNode(GetSelection());
    if (schedule == nullptr || schedule->GetNodeType() != CELLNODE_SCHEDULE)
        return;
    FileDialogOptions options;
    options.flags = OFN_LONGNAMES | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetTitle(LoadResourceString(kStrAddFiles));
    if (auto* node = dynamic_cast<CScheduleNode*>(schedule); node != nullptr && !node->GetDirectory().empty())
        dialog->SetInitialDir(node->GetDirectory());
    const NodeHandle chosen = NodeHandle::Of(schedule);
    if (dialog->DoModal() != IDOK || (schedule = chosen.Resolve()) == nullptr)
        return;
    // Appended files are part of the document: inserted through it, it is saved with them.
    AddScheduleFiles(schedule, dialog->GetPathNames());
}

bool CCellTreeView::InsertNodeUnderSelection(std::unique_ptr<CCellNodeBase> node) {
    return InsertNodeAt(InsertPlaceUnderSelection(GetItemNode(GetSelection()), m_Document.GetRootNode()),
                        std::move(node)) != nullptr;
}

CCellNodeBase* CCellTreeView::InsertNodeAt(const NodeInsertPlace& place, std::unique_ptr<CCellNodeBase> node) {
    if (place.parent == nullptr)
        return nullptr;
    CCellNodeBase* inserted = node.get();
    if (!m_Document.InsertChildNode(place.parent, place.after, node, place.markModified))
        return nullptr;
    ShowInsertedNode(place.parent, place.after, inserted);
    return inserted;
}

void CCellTreeView::ShowInsertedNode(CCellNodeBase* parent, CCellNodeBase* after, CCellNodeBase* inserted) {
    if (!inserted->IsShownInTree())
        return;
    const wxTreeItemId parentItem = FindNodeItem(parent);
    if (!parentItem.IsOk())
        return;
    auto* parentData = static_cast<NodeItemData*>(GetItemData(parentItem));
    if (parentData != nullptr && parentData->m_ChildrenPending) {
        SetItemHasChildren(parentItem, true);  // the new child comes with its siblings
    } else {
        wxTreeItemId afterItem = after != nullptr ? FindNodeItem(after) : wxTreeItemId();
        if (const wxTreeItemId item = InsertNodeItems(parentItem, afterItem, *inserted); item.IsOk())
            EnsureVisible(item);
    }
}

bool CCellTreeView::RemoveNodeWithItem(CCellNodeBase* node) {
    const NodeHandle handle = NodeHandle::Of(node);
    const wxTreeItemId item = FindNodeItem(node);
    if (m_Document.DeleteNode(node, this, CCellDoc::RefusalNotice::kTellUser) != CCellDoc::RemoveResult::kRemoved)
        return false;
    // The delete hint does not come back to its sender: the item goes here.
    if (item.IsOk()) {
        auto* data = static_cast<NodeItemData*>(GetItemData(item));
        if (data != nullptr && data->Handle() == handle)
            Delete(item);
    }
    return true;
}

void CCellTreeView::AddNewNode(uint32_t id) {
    std::unique_ptr<CCellNodeBase> node = MakeNewNode(id);
    // A node whose sheet does not end with Finish is dropped.
    const NodeInsertPlace place = InsertPlaceUnderSelection(GetItemNode(GetSelection()), m_Document.GetRootNode());
    if (!node)
        return;
    // Refused before its sheet is filled in, not after.
    if (place.parent != nullptr && !FitsCellTreeDepth(*place.parent, *node)) {
        theGlobal.MessageBoxByText(CCellDoc::CellTreeTooDeepText(node->GetName()), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!CreateNewNode(node.get(), place.parent))
        return;
    CCellNodeBase* made = node.get();
    if (!InsertNodeUnderSelection(std::move(node)))
        return;
    // The list pane shows the new node among its siblings (a URL has no tree item at all).
    if (CCellNodeBase* parent = made->GetParent())
        m_Document.UpdateNode(parent, HINT_UPDATE, this);
}

void CCellTreeView::ShowSelectedNodeProperties() {
    const wxTreeItemId item = GetSelection();
    CCellNodeBase* node = GetItemNode(item);
    if (node == nullptr)
        return;
    if (!ShowNodePropertiesFromPane(m_Document, node) || !GetItemNode(item))
        return;
    RefreshNodeItem(item, *node);
    EnsureVisible(item);
    // A live or zip folder is listed again: here, and in the views that list it.
    if (auto* folder = dynamic_cast<CDynamicFolderNode*>(node); folder != nullptr && folder->IsDynamic()) {
        ListDynamicFolder(*folder, item);
        m_Document.UpdateNode(folder, HINT_UPDATE, this);
    }
    m_Document.UpdateNode(node, HINT_MODIFIED, this);
}

bool CCellTreeView::DoCommand(uint32_t id) {
    const wxTreeItemId selection = GetSelection();
    CCellNodeBase* node = GetItemNode(selection);
    switch (id) {
    case tree_cmd::kDelete:
        if (m_EditingLabel)
            return true;  // the label's own edit box has the key
        DeleteSelectedNode();
        return true;
    case tree_cmd::kRename:
        if (selection.IsOk() && node != nullptr && node->CanRename()) {
            m_RenameRequested = true;
            EditLabel(selection);
            m_RenameRequested = false;
        }
        return true;
    case tree_cmd::kExpandAll:
        if (m_RootItem.IsOk()) {
            Freeze();
            ExpandBranch(m_RootItem, true);
            Thaw();
            if (selection.IsOk())
                EnsureVisible(selection);
        }
        return true;
    case tree_cmd::kContractAll:
        if (m_RootItem.IsOk()) {
            Freeze();
            SelectItem(m_RootItem);
            ExpandBranch(m_RootItem, false);
            Thaw();
        }
        return true;
    case tree_cmd::kHoldAll:
    case tree_cmd::kReleaseAll:
        if (node != nullptr && node->GetNodeType() == CELLNODE_SCHEDULE) {
            const bool hold = id == tree_cmd::kHoldAll;
            // The statuses are stored with the document: a change must be offered for saving.
            if (SetScheduleFileStatuses(*node, hold ? 3 : 2, hold ? 2 : 3) > 0)
                m_Document.SetModifiedFlag();
            m_Document.UpdateNode(node, HINT_UPDATE, this);
        }
        return true;
    case tree_cmd::kNewFile: AddNewFiles(); return true;
    case tree_cmd::kNewScheduleFile:
        if (IsCommandEnabled(id).value_or(false))
            AddNewScheduleFiles();
        return true;
    case tree_cmd::kNewBuilding:
    case tree_cmd::kNewGroup:
    case tree_cmd::kNewFolder:
    case tree_cmd::kNewMachine:
    case tree_cmd::kNewCommand:
    case tree_cmd::kNewSchedule:
    case tree_cmd::kNewStatus:
    case tree_cmd::kNewUrl:
    case tree_cmd::kNewLiveFolder:
    case tree_cmd::kNewZipFolder:
        if (IsCommandEnabled(id).value_or(false))
            AddNewNode(id);
        return true;
    case tree_cmd::kProperties:
    case tree_cmd::kPropertiesAlt:
        if (IsCommandEnabled(id).value_or(false))
            ShowSelectedNodeProperties();
        return true;
    case tree_cmd::kObjectPermissions:
        if (node != nullptr && CanAssignObjectPermissions()) {
            // The dialog edits a copy: the node may leave the document while the box is open (a
            // run removing a finished schedule file), so it is found again afterwards.
            const NodeHandle handle = NodeHandle::Of(node);
            CSecurityACList edited;
            edited.ReplaceEntries(node->GetAccessList().CopyEntries());
            CAccessCtrlDialogModel model(edited, AccessListMode::Node, NodePermissionsCaption(*node),
                                         theGlobal.GetSecurityQuery());
            node = nullptr;
            if (RunAccessCtrlDialog(this, model)) {
                if (CCellNodeBase* still = handle.Resolve()) {
                    still->GetAccessList().ReplaceEntries(edited.CopyEntries());
                    m_Document.SetModifiedFlag();
                }
            }
        }
        return true;
    default: return false;
    }
}

void CCellTreeView::OnItemMenu(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    if (item.IsOk() && GetSelection() != item)
        SelectItem(item);
    if (CCellNodeBase* node = GetItemNode(item))
        m_Document.SetSelectedNode(node);
    ShowContextMenu(event.GetPoint());
}

void AppendNodeContextItems(wxMenu& menu, const std::vector<MenuItemDef>& items, std::vector<uint32_t>& greyed) {
    for (const MenuItemDef& def : items) {
        if (def.IsSeparator()) {
            if (menu.GetMenuItemCount() > 0 && !menu.FindItemByPosition(menu.GetMenuItemCount() - 1)->IsSeparator())
                menu.AppendSeparator();
        } else if (def.IsPopup()) {
            auto sub = std::make_unique<wxMenu>();
            AppendNodeContextItems(*sub, def.children, greyed);
            if (sub->GetMenuItemCount() > 0)
                AppendSubmenu(menu, sub.release(), ToWx(def.text));
        } else {
            menu.Append(ToWxId(def.commandId), ToWx(def.text));
            if (!def.enabled) {
                menu.Enable(ToWxId(def.commandId), false);
                greyed.push_back(def.commandId);
            }
        }
    }
    // No separator ends a menu (the permissions may have removed what followed it).
    while (menu.GetMenuItemCount() > 0 && menu.FindItemByPosition(menu.GetMenuItemCount() - 1)->IsSeparator())
        menu.Destroy(menu.FindItemByPosition(menu.GetMenuItemCount() - 1));
}

std::unique_ptr<wxMenu> CCellTreeView::CreateContextMenu() {
    m_GreyedContextIds.clear();
    CCellNodeBase* node = m_Document.GetSelectedNode();
    if (node == nullptr)
        return nullptr;
    auto items = BuildNodeContextMenu(*node);
    if (!items)
        return nullptr;
    ApplyMenuPermissions(&*items);
    auto menu = std::make_unique<wxMenu>();
    AppendNodeContextItems(*menu, *items, m_GreyedContextIds);
    if (menu->GetMenuItemCount() == 0)
        return nullptr;
    return menu;
}

std::optional<CommandState> CCellTreeView::Step::QueryCommandState(uint32_t id) const {
    const std::vector<uint32_t>& greyed = m_Tree.m_GreyedContextIds;
    if (std::find(greyed.begin(), greyed.end(), id) != greyed.end())
        return CommandState{false, false};
    return m_Tree.m_Commands.QueryCommandState(id);
}

void CCellTreeView::ShowContextMenu(const wxPoint& pos) {
    std::unique_ptr<wxMenu> menu = CreateContextMenu();
    if (menu == nullptr)
        return;
    PopupMenu(menu.get(), pos);
    CloseContextMenu();
}
