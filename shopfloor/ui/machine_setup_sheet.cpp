#include "shopfloor/ui/machine_setup_sheet.h"

#include <utility>

#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "foundation/ui/language_dialogs.h"
#include "resources/window_strings.h"
#include "security/ui/wx_text.h"
#include "shopfloor/machine.h"
#include "shopfloor/ui/setup_page_windows.h"

namespace {

enum SheetPage : int { kRs232 = 0, kDirectories, kStrings, kConstants, kName, kStartup, kChars };

constexpr uint32_t kStrProperties = 110;
constexpr int kTabPadding = 48;    // a tab's frame and spacing around its title
constexpr int kTabRowMargin = 48;  // the tab row's ends

}  // namespace

CMachineSetupSheet::CMachineSetupSheet(wxWindow* parent, const CMachine& machine) {
    m_Pages.Fill(machine);
    // Selector pages start on their first entry.
    m_Pages.strings.Show();
    m_Pages.constants.Show();
    Create(parent, wxID_ANY,
           ToWx(FormatResourceString(window_string::kMachineSheetTitle,
                                     {LoadResourceString(kStrProperties), DisplayName(machine.GetName())})));
    CreateButtons(wxOK | wxCANCEL);
    // The sheet has no dialog id of its own: its buttons take their texts from the string table.
    for (const auto& [id, text] :
         {std::pair{wxID_OK, window_string::kSheetOk}, {wxID_CANCEL, window_string::kSheetCancel}})
        if (wxWindow* button = FindWindow(id))
            button->SetLabel(ToWx(LoadResourceString(text)));
    wxBookCtrlBase* book = GetBookCtrl();
    const char* titles[] = {"RS-232", "Directories", "Strings", "Constants", "Name", "Startup", "Characters"};
    m_PageWindows = {new CDNCRS232Page(book, m_Pages.rs232),     new CDNCDirectoryPage(book, m_Pages.directories),
                     new CDNCStringsPage(book, m_Pages.strings), new CDNCConstantsPage(book, m_Pages.constants),
                     new CDNCNamePage(book, m_Pages.name),       new CDNCStartupPage(book, m_Pages.startup),
                     new CDNCCharsPage(book, m_Pages.chars)};
    // The pages' dialog ids, by which the language catalogue names their tabs and labels.
    constexpr int kPageDialogIds[] = {139, 157, 141, 142, 143, 152, 188};
    for (size_t i = 0; i < m_PageWindows.size(); ++i) {
        m_PageWindows[i]->SetId(kPageDialogIds[i]);
        book->AddPage(m_PageWindows[i], titles[i], i == 0);
    }
    ApplyLanguageTexts(*this);
    book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, &CMachineSetupSheet::OnPageChanging, this);
    Bind(wxEVT_BUTTON, &CMachineSetupSheet::OnOk, this, wxID_OK);
    // Wide enough for every tab, so none hides behind scroll arrows.
    int tabsWidth = kTabRowMargin;
    for (size_t i = 0; i < book->GetPageCount(); ++i)
        tabsWidth += book->GetTextExtent(book->GetPageText(i)).x + kTabPadding;
    book->SetMinSize(wxSize(tabsWidth, -1));
    LayoutDialog();
    TransferDataToWindow();
}

wxWindow* CMachineSetupSheet::Control(int page, int id) const {
    return page >= 0 && static_cast<size_t>(page) < m_PageWindows.size() ? m_PageWindows[page]->FindWindow(id)
                                                                         : nullptr;
}

bool CMachineSetupSheet::TransferDataToWindow() {
    for (CDNCSetupPage* page : m_PageWindows)
        page->ShowValues();
    return true;
}

bool CMachineSetupSheet::TransferDataFromWindow() {
    // OK leaves the Constants page as another page would: its value must be a number.
    if (!Validate() || !m_PageWindows[kConstants]->Leave())
        return false;
    for (CDNCSetupPage* page : m_PageWindows)
        page->ReadValues();
    return true;
}

void CMachineSetupSheet::OnPageChanging(wxBookCtrlEvent& event) {
    const int leaving = event.GetOldSelection();
    if (leaving >= 0 && static_cast<size_t>(leaving) < m_PageWindows.size() && !m_PageWindows[leaving]->Leave()) {
        event.Veto();
        return;
    }
    event.Skip();
}

void CMachineSetupSheet::OnOk(wxCommandEvent& event) {
    if (!TransferDataFromWindow())
        return;
    m_PageWindows[kDirectories]->Leave();  // the folders are offered for creation once more
    event.Skip();
}

bool ShowMachineSetupSheet(wxWindow* parent, CMachine& machine) {
    CMachineSetupSheet sheet(parent, machine);
    if (sheet.ShowModal() != wxID_OK)
        return false;
    sheet.Pages().Apply(machine);
    return true;
}
