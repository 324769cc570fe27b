#include "shell/ui/cell_frame.h"

#include <wx/listctrl.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "celltree/cell_child_node.h"
#include "celltree/cell_doc.h"
#include "celltree/node_handle.h"
#include "celltree/plain_nodes.h"
#include "security/menu_permissions.h"
#include "shell/selection_menus.h"
#include "shell/ui/cell_view.h"
#include "shell/ui/command_ids.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/menu_builder.h"
#include "shell/ui/ui_text.h"

namespace {

// A tree item names its node by handle, so a deleted node is never touched through the tree.
class NodeItemData : public wxTreeItemData {
 public:
    explicit NodeItemData(NodeHandle handle) : m_Handle(handle) {}
    NodeHandle Handle() const { return m_Handle; }

 private:
    NodeHandle m_Handle;
};

void AddChildren(wxTreeCtrl& tree, const wxTreeItemId& item, const CCellNodeBase& node)
{
    for (NodePosition pos = node.GetHeadPosition(); pos;) {
        const CCellNodeBase* child = node.GetNext(pos);
        if (!child->IsShownInTree())
            continue;
        const wxTreeItemId childItem =
            tree.AppendItem(item, ToWx(child->GetName()), -1, -1, new NodeItemData(NodeHandle::Of(child)));
        AddChildren(tree, childItem, *child);
    }
}

wxTreeItemId FindItem(wxTreeCtrl& tree, const wxTreeItemId& item, NodeHandle handle)
{
    if (auto* data = dynamic_cast<NodeItemData*>(tree.GetItemData(item)); data && data->Handle() == handle)
        return item;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie))
        if (const wxTreeItemId found = FindItem(tree, child, handle); found.IsOk())
            return found;
    return {};
}

}  // namespace

CCellSplitterWnd::CCellSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, int layout)
    : wxDocMDIChildFrame(document, view, parent, wxID_ANY, document->GetUserReadableName()), m_Layout(layout)
{
    if (wxMenuBar* bar = CreateMenuBarFromResource(kCellMenuResource)) {
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            wxMenu* menu = bar->GetMenu(i);
            const std::vector<uint32_t> ids = MenuCommandIds(*menu);
            if (ids.size() == 1 && ids[0] == kNewMenuPlaceholder)
                m_NewPopup = menu;
            else if (ids.size() == 1 && ids[0] == kCommandMenuPlaceholder)
                m_CommandPopup = menu;
        }
        // The recent files are listed in the main window's own menu only.
        wxMenu* fileMenu = nullptr;
        if (bar->FindItem(ToWxId(kRecentFileBaseId), &fileMenu) != nullptr && fileMenu != nullptr)
            fileMenu->Destroy(ToWxId(kRecentFileBaseId));
        SetMenuBar(bar);
    }
    BuildPanes();
    Bind(wxEVT_MENU_OPEN, &CCellSplitterWnd::OnMenuOpen, this);
}

namespace {

void FillPopup(wxMenu& popup, std::optional<std::vector<MenuItemDef>> items, uint32_t placeholder,
               const char* placeholderText)
{
    if (items && !items->empty()) {
        ReplaceMenuItems(popup, *items);
        return;
    }
    MenuItemDef none;
    none.commandId = placeholder;
    none.text = placeholderText;
    ReplaceMenuItems(popup, {none});
    popup.Enable(ToWxId(placeholder), false);
}

}  // namespace

void CCellSplitterWnd::RefreshSelectionPopups()
{
    if (m_NewPopup != nullptr) {
        auto items = m_Model != nullptr ? CreateSelectionNewMenu(*m_Model) : std::nullopt;
        if (items)
            ApplyMenuPermissions(&*items);
        FillPopup(*m_NewPopup, std::move(items), kNewMenuPlaceholder, "None");
    }
    if (m_CommandPopup != nullptr)
        FillPopup(*m_CommandPopup, m_Model != nullptr ? CreateSelectionCommandMenu(*m_Model) : std::nullopt,
                  kCommandMenuPlaceholder, "Task");
}

void CCellSplitterWnd::OnMenuOpen(wxMenuEvent& event)
{
    if (event.GetMenu() != nullptr && (event.GetMenu() == m_NewPopup || event.GetMenu() == m_CommandPopup))
        RefreshSelectionPopups();
    event.Skip();
}

void CCellSplitterWnd::BuildPanes()
{
    auto* outer = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE);
    auto* inner = new wxSplitterWindow(outer, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE);
    outer->SetMinimumPaneSize(40);
    inner->SetMinimumPaneSize(40);
    wxWindow* treeParent = m_Layout == 2 ? static_cast<wxWindow*>(inner) : outer;
    wxWindow* infoParent = m_Layout == 2 ? static_cast<wxWindow*>(outer) : inner;
    m_Tree = new wxTreeCtrl(treeParent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE);
    m_List = new wxListCtrl(inner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    m_List->AppendColumn("Name", wxLIST_FORMAT_LEFT, 220);
    m_List->AppendColumn("Path", wxLIST_FORMAT_LEFT, 320);
    m_Info = new wxTextCtrl(infoParent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY);
    if (m_Layout == 2) {  // tree over list on the left, information on the right
        inner->SplitHorizontally(m_Tree, m_List);
        outer->SplitVertically(inner, m_Info);
        outer->SetSashGravity(0.6);
    } else if (m_Layout == 3) {  // three columns
        inner->SplitVertically(m_List, m_Info);
        outer->SplitVertically(m_Tree, inner);
        outer->SetSashGravity(0.3);
        inner->SetSashGravity(0.5);
    } else {  // tree on the left, list over information on the right
        inner->SplitHorizontally(m_List, m_Info);
        outer->SplitVertically(m_Tree, inner);
        outer->SetSashGravity(0.3);
        inner->SetSashGravity(0.6);
    }
    m_Tree->Bind(wxEVT_TREE_SEL_CHANGED, &CCellSplitterWnd::OnTreeSelection, this);
}

void CCellSplitterWnd::ShowTree(CCellDoc& model)
{
    m_Model = &model;
    m_Tree->Freeze();
    m_Tree->DeleteAllItems();
    const wxTreeItemId root = m_Tree->AddRoot("");
    if (const CRootNode* node = model.GetRootNode()) {
        m_Tree->SetItemData(root, new NodeItemData(NodeHandle::Of(node)));
        AddChildren(*m_Tree, root, *node);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_Tree->GetFirstChild(root, cookie); child.IsOk();
             child = m_Tree->GetNextChild(root, cookie))
            m_Tree->ExpandAllChildren(child);
    }
    m_Tree->Thaw();
    ShowSelection(model);
    RefreshSelectionPopups();
}

void CCellSplitterWnd::ShowSelection(CCellDoc& model)
{
    const CCellNodeBase* selected = model.GetSelectedNode();
    if (selected != nullptr) {
        const wxTreeItemId item = FindItem(*m_Tree, m_Tree->GetRootItem(), NodeHandle::Of(selected));
        if (item.IsOk() && m_Tree->GetSelection() != item)
            m_Tree->SelectItem(item);
    }
    m_List->DeleteAllItems();
    const CCellNodeBase* listed = selected != nullptr ? selected : model.GetRootNode();
    if (listed != nullptr) {
        long row = 0;
        for (NodePosition pos = listed->GetHeadPosition(); pos;) {
            const CCellNodeBase* child = listed->GetNext(pos);
            m_List->InsertItem(row, ToWx(child->GetName()));
            if (const auto* leaf = dynamic_cast<const CCellChildNodeBase*>(child))
                m_List->SetItem(row, 1, ToWx(leaf->GetPath()));
            ++row;
        }
    }
    m_Info->SetValue(selected != nullptr ? ToWx(selected->GetName() + "\n\n" + selected->GetMemoText()) : wxString());
}

void CCellSplitterWnd::OnTreeSelection(wxTreeEvent& event)
{
    if (m_Model == nullptr)
        return;
    auto* data = dynamic_cast<NodeItemData*>(m_Tree->GetItemData(event.GetItem()));
    CCellNodeBase* node = data != nullptr ? data->Handle().Resolve() : nullptr;
    if (node == nullptr || node == m_Model->GetSelectedNode())
        return;
    m_Model->SetSelectedNode(node);
    ShowSelection(*m_Model);
    RefreshSelectionPopups();
}
