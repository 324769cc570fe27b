// The login state: the logged-in user and the accessor of the security data. The settings
// object holds one (theGlobal.GetSecurityQuery()) while security is active.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "security/security_data.h"

class CSecurityQuery {
public:
    // Runs the login dialog through the installed ILoginPrompt; true when it closed with OK,
    // which happens only after an accepted login.
    bool ShowLoginDialog();
    // CSecurityData::CheckLogin; on 0 the matching user becomes the logged-in user.
    int CheckLogin(const std::string& login, const std::string& password);
    bool HasNoUsers() { return m_Data.HasNoUsers(); }
    std::string GetNameBySid(const CSecuritySID& sid) { return m_Data.GetNameBySid(sid); }
    void GetUsers(std::vector<SecurityPrincipal>& out) { m_Data.GetUsers(out); }
    void GetGroups(std::vector<SecurityPrincipal>& out) { m_Data.GetGroups(out); }
    CSecurityData& GetData() { return m_Data; }

    // The logged-in user (null until a login is accepted). Safe from any thread while the
    // caller holds this query.
    const CSecurityUser* GetLoggedInUser() const { return m_User.load(); }

private:
    CSecurityData m_Data;
    std::shared_ptr<const SecurityDataSet> m_UserData;  // keeps the logged-in user alive
    std::atomic<const CSecurityUser*> m_User{nullptr};
};

// The security flags while a login is required and none has succeeded yet (during the login,
// after a cancelled one, after a security data file that cannot be used): nothing is allowed.
inline constexpr int kSecurityLoginPending = 0x8;

// True while no security check applies: security is off, or its data allows everything.
bool EverythingAllowed();

// The name the status bar and the protocols' user-name query show: the logged-in user's login
// name, else the text of string 398 ("Administrator").
std::string GetCurrentUserDisplayName();
