/*
 * Asks for a user name and password and stays open until the model accepts them or the user
 * cancels. CWxLoginPrompt runs CLoginDialog modally; its OK button calls PressOk, which hands both
 * texts to the model and then clears and focuses controls as the returned LoginOkResult says. Only
 * an accepted login ends the dialog with wxID_OK.
 */
#include "security/ui/login_dialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "foundation/ui/dialog_placement.h"
#include "foundation/ui/help_button.h"
#include "resources/dialog_labels.h"
#include "security/ui/wx_text.h"
#include "shell/shell_options.h"

namespace {
constexpr int kLoginDialogId = 240;
}  // namespace

CLoginDialog::CLoginDialog(wxWindow* parent, CLoginDialogModel& model)
    // Kept over every other window: nothing else may be used until it has an answer.
    : wxDialog(parent, kLoginDialogId, "Login Information", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP),
      m_Model(model) {
    wxArrayString users;
    for (const std::string& name : m_Model.GetUserNames())
        users.Add(ToWx(name));
    // wxCB_SORT can reorder the names, so a list index need not match the model's; PressOk reads
    // the chosen text instead.
    m_User = new wxComboBox(this, kLoginUserNameControl, wxEmptyString, wxDefaultPosition, wxDefaultSize, users,
                            wxCB_READONLY | wxCB_SORT);
    if (!users.IsEmpty())
        m_User->SetSelection(0);
    m_Password =
        new wxTextCtrl(this, kLoginPasswordControl, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);

    auto* fields = new wxFlexGridSizer(2, wxSize(8, 8));
    fields->AddGrowableCol(1);
    fields->Add(new wxStaticText(this, dialog_label::kLoginUserName, "&User name:"), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(m_User, 1, wxEXPAND);
    fields->Add(new wxStaticText(this, dialog_label::kLoginPassword, "&Password:"), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(m_Password, 1, wxEXPAND);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(fields, 1, wxEXPAND | wxALL, 12);
    top->Add(CreateOkCancelHelpButtons(this, HelpDocumentPath()), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(top);
    SetMinSize(wxSize(FromDIP(320), -1));
    Fit();
    // Placed by its final size (a window manager otherwise centres the size it had before Fit),
    // over the main window once that shows, as every dialog is.
    PlaceDialogOverOwner(*this);
    // This handler takes the place of wxDialog's own OK handling and does not skip the event, so a
    // refused login leaves the dialog open.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (PressOk())
                EndModal(wxID_OK);
        },
        wxID_OK);
    m_Password->SetFocus();
}

bool CLoginDialog::PressOk() {
    std::string user = ToUtf8(m_User->GetValue());
    std::string password = ToUtf8(m_Password->GetValue());
    const LoginOkResult result = m_Model.OnOK(user, password);
    std::fill(password.begin(), password.end(), '\0');
    // ChangeValue, unlike SetValue, sends no text event.
    if (result.close || result.clearPassword)
        m_Password->ChangeValue(wxEmptyString);
    if (result.close)
        return true;
    if (result.clearUser)
        m_User->SetSelection(wxNOT_FOUND);
    // An id that matches no control gives null and leaves the focus where it is.
    if (wxWindow* focus = FindWindow(result.focusControl))
        focus->SetFocus();
    return false;
}

bool CWxLoginPrompt::RunLoginDialog(CLoginDialogModel& model) {
    CLoginDialog dialog(nullptr, model);
    // Cancel and closing the window return another code, so both count as no login.
    return dialog.ShowModal() == wxID_OK;
}
