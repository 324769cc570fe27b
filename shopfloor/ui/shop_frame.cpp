#include "shopfloor/ui/shop_frame.h"

#include <wx/menu.h>
#include <wx/splitter.h>

#include <optional>

#include "shell/ui/command_ids.h"
#include "shopfloor/shop_doc.h"
#include "shopfloor/ui/shop_list_pane.h"
#include "shopfloor/ui/shop_tabs_pane.h"
#include "shopfloor/ui/shop_window_services.h"

namespace {

// The document's own commands (the file commands go on to the main window).
bool IsDocumentCommand(uint32_t id) {
    switch (id) {
    case kCmdShopReceive:
    case kCmdShopSend:
    case kCmdShopCancel:
    case kCmdShopCancelAll:
    case kCmdShopRemoteStart:
    case kCmdShopTerminal:
    case kCmdShopTimeouts: return true;
    default: return false;
    }
}

bool IsFileCommand(uint32_t id) {
    return id == kCmdFileClose || id == kCmdFileSave || id == kCmdFileSaveAs || id == kCmdFileSaveAll;
}

}  // namespace

CShopSplitterWnd::CShopSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CShopDoc& model)
    : wxDocMDIChildFrame(document, view, parent, wxID_ANY, document->GetUserReadableName()), m_Model(model) {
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
    Bind(wxEVT_MENU, &CShopSplitterWnd::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &CShopSplitterWnd::OnUpdateCommand, this);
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

bool CShopSplitterWnd::DoCommand(uint32_t id) {
    if (m_List == nullptr)
        return false;
    if (TabsHaveFocus() && m_Tabs->Model().OnCommand(id))
        return true;
    if (m_List->Model().OnCommand(id))
        return true;
    if (IsDocumentCommand(id))
        return m_Model.OnCommand(id);
    return false;
}

std::optional<bool> CShopSplitterWnd::IsCommandEnabled(uint32_t id) const {
    if (m_List == nullptr)
        return std::nullopt;
    if (const std::optional<bool> enabled = m_List->Model().IsCommandEnabled(id))
        return enabled;
    if (IsDocumentCommand(id))
        return m_Model.IsCommandEnabled(id);
    // Close and save wait until every port is closed; otherwise the main window decides.
    if (IsFileCommand(id) && !m_Model.IsCommandEnabled(id))
        return false;
    return std::nullopt;
}

void CShopSplitterWnd::OnCommand(wxCommandEvent& event) {
    if (!DoCommand(FromWxId(event.GetId())))
        event.Skip();
}

void CShopSplitterWnd::OnUpdateCommand(wxUpdateUIEvent& event) {
    if (const std::optional<bool> enabled = IsCommandEnabled(FromWxId(event.GetId())))
        event.Enable(*enabled);
    else
        event.Skip();
}
