#pragma once
// The login dialog ("Login Information") and the prompt that runs it at start-up.
#include <wx/dialog.h>

#include "security/login.h"

class wxComboBox;
class wxTextCtrl;

class CLoginDialog : public wxDialog {
public:
    CLoginDialog(wxWindow* parent, CLoginDialogModel& model);

    wxComboBox* UserControl() const { return m_User; }
    wxTextCtrl* PasswordControl() const { return m_Password; }
    // OK with what the controls hold: the model checks it and shows its messages; the controls
    // are cleared and focused as it says. True when the login was accepted.
    bool PressOk();

private:
    CLoginDialogModel& m_Model;
    wxComboBox* m_User = nullptr;
    wxTextCtrl* m_Password = nullptr;
};

// Shows CLoginDialog modally, without a parent (it runs before the main window exists).
class CWxLoginPrompt : public ILoginPrompt {
public:
    bool RunLoginDialog(CLoginDialogModel& model) override;
};
