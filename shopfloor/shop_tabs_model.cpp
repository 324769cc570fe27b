/*
 * Keeps one text screen per page and machine and tracks which one each page shows. The document
 * drives it through the view callbacks: records in OnShopUpdate write text or add and remove
 * screens, and a selection moves both pages together. Typing runs the other way, through the
 * screen to the document. The host hears of changes after the state is set, except for a removal,
 * which it hears of while the screen still exists.
 */
#include "shopfloor/shop_tabs_model.h"

#include "shopfloor/shop_list_model.h"

CShopTabsModel::CShopTabsModel(CShopDoc& document, IShopTabsHost& host) : m_Document(document), m_Host(host) {
    m_Document.AddView(this);
    m_Pages[kTerminalPage].visible = true;
    // The handlers capture this, so the model has to stay at one address for as long as the
    // command table lives.
    const auto forward = [this](uint32_t id) { return [this, id] { m_Document.ForwardCommandToViews(this, id); }; };
    // The list's own test: a machine is selected and no port of the document is open.
    const CCommandTable::Test canEdit = [this] {
        return m_Document.GetCurrentMachine() != nullptr && m_Document.AreAllMachinesIdle();
    };
    m_Commands.Add(kCmdShopNewMachine, forward(kCmdShopNewMachine));
    m_Commands.Add(kCmdShopDelete, forward(kCmdShopDelete), canEdit);
    m_Commands.Add(kCmdShopProperties, forward(kCmdShopProperties), canEdit);
}

// Uses the document, which therefore has to outlive the model.
CShopTabsModel::~CShopTabsModel() { m_Document.RemoveView(this); }

// Screens are made before EndViewUpdate lets records through, because Write drops text for a
// machine without a screen. No machine is shown until one is selected or added.
void CShopTabsModel::InitialUpdate() {
    for (int page = 0; page < kPageCount; ++page)
        for (size_t i = 0; i < m_Document.GetMachineCount(); ++i)
            AddScreen(page, m_Document.GetMachine(i));
    m_Document.EndViewUpdate();
}

void CShopTabsModel::SetCurrentPage(int page) {
    if (page < 0 || page >= kPageCount || page == m_CurrentPage)
        return;
    // During the first ShownChanged neither page is visible and GetCurrentPage still gives the old
    // page.
    m_Pages[m_CurrentPage].visible = false;
    m_Host.ShownChanged(m_CurrentPage);
    m_CurrentPage = page;
    m_Pages[page].visible = true;
    m_Host.ShownChanged(page);
}

bool CShopTabsModel::IsPageVisible(int page) const { return page >= 0 && page < kPageCount && m_Pages[page].visible; }

CMachine* CShopTabsModel::ShownMachine(int page) const {
    return page >= 0 && page < kPageCount ? m_Pages[page].shown : nullptr;
}

CTerminalScreen* CShopTabsModel::Screen(int page, CMachine* machine) const {
    if (page < 0 || page >= kPageCount)
        return nullptr;
    // find, unlike operator[], leaves no empty entry behind. A null machine gives null, as
    // AddScreen refuses it.
    const auto it = m_Pages[page].screens.find(machine);
    return it == m_Pages[page].screens.end() ? nullptr : it->second.get();
}

size_t CShopTabsModel::ScreenCount(int page) const {
    return page >= 0 && page < kPageCount ? m_Pages[page].screens.size() : 0;
}

void CShopTabsModel::AddScreen(int page, CMachine* machine) {
    if (machine == nullptr || Screen(page, machine) != nullptr)
        return;
    m_Pages[page].screens[machine] = std::make_unique<CTerminalScreen>();
    m_Host.ScreenAdded(page, machine);
}

void CShopTabsModel::RemoveScreen(int page, CMachine* machine) {
    PageState& state = m_Pages[page];
    const auto it = state.screens.find(machine);
    if (it == state.screens.end())
        return;
    const bool wasShown = state.shown == machine;
    // Cleared before the host is called, so ShownMachine no longer names a machine whose screen is
    // going.
    if (wasShown)
        state.shown = nullptr;
    m_Host.ScreenRemoved(page, machine);
    state.screens.erase(it);
    if (wasShown)
        m_Host.ShownChanged(page);
}

void CShopTabsModel::SelectMachine(int page, CMachine* machine) {
    PageState& state = m_Pages[page];
    // A null machine or one without a screen leaves the page as it is.
    if (Screen(page, machine) == nullptr || state.shown == machine)
        return;
    state.shown = machine;
    m_Host.ShownChanged(page);
}

void CShopTabsModel::Write(int page, CMachine* machine, const std::string& text) {
    CTerminalScreen* screen = Screen(page, machine);
    if (screen == nullptr || text.empty())
        return;
    screen->Write(text);
    m_Host.ScreenWritten(page, machine);
}

void CShopTabsModel::Type(int page, CMachine* machine, char character, int repeat) {
    CTerminalScreen* screen = Screen(page, machine);
    if (screen == nullptr)
        return;
    // The screen echoes first, then calls the lambda once with the whole text if the port is open:
    // '\r' with repeat 2 sends "\r\n\r\n".
    screen->Type(character, repeat, m_Document.IsCurrentMachineOpen(),
                 [this](const std::string& text) { m_Document.SendTerminalText(text); });
    m_Host.ScreenWritten(page, machine);
}

void CShopTabsModel::OnShopUpdate(CFileOperation* record) {
    if (record == nullptr)
        return;
    CMachine* machine = record->m_Machine;
    switch (record->m_Kind) {
    case kOperationReadData:
    case kOperationWriteData: Write(kTerminalPage, machine, record->m_Text); break;
    case kOperationLogLine: Write(kStatusPage, machine, record->m_Text); break;
    case kOperationMachineAdded:
        for (int page = 0; page < kPageCount; ++page) {
            // The screen has to exist first, or SelectMachine would ignore the machine.
            AddScreen(page, machine);
            SelectMachine(page, machine);
        }
        break;
    case kOperationMachineDeleted:
        for (int page = 0; page < kPageCount; ++page)
            RemoveScreen(page, machine);
        break;
    default: break;
    }
}

void CShopTabsModel::OnShopMachineSelected(CMachine* machine) {
    for (int page = 0; page < kPageCount; ++page)
        SelectMachine(page, machine);
}
