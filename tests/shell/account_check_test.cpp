/*
 * Checks ValidateCurrentUser against a fake directory whose answers are set by the test and which
 * records each path it is asked about. The recorded paths show whether a refusal came before or
 * after the directory was asked.
 */
#include "shell/account_check.h"

#include <gtest/gtest.h>

namespace {

class FakeDirectory : public IDirectoryAccounts {
public:
    std::optional<std::string> name;
    bool enabled = true;
    std::vector<std::string> bound;
    std::optional<std::string> CurrentUserDistinguishedName() override { return name; }
    bool IsAccountEnabled(const std::string& path) override {
        bound.push_back(path);
        return enabled;
    }
    bool CanConfirmAccounts() const override { return true; }
};

TEST(AccountCheck, ALocalAccountIsRefusedWithoutAskingADirectory) {
    FakeDirectory directory;
    EXPECT_FALSE(ValidateCurrentUser(directory));
    // An empty name is refused in the same way as no name.
    directory.name = "";
    EXPECT_FALSE(ValidateCurrentUser(directory));
    EXPECT_TRUE(directory.bound.empty());

    CLocalAccounts local;
    EXPECT_FALSE(ValidateCurrentUser(local));
    EXPECT_FALSE(local.CanConfirmAccounts());
    EXPECT_FALSE(ValidateCurrentUser());  // the program's default backend
}

TEST(AccountCheck, EnabledAndDisabledDomainAccounts) {
    FakeDirectory directory;
    directory.name = "CN=Ann,OU=Shop,DC=example,DC=com";
    EXPECT_TRUE(ValidateCurrentUser(directory));
    EXPECT_EQ(directory.bound, (std::vector<std::string>{"LDAP://CN=Ann,OU=Shop,DC=example,DC=com"}));
    directory.enabled = false;  // disabled, or the server cannot be reached
    EXPECT_FALSE(ValidateCurrentUser(directory));

    // Until the end of the test, the call without an argument uses the fake instead of the default
    // backend.
    ScopedDirectoryAccounts installed(directory);
    directory.enabled = true;
    EXPECT_TRUE(ValidateCurrentUser());
}

TEST(AccountCheck, ANameTooLongForThePathIsRefused) {
    FakeDirectory directory;
    directory.name = "CN=" + std::string(kMaxDirectoryPathLength - 7 - 3, 'a');  // exactly the limit
    EXPECT_TRUE(ValidateCurrentUser(directory));
    directory.name = "CN=" + std::string(300, 'a');
    EXPECT_FALSE(ValidateCurrentUser(directory));
    // The one entry comes from the name at the limit; the longer name never reached
    // IsAccountEnabled.
    EXPECT_EQ(directory.bound.size(), 1u);
}

}  // namespace
