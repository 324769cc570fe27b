/*
 * Runs the LDAP account check against a private slapd server, so that searches, binds and access
 * rules are real. Each test fills a DirectorySettings, or a registry store and an ldap.conf, and
 * then asks ValidateCurrentUser for a yes or no. The connection count shows whether a refusal
 * happened before the server was contacted. The last test needs no server: it checks only how the
 * settings are read, bounded and refused.
 */
#include "shell/directory_accounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/registry_store.h"
#include "shell/account_check.h"
#include "support/private_slapd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using test_support::PrivateSlapd;

// Kept short because the frozen server makes a test wait for it to run out.
constexpr std::chrono::milliseconds kTimeout{1000};

// unit selects the branch to search and accountAttribute the attribute that holds the login name.
// An empty disabledAttribute selects the userAccountControl rule. With an attribute but an empty
// disabledValue, the mere presence of the attribute means disabled; with a value, the attribute
// must hold that value.
struct DirectoryCase {
    const char* what;
    const char* unit;
    const char* accountAttribute;
    const char* disabledAttribute;
    const char* disabledValue;
    bool enabled;
};

// Every kind of entry the account check meets, against the real server.
TEST(DirectoryAccounts, EachKindOfEntryGetsItsAnswer) {
    PrivateSlapd server;
    ASSERT_TRUE(server.Running());
    // The OtherCase row needs a login name that changes when its case is flipped. For a name made
    // of digits alone the flipped entry would be an exact match and the row would prove nothing.
    ASSERT_NE(test_support::CaseFlipped(server.Account()), server.Account()) << "a login name without letters";
    // In userAccountControl the bit with value 2 marks a disabled account: 514 is 512 + 2, while
    // 66048 is 65536 + 512 and lacks it. Where the answer cannot be settled, because the entry is
    // missing, doubled or partly hidden from the user, the expected result is a refusal.
    const DirectoryCase cases[] = {
        {"enabled, no lock", "Enabled", "uid", "pwdAccountLockedTime", "", true},
        {"password policy lock", "Locked", "uid", "pwdAccountLockedTime", "", false},
        {"configured value, another value", "Enabled", "uid", "employeeType", "retired", true},
        {"configured value present", "Retired", "uid", "employeeType", "retired", false},
        {"configured value \"*\" is no wildcard", "Enabled", "uid", "employeeType", "*", true},
        {"AD enabled (66048)", "Ad", "sAMAccountName", "", "", true},
        {"AD disabled (514)", "AdDisabled", "sAMAccountName", "", "", false},
        {"AD rule, no userAccountControl", "Enabled", "uid", "", "", false},
        {"no entry for the user", "Nobody", "uid", "", "", false},
        {"two entries for the user", "Twice", "uid", "pwdAccountLockedTime", "", false},
        {"disabled mark hidden from the user", "Hidden", "uid", "employeeType", "", false},
        {"disabled value hidden from the user", "Hidden", "uid", "employeeType", "retired", false},
        {"entry's name differs in case only", "OtherCase", "uid", "pwdAccountLockedTime", "", false},
    };
    for (const DirectoryCase& c : cases) {
        DirectorySettings settings;
        settings.uri = server.Uri();
        settings.base = PrivateSlapd::Base(c.unit);
        settings.accountAttribute = c.accountAttribute;
        // EXTERNAL takes the user's identity from the connection itself, so the test needs neither
        // a password nor a ticket.
        settings.saslMechanism = "EXTERNAL";
        settings.disabledAttribute = c.disabledAttribute;
        settings.disabledValue = c.disabledValue;
        settings.timeout = kTimeout;
        CLdapDirectoryAccounts directory([&] { return settings; });
        EXPECT_TRUE(directory.CanConfirmAccounts()) << c.what;
        EXPECT_EQ(ValidateCurrentUser(directory), c.enabled) << c.what;
    }
}

TEST(DirectoryAccounts, FindsTheUsersOwnEntry) {
    PrivateSlapd server;
    ASSERT_TRUE(server.Running());
    DirectorySettings settings;
    settings.uri = server.Uri();
    settings.base = PrivateSlapd::Base("Ad");
    settings.accountAttribute = "sAMAccountName";
    settings.saslMechanism = "EXTERNAL";
    // The lambda refers to the local settings and is asked again for each lookup, which is why
    // changing the base below affects the same object. The settings must therefore outlive the
    // directory.
    CLdapDirectoryAccounts directory([&] { return settings; });
    EXPECT_EQ(directory.CurrentUserDistinguishedName(), "cn=" + server.Account() + ",ou=Ad,dc=vexa,dc=test");
    // The whole suffix holds two such entries (ou=Ad, ou=AdDisabled): no name rather than a guess.
    settings.base = test_support::kTestDirectorySuffix;
    EXPECT_EQ(directory.CurrentUserDistinguishedName(), std::nullopt);
    // An account name cannot widen the search: a wildcard is an ordinary character.
    EXPECT_EQ(EscapeFilterValue("a*b(c)\\"), "a\\2ab\\28c\\29\\5c");
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "x".
    EXPECT_EQ(EscapeFilterValue(std::string("x\0y", 3)), "x\\00y");
}

// The DN found is too long for the 259-character path: refused before a second connection.
TEST(DirectoryAccounts, AThreeHundredCharacterNameIsRefused) {
    PrivateSlapd server;
    ASSERT_TRUE(server.Running());
    DirectorySettings settings;
    settings.uri = server.Uri();
    settings.base = PrivateSlapd::Base("Long");
    settings.accountAttribute = "uid";
    settings.saslMechanism = "EXTERNAL";
    settings.disabledAttribute = "pwdAccountLockedTime";
    CLdapDirectoryAccounts directory([&] { return settings; });
    const std::optional<std::string> name = directory.CurrentUserDistinguishedName();
    // Stops the test here if the search found nothing, since the lines below dereference the name.
    ASSERT_TRUE(name.has_value());
    EXPECT_GT(name->size(), 300u);
    EXPECT_FALSE(ValidateCurrentUser(directory));
    EXPECT_EQ(directory.ConnectionAttempts(), 2u);  // the two name searches, never the long path's bind
    // Calling IsAccountEnabled directly gives the same refusal without a connection, so the length
    // limit does not depend on the caller having checked it.
    EXPECT_FALSE(directory.IsAccountEnabled("LDAP://" + *name));
    EXPECT_EQ(directory.ConnectionAttempts(), 2u);
}

// An ended server and one that accepts but never answers: both a no, each within the time-out.
TEST(DirectoryAccounts, AnUnreachableServerIsANoWithinTheTimeOut) {
    PrivateSlapd server;
    ASSERT_TRUE(server.Running());
    DirectorySettings settings;
    settings.uri = server.Uri();
    settings.base = PrivateSlapd::Base("Ad");
    settings.saslMechanism = "EXTERNAL";
    settings.timeout = kTimeout;
    CLdapDirectoryAccounts directory([&] { return settings; });
    // Shows that the settings work while the server is up; without this, the refusals below could
    // come from a wrong setup.
    ASSERT_TRUE(ValidateCurrentUser(directory));

    // The frozen case must come first, because a stopped server can no longer be frozen.
    for (const bool frozen : {true, false}) {
        if (frozen)
            server.Freeze();
        else
            server.Stop();
        // The steady clock is not moved by changes to the system time, which could otherwise
        // distort the measured wait.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ValidateCurrentUser(directory)) << frozen;
        // One bind that runs out of time; a wide margin for a loaded machine, far below a hang.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5 * kTimeout) << frozen;
    }
}

// The administrator's registry values come first, then the system's ldap.conf; with neither the
// user has a local account and nothing is contacted.
TEST(DirectoryAccounts, TheDirectoryComesFromTheRegistryElseLdapConf) {
    PrivateSlapd server;
    ASSERT_TRUE(server.Running());
    test_support::ScopedTempDir folder;
    const std::string conf = folder.Join("ldap.conf");
    test_support::ScopedEnv ldapConf("LDAPCONF", conf);
    auto store = platform::MakeMemoryRegistryStore();
    platform::ScopedDefaultRegistryStore installed(store);

    // The commented URI must not count, and the TLS option alone names no directory. The temporary
    // stream closes at the end of the statement, so the text is on disk before the next line reads
    // it.
    std::ofstream(conf) << "# URI ldap://nowhere.invalid\nTLS_REQCERT never\n";
    // One object serves the whole test while the file and the registry change under it, so each
    // call has to read the settings anew.
    CLdapDirectoryAccounts directory;
    EXPECT_FALSE(directory.CanConfirmAccounts());
    EXPECT_FALSE(ValidateCurrentUser(directory));
    EXPECT_EQ(directory.ConnectionAttempts(), 0u);

    // ldap.conf alone: its URI and BASE, the other values' defaults (sAMAccountName, EXTERNAL on
    // ldapi://, userAccountControl).
    std::ofstream(conf) << "URI " << server.Uri() << "\nbase " << PrivateSlapd::Base("Ad") << "\n";
    // The keyword "base" is in lower case here and in upper case in the settings test below; both
    // are accepted.
    EXPECT_TRUE(directory.CanConfirmAccounts());
    EXPECT_TRUE(ValidateCurrentUser(directory));

    // The registry wins over the file.
    const auto machine = platform::RegistryRoot::LocalMachine;
    ASSERT_EQ(store->CreateKey(machine, kDirectorySettingsKey), 0u);
    ASSERT_EQ(store->WriteValue(machine, kDirectorySettingsKey, "URI", platform::RegistryValue::String(server.Uri())),
              0u);
    ASSERT_EQ(store->WriteValue(machine, kDirectorySettingsKey, "Base",
                                platform::RegistryValue::String(PrivateSlapd::Base("AdDisabled"))),
              0u);
    // The registry URI equals the one in the file, so only the base tells the two sources apart:
    // the file's Ad unit would give a yes, the registry's AdDisabled unit gives a no.
    EXPECT_FALSE(ValidateCurrentUser(directory));
    ASSERT_EQ(store->WriteValue(machine, kDirectorySettingsKey, "Base",
                                platform::RegistryValue::String(PrivateSlapd::Base("Retired"))),
              0u);
    ASSERT_EQ(
        store->WriteValue(machine, kDirectorySettingsKey, "Account Attribute", platform::RegistryValue::String("uid")),
        0u);
    ASSERT_EQ(store->WriteValue(machine, kDirectorySettingsKey, "Disabled Attribute",
                                platform::RegistryValue::String("employeeType")),
              0u);
    EXPECT_FALSE(ValidateCurrentUser(directory)) << "without a value, present means disabled";
    ASSERT_EQ(
        store->WriteValue(machine, kDirectorySettingsKey, "Disabled Value", platform::RegistryValue::String("Left")),
        0u);
    // The entry's employeeType is not "Left", so the account counts as enabled although the
    // attribute is present.
    EXPECT_TRUE(ValidateCurrentUser(directory));
    ASSERT_EQ(
        store->WriteValue(machine, kDirectorySettingsKey, "Disabled Value", platform::RegistryValue::String("RETIRED")),
        0u);
    // The entry matches "retired" in the table above, so this refusal shows that the value is
    // compared without regard to case.
    EXPECT_FALSE(ValidateCurrentUser(directory));
}

TEST(DirectorySettingsTest, DefaultsBoundsAndRefusedNames) {
    test_support::ScopedTempDir folder;
    const std::string conf = folder.Join("ldap.conf");
    std::ofstream(conf) << "URI ldap://dc1.example.com ldap://dc2.example.com\nBASE dc=example,dc=com\n";
    auto store = platform::MakeMemoryRegistryStore();
    const auto machine = platform::RegistryRoot::LocalMachine;

    std::optional<DirectorySettings> settings = ReadDirectorySettings(*store, conf);
    ASSERT_TRUE(settings.has_value());
    // Both servers stay in one string, separated by a space, as the file lists them.
    EXPECT_EQ(settings->uri, "ldap://dc1.example.com ldap://dc2.example.com");
    EXPECT_EQ(settings->base, "dc=example,dc=com");
    EXPECT_EQ(settings->saslMechanism, "GSSAPI");  // a Kerberos ticket over the network
    EXPECT_EQ(settings->accountAttribute, "sAMAccountName");
    EXPECT_EQ(settings->timeout, std::chrono::milliseconds(5000));
    // The store is still empty, so without the file there is no directory at all.
    EXPECT_FALSE(ReadDirectorySettings(*store, folder.Join("missing.conf")).has_value());

    ASSERT_EQ(store->CreateKey(machine, kDirectorySettingsKey), 0u);
    // 0 stands for the default of 5000 ms. Other values are held between 100 and 60000 ms: 50 is
    // raised to 100, 2500 is kept, and an hour is cut to one minute.
    const struct {
        uint32_t stored;
        int64_t used;
    } timeouts[] = {{0, 5000}, {50, 100}, {2500, 2500}, {3600000, 60000}};
    for (const auto& t : timeouts) {
        ASSERT_EQ(
            store->WriteValue(machine, kDirectorySettingsKey, "Timeout", platform::RegistryValue::Dword(t.stored)), 0u);
        // The registry key now exists but holds no URI, and the one from the file is still used.
        EXPECT_EQ(ReadDirectorySettings(*store, conf)->timeout.count(), t.used) << t.stored;
    }

    // An attribute text that would change the filter leaves no usable directory.
    for (const char* name : {"uid)(objectClass=*", "uid=x", "1..2", "-uid", "uid "}) {
        ASSERT_EQ(store->WriteValue(machine, kDirectorySettingsKey, "Account Attribute",
                                    platform::RegistryValue::String(name)),
                  0u);
        // Only "uid " is expected to pass: a trailing blank does not spoil the name, while the
        // other four leave no settings.
        EXPECT_EQ(ReadDirectorySettings(*store, conf).has_value(), std::string(name) == "uid ") << name;
    }
    // A numeric object identifier is a valid attribute name, but each dot must be followed by a
    // number, so a trailing dot is refused.
    EXPECT_TRUE(IsAttributeName("1.2.840.113556.1.4.8"));
    EXPECT_FALSE(IsAttributeName("1.2."));
}

}  // namespace
