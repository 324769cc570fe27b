#include "shell/ui/cell_frame.h"

#include <wx/listctrl.h>
#include <wx/splitter.h>

#include "celltree/cell_child_node.h"
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "foundation/command_ids.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/ui/split_doc_frame.h"
#include "foundation/user_interface.h"
#include "security/menu_permissions.h"
#include "shell/selection_menus.h"
#include "shell/ui/cell_view.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/menu_builder.h"
#include "shell/ui/ui_text.h"

CCellSplitterWnd::CCellSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, int layout)
    : wxDocMDIChildFrame(document, view, parent, wxID_ANY, document->GetUserReadableName()), m_Layout(layout) {
    if (wxMenuBar* bar = CreateMenuBarFromResource(kCellMenuResource)) {
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            wxMenu* menu = bar->GetMenu(i);
            const std::vector<uint32_t> ids = MenuCommandIds(*menu);
            if (ids.size() != 1 || (ids[0] != kNewMenuPlaceholder && ids[0] != kCommandMenuPlaceholder))
                continue;
            const wxMenuItem* placeholder = menu->FindItem(ToWxId(ids[0]));
            const std::string text = placeholder != nullptr ? placeholder->GetItemLabel().utf8_string() : std::string();
            if (ids[0] == kNewMenuPlaceholder) {
                m_NewPopup = menu;
                m_NewPlaceholderText = text;
            } else {
                m_CommandPopup = menu;
                m_CommandPlaceholderText = text;
            }
        }
        SetMenuBar(bar);
    }
}

namespace {

void FillPopup(wxMenu& popup, std::optional<std::vector<MenuItemDef>> items, uint32_t placeholder,
               const std::string& placeholderText) {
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

void CCellSplitterWnd::RefreshSelectionPopups() {
    if (m_NewPopup != nullptr) {
        auto items = m_Model != nullptr ? CreateSelectionNewMenu(*m_Model) : std::nullopt;
        if (items)
            ApplyMenuPermissions(&*items);
        FillPopup(*m_NewPopup, std::move(items), kNewMenuPlaceholder, m_NewPlaceholderText);
    }
    if (m_CommandPopup != nullptr)
        FillPopup(*m_CommandPopup, m_Model != nullptr ? CreateSelectionCommandMenu(*m_Model) : std::nullopt,
                  kCommandMenuPlaceholder, m_CommandPlaceholderText);
}

namespace {

// The panes keep their proportions as the frame is resized. A splitter made before its frame had a
// size of its own takes them from its first real size on: there a sash still where the split put
// it goes to the half, one set since (a restored workspace) stays where it was set; the resizes
// after it move the sash with the panes.
void KeepProportions(wxSplitterWindow* splitter, bool madeAtRealSize) {
    constexpr double kHalf = 0.5;
    if (madeAtRealSize) {
        splitter->SetSashGravity(kHalf);
        return;
    }
    enum class Stage { Made, Sized, Proportional };
    const wxSize made = splitter->GetSize();
    const int split = splitter->GetSashPosition();
    // Bound handlers run before the splitter's own, which applies the gravity to the resize.
    splitter->Bind(wxEVT_SIZE, [splitter, made, split, stage = Stage::Made](wxSizeEvent& event) mutable {
        event.Skip();
        if (stage == Stage::Made && event.GetSize() != made) {
            if (splitter->GetSashPosition() == split)
                splitter->SetSashPosition(0);  // the half
            stage = Stage::Sized;
        } else if (stage == Stage::Sized) {
            if (splitter->GetSashGravity() == 0.0)  // a restored layout keeps the shares it set
                splitter->SetSashGravity(kHalf);
            stage = Stage::Proportional;
        }
    });
}

}  // namespace

void CCellSplitterWnd::BuildPanes(CCellDoc& model) {
    // GTK complains about every pane first shown at a size its parts do not fit in: the panes are
    // made at a real size, never at the few pixels of a frame not laid out yet.
    const wxSize area = PaneAreaSize(*this);
    const bool realSize = area == GetSize();
    SetSize(area);
    m_Outer = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, GetClientSize(), wxSP_LIVE_UPDATE | wxSP_3D);
    m_Inner = new wxSplitterWindow(m_Outer, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxSP_LIVE_UPDATE | wxSP_3D | wxBORDER_THEME);
    m_Outer->SetMinimumPaneSize(1);
    m_Inner->SetMinimumPaneSize(1);
    // Layout 1: tree and list side by side above the information pane. Layout 2: the tree on the
    // left, the list above the information pane on the right. Layout 3: the tree above the
    // information pane on the left, the list on the right. Every sash starts at the half.
    wxWindow* treeParent = m_Layout == 2 ? static_cast<wxWindow*>(m_Outer) : m_Inner;
    wxWindow* listParent = m_Layout == 3 ? static_cast<wxWindow*>(m_Outer) : m_Inner;
    wxWindow* infoParent = m_Layout == 2 || m_Layout == 3 ? static_cast<wxWindow*>(m_Inner) : m_Outer;
    m_Tree = new CCellTreeView(treeParent, model, theGlobal.GetLargeIcons());
    m_List = new CCellListView(listParent, model, theGlobal.GetLargeIcons());
    // The pane the user works in puts its commands first: the one that took the focus or, where
    // the focus does not move with a click (no window manager), the one last clicked.
    for (wxWindow* pane : {static_cast<wxWindow*>(m_Tree), static_cast<wxWindow*>(m_List)}) {
        pane->Bind(wxEVT_SET_FOCUS, [this, pane](wxFocusEvent& event) {
            SetActivePane(pane);
            event.Skip();
        });
        for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN})
            pane->Bind(type, [this, pane](wxMouseEvent& event) {
                SetActivePane(pane);
                event.Skip();
            });
    }
    m_Info = new CCellView(infoParent, model);
    // The outer splitter first: it gives the inner one its size, whose half the inner sash takes.
    if (m_Layout == 2) {
        m_Outer->SplitVertically(m_Tree, m_Inner);
        m_Inner->SplitHorizontally(m_List, m_Info);
    } else if (m_Layout == 3) {
        m_Outer->SplitVertically(m_Inner, m_List);
        m_Inner->SplitHorizontally(m_Tree, m_Info);
    } else {
        m_Outer->SplitHorizontally(m_Inner, m_Info);
        m_Inner->SplitVertically(m_Tree, m_List);
    }
    KeepProportions(m_Outer, realSize);
    KeepProportions(m_Inner, realSize);
    // Keyboard input and command routing start in the tree.
    m_Tree->SetFocus();
}

void CCellSplitterWnd::ShowTree(CCellDoc& model) {
    if (m_Model == nullptr) {
        m_Model = &model;
        BuildPanes(model);
        m_Tree->FillTree();
        // The tree shows its root selected: the document's selection is the same node, so the
        // menus offer what the root offers.
        if (model.GetSelectedNode() == nullptr && model.GetRootNode() != nullptr) {
            model.SetSelectedNode(model.GetRootNode());
            m_Tree->SelectRootQuietly();
        }
        m_Info->ShowInitialNode();
        if (model.IsJustOpened())
            model.ClearJustOpened();
        SendSizeEvent();
        m_List->InitialUpdate();
        // The list follows the document's hints from now on; it starts with the selection.
        m_List->ShowNode(model.GetSelectedNode());
    }
    RefreshSelectionPopups();
}

wxWindow* CCellSplitterWnd::GetActivePane() const {
    if (m_ListActive && m_List != nullptr)
        return m_List;
    return m_Tree;
}

void CCellSplitterWnd::SetActivePane(wxWindow* pane) {
    const bool listActive = pane != nullptr && pane == m_List;
    if (listActive == m_ListActive)
        return;
    m_ListActive = listActive;
    // Back in the tree, its selected node is the document's selection again (a list row chosen
    // since took it), even when the click that brought the user back selects nothing new. Checked
    // once the tree has handled that click, so a click on another item is not shown twice.
    if (!listActive)
        CallAfter([this] { ReclaimTreeSelection(); });
    // The toolbar follows the pane whose commands now come first.
    if (auto* main = dynamic_cast<CMainFrame*>(GetMDIParent()))
        main->RefreshToolbarState();
}

void CCellSplitterWnd::ReclaimTreeSelection() {
    if (m_Model == nullptr || m_Tree == nullptr)
        return;
    CCellNodeBase* node = m_Tree->GetItemNode(m_Tree->GetSelection());
    if (node != nullptr && node != m_Model->GetSelectedNode())
        m_Model->UpdateNode(node, HINT_SELECT_NODE, m_Tree);
}

void CCellSplitterWnd::AppendCommandSteps(std::vector<ICommandTarget*>& steps) {
    if (m_ListActive && m_List != nullptr)
        steps.push_back(&m_List->GetCommands());
    else if (m_Tree != nullptr)
        steps.push_back(&m_Tree->GetCommands());
    if (m_Model != nullptr)
        steps.push_back(m_Model);
    // The shown tab's own commands (the browser commands of a web tab).
    if (m_Info != nullptr)
        if (ICommandTarget* tab = m_Info->GetTabCommands())
            steps.push_back(tab);
    steps.push_back(&m_Commands);
}
