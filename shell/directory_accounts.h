#pragma once
// The account check against an LDAP directory (Active Directory or another): the user's entry is
// found by the account name the process runs as and read with the user's own credentials (SASL
// EXTERNAL over ldapi://, or GSSAPI with the user's Kerberos ticket); no password is ever stored
// or sent. Every failure is a plain "no" and nothing is logged: the caller decides.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "shell/account_check.h"
#include "shell/directory_settings.h"

class CLdapDirectoryAccounts : public IDirectoryAccounts {
public:
    using SettingsSource = std::function<std::optional<DirectorySettings>()>;
    // Reads the settings at every question, so a change by the administrator needs no restart.
    explicit CLdapDirectoryAccounts(SettingsSource settings = [] { return ReadDirectorySettings(); });

    // The DN of the one entry whose account attribute holds the process user's name; nullopt when
    // no directory is configured (without connecting), when none or several entries match, and
    // when the value matched differs from the name in any byte (case included).
    std::optional<std::string> CurrentUserDistinguishedName() override;
    // "LDAP://" + DN: true when that entry can be read after binding and is not disabled.
    bool IsAccountEnabled(const std::string& directoryPath) override;
    // A directory is configured.
    bool CanConfirmAccounts() const override;

    // Connections this object has tried to open so far.
    size_t ConnectionAttempts() const { return m_ConnectionAttempts; }

private:
    SettingsSource m_Settings;
    std::atomic<size_t> m_ConnectionAttempts{0};
};

// The login name of the user the process runs as (effective uid); empty when it has none.
std::string ProcessAccountName();

// The text as an assertion value of a search filter: '*', '(', ')', '\' and NUL as "\2a" and so
// on, so a name can never change what the filter asks.
std::string EscapeFilterValue(const std::string& value);
