/*
 * Runs a wizard's page order, buttons and ending without any window. A button press asks the
 * active page's handlers for consent, then moves to another page through SetActivePage or ends the
 * sheet through EndSheet. Changes to the active page, the button word or the end reach the window
 * through Notify, which calls the listener synchronously, so state is updated before it is called.
 * Start comes first: until a page is active, Back, Next and Finish do nothing.
 */
#include "explorer/wizard_sheet.h"

#include <utility>

namespace {

class NullSheetRunner : public ISheetRunner {
public:
    int RunSheet(CWizardSheet&) override { return wizard::kResultCancel; }
};

}  // namespace

template <>
ISheetRunner& NullServiceOf<ISheetRunner>() {
    static NullSheetRunner runner;
    return runner;
}

CWizardSheet::CWizardSheet(std::string title) : m_Title(std::move(title)) {}

CWizardSheet::~CWizardSheet() = default;

void CWizardSheet::AddPage(CPropertyPageModel* page) {
    if (page != nullptr)
        m_Pages.push_back(page);
}

void CWizardSheet::AddOwnedPage(std::unique_ptr<CPropertyPageModel> page) {
    if (!page)
        return;
    // The raw pointer is taken before the move empties page. m_Pages holds the order of borrowed
    // and owned pages alike; m_Owned only keeps the owned ones alive.
    m_Pages.push_back(page.get());
    m_Owned.push_back(std::move(page));
}

int CWizardSheet::GetPageIndex(const CPropertyPageModel* page) const {
    // Null is never stored in m_Pages, so asking for a null page gives -1.
    for (size_t i = 0; i < m_Pages.size(); ++i)
        if (m_Pages[i] == page)
            return static_cast<int>(i);
    return -1;
}

void CWizardSheet::Start() {
    OnSheetInit();
    // OnSheetInit has already run, so the start index may name a page it added. If the start page
    // is missing or refuses, page 0 is tried; if that fails too, m_Active stays -1 and only Cancel
    // can end the sheet.
    if (!SetActivePage(m_StartPage))
        SetActivePage(0);
    Notify();
}

bool CWizardSheet::SetActivePage(int index) {
    CPropertyPageModel* page = GetPage(static_cast<size_t>(index < 0 ? m_Pages.size() : index));
    if (page == nullptr)
        return false;
    if (!page->IsInitialised()) {
        // Marked before the call, so a handler that activates the same page again does not
        // initialise it twice.
        page->MarkInitialised();
        page->OnInitDialog(*this);
    }
    if (!page->OnSetActive(*this))
        return false;
    // Set only after the page accepts. While OnInitDialog and OnSetActive run, GetActiveIndex
    // still names the previous page, also for a listener called from there.
    m_Active = index;
    Notify();
    return true;
}

void CWizardSheet::SetWizardButtons(unsigned flags) {
    m_Buttons = flags;
    Notify();
}

void CWizardSheet::SwapWizardButtons(bool withFinish) {
    // Each call toggles, so a second call puts the buttons back in their usual places.
    m_Swapped = !m_Swapped;
    SetWizardButtons(withFinish ? (wizard::kBack | wizard::kNext | wizard::kFinish)
                                : (wizard::kBack | wizard::kNext | wizard::kDisabledFinish));
}

WizardButtonState CWizardSheet::GetButtonState() const {
    WizardButtonState state;
    state.backEnabled = (m_Buttons & wizard::kBack) != 0;
    state.nextEnabled = (m_Buttons & wizard::kNext) != 0;
    // The sheet always has its Finish button; only the disabled-finish word greys it.
    state.finishEnabled = (m_Buttons & wizard::kDisabledFinish) == 0;
    state.nextFinishSwapped = m_Swapped;
    return state;
}

void CWizardSheet::PressButton(int id) {
    switch (id) {
    case wizard::kBackId: PressBack(); break;
    case wizard::kNextId: PressNext(); break;
    case wizard::kFinishId: PressFinish(); break;
    default: PressCancel(); break;
    }
}

void CWizardSheet::PressBack() {
    CPropertyPageModel* page = GetActivePage();
    if (m_Ended || page == nullptr || (m_Buttons & wizard::kBack) == 0)
        return;
    // The handler may have ended the sheet itself; checking m_Ended again keeps its result from
    // being replaced.
    if (!page->OnWizardBack(*this) || m_Ended)
        return;
    if (m_Active <= 0) {
        if (m_BackEndsSheet && page->OnKillActive(*this))
            EndSheet(wizard::kResultBack);
        return;
    }
    if (!page->OnKillActive(*this))
        return;
    const int from = m_Active;
    // Pages that refuse are skipped: from page 3, if page 2 refuses, page 1 is tried. If none
    // accepts, the page just left is activated again, since its OnKillActive has already run.
    for (int index = from - 1; index >= 0; --index)
        if (SetActivePage(index))
            return;
    SetActivePage(from);
}

void CWizardSheet::PressNext() {
    CPropertyPageModel* page = GetActivePage();
    if (m_Ended || page == nullptr || (m_Buttons & wizard::kNext) == 0)
        return;
    // On the last page OnWizardNext still runs, but the page is not left: with 3 pages and page 2
    // active, 2 + 1 >= 3 returns here.
    if (!page->OnWizardNext(*this) || m_Ended || m_Active + 1 >= static_cast<int>(m_Pages.size()))
        return;
    if (!page->OnKillActive(*this))
        return;
    const int from = m_Active;
    for (int index = from + 1; index < static_cast<int>(m_Pages.size()); ++index)
        if (SetActivePage(index))
            return;
    SetActivePage(from);
}

void CWizardSheet::PressFinish() {
    CPropertyPageModel* page = GetActivePage();
    if (m_Ended || page == nullptr || (m_Buttons & wizard::kDisabledFinish) != 0)
        return;
    // Finish does not call OnKillActive, so a page's final checks belong in OnWizardFinish.
    if (page->OnWizardFinish(*this) && !m_Ended)
        EndSheet(wizard::kResultFinish);
}

void CWizardSheet::PressCancel() {
    if (!m_Ended)
        EndSheet(wizard::kResultCancel);
}

void CWizardSheet::EndSheet(int result) {
    // A later call would replace the result; the Press methods test m_Ended before they get here.
    m_Result = result;
    m_Ended = true;
    Notify();
}

void CWizardSheet::Notify() {
    if (m_Listener)
        m_Listener();
}
