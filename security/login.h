// The login dialog's behaviour and the prompt that shows it.
//
// The dialog itself belongs to the GUI: it implements ILoginPrompt, fills its sorted user
// combo box from CLoginDialogModel::GetUserNames and calls CLoginDialogModel::OnOK when OK is
// pressed, closing with OK only when the model says so. Tests install a scripted prompt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/installed_service.h"

class CSecurityQuery;

// Control ids of the login dialog (resource 240 "Login Information").
inline constexpr int kLoginUserNameControl = 1017;
inline constexpr int kLoginPasswordControl = 1037;

// What OK asks of the dialog.
struct LoginOkResult {
    bool close = false;          // end the dialog with OK (an accepted login)
    int focusControl = 0;        // control to focus when the dialog stays open
    bool clearUser = false;      // the user text was cleared
    bool clearPassword = false;  // the password text was cleared (and wiped)
};

class CLoginDialogModel {
public:
    explicit CLoginDialogModel(std::shared_ptr<CSecurityQuery> query) : m_Query(std::move(query)) {}

    // Login names of all users in list order (the combo box sorts them).
    std::vector<std::string> GetUserNames() const;

    // OK pressed with these control values: checks them in the dialog's order, shows the
    // messages, and clears what the dialog must show cleared. The password text is wiped when
    // the login is accepted or the password is cleared.
    LoginOkResult OnOK(std::string& user, std::string& password);

private:
    std::shared_ptr<CSecurityQuery> m_Query;  // null: "Security data unavailable!"
};

// Runs the login dialog modally; true when it closed with OK.
class ILoginPrompt {
public:
    virtual ~ILoginPrompt() = default;
    virtual bool RunLoginDialog(CLoginDialogModel& model) = 0;
};

template <>
ILoginPrompt& NullServiceOf<ILoginPrompt>();

// The installed prompt. With none installed the login counts as cancelled, so start-up never
// goes on without a login when one is required.
inline ILoginPrompt& CurrentLoginPrompt() { return InstalledService<ILoginPrompt>::Get(); }

// Installs a prompt for the life of this object, restoring the previous one after.
using ScopedLoginPrompt = InstalledService<ILoginPrompt>::Scope;
