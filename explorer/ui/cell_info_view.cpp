#include "explorer/ui/cell_info_view.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "celltree/plain_nodes.h"
#include "celltree/tab_dialog_factory.h"
#include "explorer/cell_view_logic.h"
#include "explorer/ui/wx_text.h"
#include "foundation/ui/language_dialogs.h"

CCellView::CCellView(wxWindow* parent, CCellDoc& document) : wxPanel(parent, wxID_ANY), m_Document(document) {
    Bind(wxEVT_SIZE, &CCellView::OnSize, this);
    m_Connection = m_Document.AddView(this);
}

CCellView::~CCellView() {
    m_Connection.Disconnect();
    CloseTab();
}

void CCellView::ShowInitialNode() {
    CCellNodeBase* node = m_Document.GetSelectedNode();
    ShowNode(node != nullptr ? node : static_cast<CCellNodeBase*>(m_Document.GetRootNode()), nullptr, 0);
}

void CCellView::OnUpdate(IDocumentView*, uint32_t lHint, CMFCCellHint* hint) {
    CCellHint* cellHint = hint != nullptr ? hint->GetHint() : nullptr;
    if (cellHint == nullptr) {
        ShowNode(m_Document.GetSelectedNode(), nullptr, lHint);
        return;
    }
    ShowNode(cellHint->GetNode(), cellHint, lHint);
}

void CCellView::ShowNode(CCellNodeBase* node, CCellHint* hint, uint32_t code) {
    if (m_OpeningTab) {
        // The tab being made runs a modal box (a zip entry's password) and must not be closed under
        // itself: the pane shows the selection anew once it is made.
        m_ShowAfterOpening = true;
        return;
    }
    // A shown node that is gone (deleted by a path that did not tell this view) closes its tab.
    if (m_Tab != nullptr && !m_Shown.IsAlive())
        CloseTab();
    const CellViewStep step = DecideCellViewStep(NodeHandle::Of(node), hint != nullptr ? hint->m_Type : 0, code,
                                                 m_Tab != nullptr ? m_Shown : NodeHandle(), m_ShownParent);
    if (step.closeTab)
        CloseTab();
    if (step.openTab && node != nullptr) {
        OpenTab(*node);
        node = nullptr;  // the tab may have run a modal box: the node may be gone
        if (m_ShowAfterOpening) {
            m_ShowAfterOpening = false;
            ShowNode(m_Document.GetSelectedNode(), nullptr, 0);
            return;
        }
    }
    if (step.forward)
        Forward(hint, step.forwardCode);
}

void CCellView::OpenTab(CCellNodeBase& node) {
    CloseTab();
    m_Tab = node.CreateTabDialog(static_cast<CellParentWindow>(this));
    m_Shown = NodeHandle::Of(&node);
    m_ShownParent = NodeHandle::Of(node.GetParent());
    if (auto* window = dynamic_cast<ICellTabWindow*>(m_Tab.get())) {
        m_OpeningTab = true;
        m_TabWindow = window->CreateTab(this);
        m_OpeningTab = false;
    }
    if (m_TabWindow == nullptr && m_Shown.IsAlive()) {
        // Nothing of its own to show: the node's name on a plain panel.
        auto* panel = new wxPanel(this, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* title =
            new wxStaticText(panel, wxID_ANY, wxControl::EscapeMnemonics(explorer_ui::NameToWx(node.GetName())),
                             wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
        title->SetFont(title->GetFont().Bold().Scaled(1.3f));
        title->SetMinSize(wxSize(title->FromDIP(16), -1));  // a long name is cut, never widens the pane
        sizer->Add(title, 0, wxALL | wxEXPAND, 12);
        if (const std::string memo = node.GetMemoText(); !memo.empty())
            sizer->Add(new wxStaticText(panel, wxID_ANY, explorer_ui::ToWx(memo)), 0, wxLEFT | wxRIGHT, 12);
        panel->SetSizer(sizer);
        m_TabWindow = panel;
    }
    if (m_TabWindow == nullptr)
        return;
    ApplyLanguageTexts(*m_TabWindow);
    SizeTab();
    m_TabWindow->Show();
}

void CCellView::CloseTab() {
    if (m_TabWindow != nullptr) {
        m_TabWindow->Destroy();
        m_TabWindow = nullptr;
    }
    m_Tab.reset();
    m_Shown = {};
    m_ShownParent = {};
}

void CCellView::Forward(CCellHint* hint, uint32_t code) {
    if (auto* window = dynamic_cast<ICellTabWindow*>(m_Tab.get()))
        window->OnNodeHint(hint, code);
}

ICommandTarget* CCellView::GetTabCommands() const {
    auto* tab = dynamic_cast<ICellTabCommands*>(m_Tab.get());
    return tab != nullptr ? &tab->GetTabCommands() : nullptr;
}

void CCellView::OnSize(wxSizeEvent& event) {
    if (m_TabWindow != nullptr)
        SizeTab();
    event.Skip();
}

void CCellView::SizeTab() {
    // A pane smaller than the least the tab's controls need shows the tab cut at its edges: the
    // controls squeezed below their least sizes would be drawn broken (and GTK warns for each).
    const wxSize client = GetClientSize();
    // A tab that can arrange itself for the pane's width does so before its least size is taken.
    if (wxSizer* sizer = m_TabWindow->GetSizer(); sizer != nullptr && client.x > 0) {
        sizer->InformFirstDirection(wxHORIZONTAL, client.x, client.y);
        m_TabWindow->InvalidateBestSize();
    }
    const wxSize least = m_TabWindow->GetEffectiveMinSize();
    m_TabWindow->SetSize(wxSize(std::max(client.x, least.x), std::max(client.y, least.y)));
}
