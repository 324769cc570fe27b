#include "shopfloor/ui/shop_frame.h"

#include <wx/menu.h>
#include <wx/splitter.h>

#include "shopfloor/shop_doc.h"
#include "shopfloor/ui/shop_list_pane.h"
#include "shopfloor/ui/shop_tabs_pane.h"
#include "shopfloor/ui/shop_window_services.h"

CShopSplitterWnd::CShopSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CShopDoc& model)
    : wxDocMDIChildFrame(document, view, parent, wxID_ANY, document->GetUserReadableName()),
      m_Model(model),
      m_FileGate(model) {
    const ShopWindowServices& services = GetShopWindowServices();
    if (wxMenuBar* bar = services.createMenuBar ? services.createMenuBar(kShopMenuResource) : nullptr)
        SetMenuBar(bar);
    m_Splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3D);
    m_Splitter->SetMinimumPaneSize(1);
    m_List = new CShopListPane(m_Splitter, model);
    m_Tabs = new CShopTabsPane(m_Splitter, model);
    m_Splitter->SplitVertically(m_List, m_Tabs);
    // The list takes three quarters of the width until the user moves the sash (the frame starts
    // small and grows into its tab).
    m_Splitter->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        if (!m_SashMovedByUser && event.GetSize().x > 0)
            m_Splitter->SetSashPosition(event.GetSize().x * 3 / 4, false);
        event.Skip();
    });
    m_Splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this](wxSplitterEvent& event) {
        m_SashMovedByUser = true;
        event.Skip();
    });
}

void CShopSplitterWnd::InitialUpdate() {
    if (m_List == nullptr)
        return;
    m_List->InitialUpdate();
    m_Tabs->InitialUpdate();
    m_List->SetFocus();
}

void CShopSplitterWnd::DestroyPanes() {
    if (m_Splitter == nullptr)
        return;
    m_Splitter->Destroy();
    m_Splitter = nullptr;
    m_List = nullptr;
    m_Tabs = nullptr;
}

bool CShopSplitterWnd::TabsHaveFocus() const {
    for (const wxWindow* window = wxWindow::FindFocus(); window != nullptr; window = window->GetParent())
        if (window == m_Tabs)
            return true;
    return false;
}

void CShopSplitterWnd::AppendCommandSteps(std::vector<ICommandTarget*>& steps) {
    steps.push_back(&m_FileGate);
    if (m_List == nullptr)
        return;
    if (TabsHaveFocus())
        steps.push_back(&m_Tabs->Model().GetCommands());
    steps.push_back(&m_List->Model().GetCommands());
    steps.push_back(&m_Model.GetCommands());
}

std::optional<CommandState> CShopSplitterWnd::FileCommandGate::QueryCommandState(uint32_t id) const {
    const bool fileCommand = id == kCmdFileClose || id == kCmdFileSave || id == kCmdFileSaveAs || id == kCmdFileSaveAll;
    if (fileCommand && !m_Model.IsFileCommandEnabled(id))
        return CommandState{false, false};
    return std::nullopt;
}
