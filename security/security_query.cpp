/*
 * Runs the login and answers who is logged in and whether checks apply, using the query and flags
 * that theGlobal holds.
 */
#include "security/security_query.h"

#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "security/login.h"

namespace {

constexpr uint32_t kAdministratorStringId = 398;

}  // namespace

bool CSecurityQuery::ShowLoginDialog() {
    // The dialog checks against the login state held by the settings object.
    CLoginDialogModel model(theGlobal.GetSecurityQuery());
    return CurrentLoginPrompt().RunLoginDialog(model);
}

int CSecurityQuery::CheckLogin(const std::string& login, const std::string& password) {
    const CSecurityUser* user = nullptr;
    const int result = m_Data.CheckLogin(login, password, &user);
    if (result == 0) {
        // The user pointer refers to an item owned by the data set, so both members change
        // together; a refused login leaves the earlier user in place.
        m_UserData = m_Data.GetDataSet();
        m_User.store(user);
    }
    return result;
}

bool EverythingAllowed() {
    // Pending flags of 8 are non-zero and lack the allow-all bit 4, so they answer false.
    const int flags = theGlobal.GetSecurityFlags();
    return flags == 0 || (flags & kSecurityAllowAll) != 0;
}

std::string GetCurrentUserDisplayName() {
    const std::shared_ptr<CSecurityQuery> query = theGlobal.GetSecurityQuery();
    if (const CSecurityUser* user = query ? query->GetLoggedInUser() : nullptr)
        return user->GetName();
    return LoadResourceString(kAdministratorStringId);
}
