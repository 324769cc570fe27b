/*
 * Supplies the login dialog's user names, judges what was typed when OK is pressed, and provides
 * the cancelling prompt used when none is installed. OnOK tests the user name, the password and
 * the presence of security data in that order, then asks the query, and stops at the first failure
 * with a message. An accepted login is the one outcome that sets close.
 */
#include "security/login.h"

#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "security/security_items.h"
#include "security/security_query.h"

namespace {

class CancellingLoginPrompt final : public ILoginPrompt {
public:
    bool RunLoginDialog(CLoginDialogModel&) override { return false; }
};

void Tell(const char* text) { theGlobal.MessageBoxByText(text, MB_OK); }

}  // namespace

std::vector<std::string> CLoginDialogModel::GetUserNames() const {
    std::vector<std::string> names;
    if (!m_Query)
        return names;
    std::vector<SecurityPrincipal> users;
    m_Query->GetUsers(users);
    for (const auto& user : users)
        names.push_back(user.name);
    return names;
}

// Both strings are the caller's own and are changed in place.
LoginOkResult CLoginDialogModel::OnOK(std::string& user, std::string& password) {
    LoginOkResult result;
    if (user.empty()) {
        Tell("Please enter your login name!");
        result.focusControl = kLoginUserNameControl;
        return result;
    }
    if (password.empty()) {
        Tell("Please enter your password!");
        result.focusControl = kLoginPasswordControl;
        return result;
    }
    if (!m_Query) {
        Tell("Security data unavailable!");
        return result;
    }
    switch (m_Query->CheckLogin(user, password)) {
    case 0:
        WipeString(password);
        result.close = true;
        return result;
    // The typed password is kept here, so correcting the name is enough for another try.
    case 1:
        Tell("Wrong user name!");
        user.clear();
        result.clearUser = true;
        result.focusControl = kLoginUserNameControl;
        return result;
    // A result other than 0 and 1 counts as a wrong password.
    default:
        Tell("Wrong password!");
        WipeString(password);
        result.clearPassword = true;
        result.focusControl = kLoginPasswordControl;
        return result;
    }
}

template <>
ILoginPrompt& NullServiceOf<ILoginPrompt>() {
    static CancellingLoginPrompt cancelling;
    return cancelling;
}
