#pragma once
// Where the directory of the account check is and how it is read: an administrator's values under
// HKLM "Software\Zorvanta\DNC\Directory", else URI and BASE of the system's LDAP client
// configuration. No URI anywhere means the user has a local account only.

#include <chrono>
#include <optional>
#include <string>

#include "platform/registry_store.h"

inline constexpr const char kDirectorySettingsKey[] = "Software\\Zorvanta\\DNC\\Directory";

// How the account check finds and judges the user's entry.
struct DirectorySettings {
    // One URI or several separated by blanks or commas ("ldap://dc1 ldap://dc2", "ldapi://...").
    std::string uri;
    // Where the search for the user starts; empty: the server's default naming context.
    std::string base;
    // The attribute holding the account name the user logs in with.
    std::string accountAttribute = "sAMAccountName";
    // "EXTERNAL" (the peer's uid over ldapi://) or "GSSAPI" (the user's Kerberos ticket).
    std::string saslMechanism;
    // Empty: Active Directory's userAccountControl with its "account disabled" bit (2).
    // Otherwise the attribute whose presence (disabledValue empty) or whose value
    // (disabledValue, by the attribute's matching rule, and without regard to case) means
    // disabled; one the user may not read or compare means disabled too.
    std::string disabledAttribute;
    std::string disabledValue;
    // The bound of each step: connecting, binding, each search.
    std::chrono::milliseconds timeout{5000};
};

// The system's LDAP client configuration file: $LDAPCONF, else /etc/ldap/ldap.conf.
std::string SystemLdapConfPath();

// The settings, or nullopt when no directory is configured (nor a usable attribute name given).
// Registry values (all text but "Timeout", a DWORD in milliseconds): "URI", "Base",
// "Account Attribute", "SASL Mechanism", "Disabled Attribute", "Disabled Value", "Timeout".
std::optional<DirectorySettings> ReadDirectorySettings(platform::RegistryStore& store, const std::string& ldapConfPath);
// The same from the program's registry and the system's file.
std::optional<DirectorySettings> ReadDirectorySettings();

// True for an attribute description a filter can hold as it is: a name (letter, then letters,
// digits and hyphens) or a numeric OID.
bool IsAttributeName(const std::string& text);
