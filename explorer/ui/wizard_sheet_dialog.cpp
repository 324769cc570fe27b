#include "explorer/ui/wizard_sheet_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/control.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "explorer/ui/node_page_windows.h"
#include "explorer/ui/wx_text.h"
#include "foundation/resource_strings.h"
#include "foundation/ui/dialog_placement.h"
#include "foundation/ui/language_dialogs.h"
#include "resources/window_strings.h"

using explorer_ui::ToWx;

namespace {

std::map<std::string, PageWindowMaker>& PageWindowMakers() {
    static std::map<std::string, PageWindowMaker> makers = BuiltinPageWindowMakers();
    return makers;
}

// The first control under window that takes keys, in the order the controls were made (their
// tab order); null when there is none.
wxWindow* FirstKeyboardControl(wxWindow& window) {
    for (wxWindow* child : window.GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled())
            continue;
        if (dynamic_cast<wxControl*>(child) != nullptr && child->AcceptsFocusFromKeyboard())
            return child;
        if (wxWindow* inner = FirstKeyboardControl(*child))
            return inner;
    }
    return nullptr;
}

}  // namespace

void RegisterPageWindow(const std::string& kind, PageWindowMaker maker) { PageWindowMakers()[kind] = std::move(maker); }

CWizardSheetDialog::CWizardSheetDialog(wxWindow* parent, CWizardSheet& sheet)
    : wxDialog(parent, wxID_ANY, ToWx(sheet.GetTitle()), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_Sheet(sheet) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_Book = new wxSimplebook(this, wxID_ANY);
    column->Add(m_Book, 1, wxEXPAND | wxALL, 8);
    column->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    // The sheet has no dialog id of its own: its buttons take their texts from the string table.
    m_Back = new wxButton(this, wizard::kBackId, ToWx(LoadResourceString(window_string::kBack)));
    m_Next = new wxButton(this, wizard::kNextId, ToWx(LoadResourceString(window_string::kNext)));
    m_Finish = new wxButton(this, wizard::kFinishId, ToWx(LoadResourceString(window_string::kFinish)));
    m_Cancel = new wxButton(this, wxID_CANCEL, ToWx(LoadResourceString(window_string::kCancel)));
    m_ButtonRow = new wxBoxSizer(wxHORIZONTAL);
    m_ButtonRow->AddStretchSpacer();
    for (wxButton* button : {m_Back, m_Next, m_Finish, m_Cancel})
        m_ButtonRow->Add(button, 0, wxLEFT, 6);
    column->Add(m_ButtonRow, 0, wxEXPAND | wxALL, 8);
    SetSizer(column);
    Bind(wxEVT_BUTTON, &CWizardSheetDialog::OnButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &CWizardSheetDialog::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CWizardSheetDialog::OnCharHook, this);
    m_Sheet.Start();
    Sync();
    SetMinSize(FromDIP(wxSize(520, 340)));
    Fit();
    PlaceDialogOverOwner(*this);
}

wxButton* CWizardSheetDialog::GetButton(int id) const {
    switch (id) {
    case wizard::kBackId: return m_Back;
    case wizard::kNextId: return m_Next;
    case wizard::kFinishId: return m_Finish;
    case wxID_CANCEL: return m_Cancel;
    default: return nullptr;
    }
}

wxWindow* CWizardSheetDialog::GetPageWindow(size_t index) const {
    const auto it = m_Windows.find(index);
    return it != m_Windows.end() ? it->second : nullptr;
}

void CWizardSheetDialog::Press(int id) {
    if (const auto it = m_Windows.find(static_cast<size_t>(std::max(m_Sheet.GetActiveIndex(), 0)));
        it != m_Windows.end())
        if (auto* page = dynamic_cast<CPageWindow*>(it->second))
            page->ReadValues();
    if (id == wxID_CANCEL)
        m_Sheet.PressCancel();
    else
        m_Sheet.PressButton(id);
    Sync();
}

wxButton* CWizardSheetDialog::GetDefaultButton() const {
    // The button in Next's place while it is offered, else the one in Finish's place.
    wxButton* nextPlace = m_Swapped ? m_Finish : m_Next;
    wxButton* finishPlace = m_Swapped ? m_Next : m_Finish;
    if (nextPlace->IsEnabled())
        return nextPlace;
    return finishPlace->IsEnabled() ? finishPlace : nullptr;
}

void CWizardSheetDialog::Sync() {
    // Every page of the sheet has its window from the start, so the sheet opens sized for the
    // largest and keeps that size and place: a window made only as its page was first shown would
    // stretch the sheet under the user. A page shows its values once the sheet has shown it.
    bool added = false;
    for (size_t i = 0; i < m_Sheet.GetPageCount(); ++i) {
        if (m_Windows.count(i) != 0)
            continue;
        CPropertyPageModel* page = m_Sheet.GetPage(i);
        wxWindow* window = nullptr;
        if (const auto maker = PageWindowMakers().find(page->GetPageKind()); maker != PageWindowMakers().end())
            window = maker->second(m_Book, *page);
        if (window == nullptr)
            window = new wxPanel(m_Book);  // a page that made no window still takes its place
        m_BookPages[i] = m_Book->GetPageCount();
        m_Book->AddPage(window, ToWx(page->GetCaption()));
        // Made after the sheet showed: the page takes the language catalogue's texts now.
        ApplyLanguageTexts(*window);
        m_Windows[i] = window;
        added = true;
    }
    bool pageShown = false;
    if (const int active = m_Sheet.GetActiveIndex(); active >= 0) {
        const auto it = m_BookPages.find(static_cast<size_t>(active));
        if (it != m_BookPages.end() && m_Book->GetSelection() != static_cast<int>(it->second)) {
            m_Book->ChangeSelection(it->second);
            pageShown = true;
        }
        if (auto* values = dynamic_cast<CPageWindow*>(m_Windows[static_cast<size_t>(active)]))
            values->ShowValues();
    }
    if (added || pageShown)
        GrowToFitPages();
    const WizardButtonState state = m_Sheet.GetButtonState();
    // Swapped: the buttons exchange captions and places, so each place keeps its caption while the
    // id behind it changes.
    if (state.nextFinishSwapped != m_Swapped) {
        m_Swapped = state.nextFinishSwapped;
        const wxString next = m_Next->GetLabel();
        m_Next->SetLabel(m_Finish->GetLabel());
        m_Finish->SetLabel(next);
        m_ButtonRow->Detach(m_Next);
        m_ButtonRow->Detach(m_Finish);
        const size_t place = 2;  // after the spacer and Back
        m_ButtonRow->Insert(place, m_Swapped ? m_Finish : m_Next, 0, wxLEFT, 6);
        m_ButtonRow->Insert(place + 1, m_Swapped ? m_Next : m_Finish, 0, wxLEFT, 6);
        Layout();
    }
    m_Back->Enable(state.backEnabled);
    m_Next->Enable(state.nextEnabled);
    m_Finish->Enable(state.finishEnabled);
    if (wxButton* button = GetDefaultButton(); button != nullptr && GetDefaultItem() != button)
        button->SetDefault();
    // A page shown takes the keys at its first control. A button clicked with the mouse keeps the
    // focus, and one disabled with it (Next on the last page, Back on the first) would leave the
    // sheet deaf to every key but Enter.
    wxWindow* focus = FindFocus();
    if (pageShown || (focus != nullptr && !focus->IsEnabled() && IsDescendant(focus)))
        FocusActivePage();
    if (m_Sheet.IsEnded() && IsModal())
        EndModal(m_Sheet.GetResult());
}

void CWizardSheetDialog::FocusActivePage() {
    const int active = m_Sheet.GetActiveIndex();
    const auto it = active >= 0 ? m_Windows.find(static_cast<size_t>(active)) : m_Windows.end();
    wxWindow* control = it != m_Windows.end() ? FirstKeyboardControl(*it->second) : nullptr;
    if (control == nullptr)
        control = GetDefaultButton() != nullptr ? GetDefaultButton() : m_Cancel;
    control->SetFocus();
    // What is typed replaces the box's text, as after a Tab into it.
    if (auto* text = dynamic_cast<wxTextCtrl*>(control); text != nullptr && !text->IsMultiLine())
        text->SelectAll();
}

void CWizardSheetDialog::GrowToFitPages() {
    // A page that its values made larger than the sheet, or one added while the sheet runs, widens
    // the sheet instead of being cut off. The sheet never shrinks, so its buttons stay where they
    // were.
    m_Book->InvalidateBestSize();
    const wxSize fitting = GetSizer()->ComputeFittingWindowSize(this);
    const wxSize now = GetSize();
    const wxSize wanted(std::max(now.x, fitting.x), std::max(now.y, fitting.y));
    if (wanted != now) {
        SetSize(wanted);
        SetMinSize(wanted);
    }
    Layout();
}

void CWizardSheetDialog::OnButton(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == wizard::kBackId || id == wizard::kNextId || id == wizard::kFinishId || id == wxID_CANCEL)
        Press(id);
    else
        event.Skip();
}

void CWizardSheetDialog::OnClose(wxCloseEvent&) { Press(wxID_CANCEL); }

void CWizardSheetDialog::OnCharHook(wxKeyEvent& event) {
    // Escape cancels wherever the focus is, a page's own control included; it does nothing while
    // Cancel is disabled.
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
        if (m_Cancel->IsEnabled())
            Press(wxID_CANCEL);
        return;
    }
    // Enter presses the default button wherever the focus is, as in any dialog: a list on a page
    // would otherwise take it for its row (the library list adds its row on activation). A
    // multi-line text keeps Enter for its lines, a focused button is pressed itself.
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.GetModifiers() != wxMOD_NONE) {
        event.Skip();
        return;
    }
    const wxWindow* focus = FindFocus();
    const auto* text = dynamic_cast<const wxTextCtrl*>(focus);
    if (dynamic_cast<const wxAnyButton*>(focus) != nullptr ||
        (text != nullptr && (text->IsMultiLine() || text->HasFlag(wxTE_PROCESS_ENTER)))) {
        event.Skip();
        return;
    }
    if (wxButton* button = GetDefaultButton())
        Press(button->GetId());
}

int CWxSheetRunner::RunSheet(CWizardSheet& sheet) {
    wxWindow* parent = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    CWizardSheetDialog dialog(parent, sheet);
    const int shown = dialog.ShowModal();
    if (sheet.IsEnded())
        return sheet.GetResult();
    return shown == wizard::kResultFinish || shown == wizard::kResultBack ? shown : wizard::kResultCancel;
}
