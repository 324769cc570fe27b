// Common set-up of the security tests: a program folder in a temporary folder, a fake user
// interface, and the process-wide security state put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "security/login.h"
#include "security/menu_permissions.h"
#include "security/security_data.h"
#include "security/security_query.h"
#include "support/fake_user_interface.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"
#include "zsc_writer.h"

namespace test_security {

// A 32-bit word as a stored file writes it, low byte first.
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class SecurityTest : public ::testing::Test {
protected:
    SecurityTest() { theGlobal.InitPaths(dir.Join("Vexa")); }

    static void ResetAll() { ResetProcessState(); }

    std::string DataFile() const { return dir.Join("ZSecurity.zsc"); }
    std::string MenuFile() const { return dir.Join("Zorvanta.zml"); }
    void WriteDataFile(const ZscFile& file) const { WriteBytes(DataFile(), WriteZscBytes(file)); }

    // Logs `login` in directly (no dialog) and makes security active, as an accepted login does.
    const CSecurityUser* LogIn(const std::string& login, const std::string& password) {
        auto query = std::make_shared<CSecurityQuery>();
        theGlobal.SetSecurityQuery(query);
        EXPECT_EQ(query->CheckLogin(login, password), 0) << login;
        theGlobal.SetSecurityFlags(kSecurityActive);
        return query->GetLoggedInUser();
    }

    test_support::ScopedProcessState processState;
    test_support::ScopedTempDir dir;
    test_support::ScopedRegistryDir registry;
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
};

// Answers the login dialog from a script of (user, password) attempts; cancels when the script
// runs out.
class ScriptedLoginPrompt : public ILoginPrompt {
public:
    struct Attempt {
        std::string user;
        std::string password;
    };
    ScriptedLoginPrompt(std::initializer_list<Attempt> attempts) : m_attempts(attempts) {}

    bool RunLoginDialog(CLoginDialogModel& model) override {
        ++runs;
        listedUsers = model.GetUserNames();
        for (auto& attempt : m_attempts) {
            ++presses;
            if (model.OnOK(attempt.user, attempt.password).close)
                return true;
        }
        return false;
    }

    int runs = 0;
    int presses = 0;
    std::vector<std::string> listedUsers;

private:
    std::vector<Attempt> m_attempts;
};

}  // namespace test_security
