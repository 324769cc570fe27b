/*
 * Builds the shop-floor child window, a list pane beside a tabs pane over one model, and decides
 * which targets see a menu command and in what order. The file gate comes first, then the
 * Properties alias, then the tabs if focused, the list and the document. The alias keeps its own
 * copy of the steps behind it and answers one id by asking them about another.
 */
#include "shopfloor/ui/shop_frame.h"

#include "shopfloor/shop_doc.h"
#include "shopfloor/shop_list_model.h"
#include "shopfloor/ui/shop_list_view.h"
#include "shopfloor/ui/shop_tabs_view.h"
#include "shopfloor/ui/shop_window_services.h"

namespace {

wxMenuBar* CreateShopMenuBar() {
    const ShopWindowServices& services = GetShopWindowServices();
    return services.createMenuBar ? services.createMenuBar(kShopMenuResource) : nullptr;
}

}  // namespace

// The list takes three quarters of the width until the user moves the sash.
CShopSplitterWnd::CShopSplitterWnd(wxDocument* document, wxView* view, wxMDIParentFrame* parent, CShopDoc& model)
    : CSplitDocFrame(document, view, parent, CreateShopMenuBar(), 0.75), m_Model(model), m_FileGate(model) {
    m_List = new CShopLView(GetSplitter(), model);
    m_Tabs = new CShopMTView(GetSplitter(), model);
    SplitPanes(m_List, m_Tabs);
}

void CShopSplitterWnd::InitialUpdate() {
    // Both pane pointers are set together and cleared together, so testing the list covers the
    // tabs too.
    if (m_List == nullptr)
        return;
    m_List->InitialUpdate();
    m_Tabs->InitialUpdate();
    m_List->SetFocus();
}

// Once the pointers are null, InitialUpdate does nothing and AppendCommandSteps adds only the file
// gate.
void CShopSplitterWnd::OnPanesDestroyed() {
    m_List = nullptr;
    m_Tabs = nullptr;
}

bool CShopSplitterWnd::TabsHaveFocus() const {
    // The focus usually sits on a terminal deep inside the tabs, so the search climbs through the
    // parents.
    for (const wxWindow* window = wxWindow::FindFocus(); window != nullptr; window = window->GetParent())
        if (window == m_Tabs)
            return true;
    return false;
}

void CShopSplitterWnd::AppendCommandSteps(std::vector<ICommandTarget*>& steps) {
    steps.push_back(&m_FileGate);
    if (m_List == nullptr)
        return;
    std::vector<ICommandTarget*> own;
    if (TabsHaveFocus())
        own.push_back(&m_Tabs->Model().GetCommands());
    own.push_back(&m_List->Model().GetCommands());
    own.push_back(&m_Model.GetCommands());
    // The alias gets only the steps after it; with itself among them its lookup could come back to
    // itself.
    m_PropertiesAlias.SetSteps(own);
    steps.push_back(&m_PropertiesAlias);
    steps.insert(steps.end(), own.begin(), own.end());
}

namespace {

constexpr uint32_t kCmdCellProperties = 32956;

}  // namespace

std::optional<CommandState> CShopSplitterWnd::PropertiesAlias::QueryCommandState(uint32_t id) const {
    if (id != kCmdCellProperties)
        return std::nullopt;
    // The button is enabled only if some later step handles Properties and reports it enabled.
    const RoutedCommandState routed = command_route::Query(m_Steps, kCmdShopProperties);
    return CommandState{routed.state.enabled && routed.handled, false};
}

bool CShopSplitterWnd::PropertiesAlias::HandlesCommand(uint32_t id) const {
    return id == kCmdCellProperties && command_route::Query(m_Steps, kCmdShopProperties).handled;
}

bool CShopSplitterWnd::PropertiesAlias::OnCommand(uint32_t id) {
    return id == kCmdCellProperties && command_route::Dispatch(m_Steps, kCmdShopProperties);
}

std::optional<CommandState> CShopSplitterWnd::FileCommandGate::QueryCommandState(uint32_t id) const {
    const bool fileCommand = id == kCmdFileClose || id == kCmdFileSave || id == kCmdFileSaveAs || id == kCmdFileSaveAll;
    if (fileCommand && !m_Model.IsFileCommandEnabled(id))
        return CommandState{false, false};
    // No answer here leaves the state to the later steps.
    return std::nullopt;
}
