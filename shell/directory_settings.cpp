/*
 * Builds the directory settings from the registry values of one machine-wide key, with the LDAP
 * client's configuration file as the fallback for the address. The ReadDirectorySettings that
 * takes a store does the work: ReadText fetches each text trimmed, so a missing value and a blank
 * one look alike, and IsAttributeName checks the names before the settings are handed out. The
 * overload without arguments chooses the store and the file path. Nothing is kept here between
 * calls, so each call reads the sources again.
 */
#include "shell/directory_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr uint32_t kDefaultTimeoutMs = 5000;
constexpr uint32_t kMinTimeoutMs = 100;
constexpr uint32_t kMaxTimeoutMs = 60000;

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Past this check a non-blank character exists, so the search from the end finds one too. For
    // " a b " first is 1, the last hit is 3 and the length is 3.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool EqualNoCase(const std::string& a, const char* b) {
    const std::string other(b);
    // The sizes must be compared first, because std::equal is given no end for the second text.
    // The casts keep negative char values away from tolower, which is undefined for them.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ReadText(platform::RegistryStore& store, const char* name) {
    platform::RegistryValue value;
    if (store.ReadValue(platform::RegistryRoot::LocalMachine, kDirectorySettingsKey, name, value) != 0)
        return {};
    return Trim(value.AsString().value_or(""));
}

// URI and BASE of an ldap.conf; the last line of each counts, as for the client library.
void ReadLdapConf(const std::string& path, std::string& uri, std::string& base) {
    // A file that cannot be opened fails the first getline, and uri and base stay as the caller
    // passed them.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword.empty() || keyword[0] == '#')
            continue;
        std::string rest;
        std::getline(words, rest);
        if (EqualNoCase(keyword, "URI"))
            uri = Trim(rest);
        else if (EqualNoCase(keyword, "BASE"))
            base = Trim(rest);
    }
}

}  // namespace

std::string SystemLdapConfPath() {
    const char* path = std::getenv("LDAPCONF");
    // A variable that is set but empty counts as not set.
    return path != nullptr && *path != '\0' ? path : "/etc/ldap/ldap.conf";
}

bool IsAttributeName(const std::string& text) {
    if (text.empty())
        return false;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        // A numeric OID: digits separated by single dots.
        bool lastWasDot = true;
        // Starting as if after a dot, "1.2" passes, "1..2" fails at its second dot, and "1." fails
        // after the loop because it ends on one.
        for (char c : text) {
            if (c == '.') {
                if (lastWasDot)
                    return false;
                lastWasDot = true;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                lastWasDot = false;
            } else {
                return false;
            }
        }
        return !lastWasDot;
    }
    return std::isalpha(static_cast<unsigned char>(text[0])) && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
           });
}

std::optional<DirectorySettings> ReadDirectorySettings(platform::RegistryStore& store,
                                                       const std::string& ldapConfPath) {
    DirectorySettings settings;
    settings.uri = ReadText(store, "URI");
    settings.base = ReadText(store, "Base");
    // The file is read only when the registry names no URI; a BASE line in it then replaces the
    // registry's Base.
    if (settings.uri.empty())
        ReadLdapConf(ldapConfPath, settings.uri, settings.base);
    if (settings.uri.empty())
        return std::nullopt;

    if (std::string attribute = ReadText(store, "Account Attribute"); !attribute.empty())
        settings.accountAttribute = attribute;
    settings.saslMechanism = ReadText(store, "SASL Mechanism");
    // Only the beginning of the text decides, so in a list of several URIs the first one sets the
    // default mechanism.
    if (settings.saslMechanism.empty())
        settings.saslMechanism = settings.uri.starts_with("ldapi://") ? "EXTERNAL" : "GSSAPI";
    settings.disabledAttribute = ReadText(store, "Disabled Attribute");
    settings.disabledValue = ReadText(store, "Disabled Value");
    // A name that is no attribute would make the search filter mean something else.
    if (!IsAttributeName(settings.accountAttribute) ||
        (!settings.disabledAttribute.empty() && !IsAttributeName(settings.disabledAttribute)))
        return std::nullopt;

    uint32_t timeoutMs = kDefaultTimeoutMs;
    platform::RegistryValue value;
    // A missing, non-DWORD or zero value keeps 5000 ms; others are clamped, so 50 becomes 100 and
    // 90000 becomes 60000.
    if (store.ReadValue(platform::RegistryRoot::LocalMachine, kDirectorySettingsKey, "Timeout", value) == 0 &&
        value.AsDword().value_or(0) != 0)
        timeoutMs = std::clamp(*value.AsDword(), kMinTimeoutMs, kMaxTimeoutMs);
    settings.timeout = std::chrono::milliseconds(timeoutMs);
    return settings;
}

std::optional<DirectorySettings> ReadDirectorySettings() {
    std::shared_ptr<platform::RegistryStore> store = platform::DefaultRegistryStore();
    if (!store)
        store = platform::MakeMemoryRegistryStore();  // no registry: the system's file alone
    return ReadDirectorySettings(*store, SystemLdapConfPath());
}
