/*
 * Keeps one terminal window per machine on each tab page and shows the one the model names. The
 * model drives the windows through the host calls: a new screen gets a hidden terminal, a change
 * of the shown machine switches visibility, written output is flushed, and a removed screen takes
 * its terminal with it. Typed characters travel the other way, through a callback into the model.
 * A terminal refers to its screen, so it must not outlive it.
 */
#include "shopfloor/ui/shop_tabs_view.h"

#include "foundation/resource_strings.h"
#include "security/ui/wx_text.h"
#include "shopfloor/ui/terminal.h"

namespace {
constexpr uint32_t kStrTerminal = 216;
constexpr uint32_t kStrStatus = 214;
constexpr int kInset = 2;
}  // namespace

CShopMTView::CShopMTView(wxWindow* parent, CShopDoc& document)
    : wxNotebook(parent, wxID_ANY), m_Model(document, *this) {
    // Indexed by page number: page 0 is Terminal and starts selected, page 1 is Status.
    const uint32_t titles[] = {kStrTerminal, kStrStatus};
    for (int page = 0; page < CShopTabsModel::kPageCount; ++page) {
        auto* panel = new wxPanel(this);
        m_Pages[static_cast<size_t>(page)] = panel;
        AddPage(panel, ToWx(LoadResourceString(titles[page])), page == 0);
        panel->Bind(wxEVT_SIZE, [this, page](wxSizeEvent& event) {
            OnPageSize(page);
            event.Skip();
        });
    }
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CShopMTView::OnPageChanged, this);
}

CShopMTView::~CShopMTView() {
    // The terminals show the model's screens: they go first (a focused one handles its focus loss
    // while it goes).
    for (auto& terminals : m_Terminals) {
        for (const auto& [machine, terminal] : terminals)
            terminal->Destroy();
        // With the maps empty, a later lookup or removal finds nothing instead of a destroyed
        // window.
        terminals.clear();
    }
}

CTerminal* CShopMTView::Terminal(int page, CMachine* machine) const {
    const auto& terminals = m_Terminals[static_cast<size_t>(page)];
    const auto it = terminals.find(machine);
    return it == terminals.end() ? nullptr : it->second;
}

// Null also when the machine has a terminal that is currently hidden.
CTerminal* CShopMTView::ShownTerminal(int page) const {
    CTerminal* terminal = Terminal(page, m_Model.ShownMachine(page));
    return terminal != nullptr && terminal->IsShown() ? terminal : nullptr;
}

void CShopMTView::OnPageSize(int page) {
    const wxSize size = m_Pages[static_cast<size_t>(page)]->GetClientSize();
    // A 300 by 200 page gives a 296 by 196 terminal at (2, 2); a page 3 wide gives width 0, not
    // -1.
    const wxRect area(kInset, kInset, std::max(0, size.x - 2 * kInset), std::max(0, size.y - 2 * kInset));
    for (const auto& [machine, terminal] : m_Terminals[static_cast<size_t>(page)])
        terminal->SetSize(area);
}

void CShopMTView::ScreenAdded(int page, CMachine* machine) {
    CTerminalScreen* screen = m_Model.Screen(page, machine);
    auto* terminal =
        new CTerminal(m_Pages[static_cast<size_t>(page)], *screen,
                      [this, page, machine](char c, int repeat) { m_Model.Type(page, machine, c, repeat); });
    terminal->Hide();
    m_Terminals[static_cast<size_t>(page)][machine] = terminal;
    // The page may already have its final size and send no further size event, so the new terminal
    // is fitted now.
    OnPageSize(page);
}

void CShopMTView::ScreenRemoved(int page, CMachine* machine) {
    auto& terminals = m_Terminals[static_cast<size_t>(page)];
    const auto it = terminals.find(machine);
    if (it == terminals.end())
        return;
    it->second->Destroy();
    terminals.erase(it);
}

// On a page that isn't visible every terminal is hidden, even the shown machine's.
void CShopMTView::ShownChanged(int page) {
    CMachine* shown = m_Model.ShownMachine(page);
    const bool visible = m_Model.IsPageVisible(page);
    for (const auto& [machine, terminal] : m_Terminals[static_cast<size_t>(page)])
        terminal->Show(visible && machine == shown);
}

void CShopMTView::ScreenWritten(int page, CMachine* machine) {
    // A hidden terminal leaves its output pending in the screen; its idle handler flushes it once
    // it is on screen.
    if (CTerminal* terminal = Terminal(page, machine); terminal != nullptr && terminal->IsShown())
        terminal->FlushPending();
}

void CShopMTView::OnPageChanged(wxBookCtrlEvent& event) {
    // Book events propagate up from child windows, so one from another control must not change the
    // page.
    if (event.GetEventObject() == this)
        m_Model.SetCurrentPage(event.GetSelection());
    event.Skip();
}
