#include "shell/directory_accounts.h"

#include <ldap.h>
#include <pwd.h>
#include <sasl/sasl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char kPathPrefix[] = "LDAP://";
constexpr const char kAccountControlAttribute[] = "userAccountControl";
constexpr int64_t kAccountDisabledBit = 2;

struct LdapUnbind {
    void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapUnbind>;

struct LdapMessageFree {
    void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using LdapMessagePtr = std::unique_ptr<LDAPMessage, LdapMessageFree>;

struct LdapValuesFree {
    void operator()(berval** values) const { ldap_value_free_len(values); }
};
using LdapValues = std::unique_ptr<berval*, LdapValuesFree>;

timeval ToTimeval(std::chrono::microseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timeval{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>((span - seconds).count())};
}

// SASL asks for the identities to use: the mechanism's own defaults (the ticket's or the socket
// peer's), never a name to act as and never a password.
int AnswerSaslPrompts(LDAP*, unsigned, void*, void* prompts) {
    for (auto* prompt = static_cast<sasl_interact_t*>(prompts); prompt->id != SASL_CB_LIST_END; ++prompt) {
        if (prompt->id != SASL_CB_USER && prompt->id != SASL_CB_AUTHNAME && prompt->id != SASL_CB_GETREALM)
            return LDAP_OTHER;
        const char* answer = prompt->defresult != nullptr ? prompt->defresult : "";
        prompt->result = answer;
        prompt->len = static_cast<unsigned>(std::strlen(answer));
    }
    return LDAP_SUCCESS;
}

// A connection bound with the user's own credentials, every step within the settings' time-out;
// null on any failure.
LdapHandle OpenBound(const DirectorySettings& settings) {
    LDAP* raw = nullptr;
    if (ldap_initialize(&raw, settings.uri.c_str()) != LDAP_SUCCESS || raw == nullptr)
        return nullptr;
    LdapHandle ld(raw);
    const int version = LDAP_VERSION3;
    const timeval timeout = ToTimeval(settings.timeout);
    if (ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld.get(), LDAP_OPT_NETWORK_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS ||
        ldap_set_option(ld.get(), LDAP_OPT_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS)
        return nullptr;

    // LDAP_OPT_TIMEOUT bounds the wait for each reply of the bind as well: a server that accepts
    // but never answers cannot hold start-up.
    const int rc = ldap_sasl_interactive_bind_s(ld.get(), nullptr, settings.saslMechanism.c_str(), nullptr, nullptr,
                                                LDAP_SASL_QUIET, AnswerSaslPrompts, nullptr);
    return rc == LDAP_SUCCESS ? std::move(ld) : nullptr;
}

// The entries of a search, when it succeeded within the time-out.
LdapMessagePtr Search(LDAP* ld, const DirectorySettings& settings, const char* base, int scope,
                      const std::string& filter, const char* attribute, int sizeLimit) {
    char* attributes[] = {const_cast<char*>(attribute), nullptr};
    timeval timeout = ToTimeval(settings.timeout);
    LDAPMessage* raw = nullptr;
    const int rc =
        ldap_search_ext_s(ld, base, scope, filter.c_str(), attributes, 0, nullptr, nullptr, &timeout, sizeLimit, &raw);
    LdapMessagePtr result(raw);
    if (rc != LDAP_SUCCESS)
        return nullptr;
    return result;
}

bool EqualNoCase(const berval& value, const std::string& text) {
    return value.bv_len == text.size() && std::equal(text.begin(), text.end(), value.bv_val, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// One of the values is the text byte for byte: the directory's matching rule may ignore case,
// the login name does not.
bool HoldsExactly(berval** values, const std::string& text) {
    for (berval** value = values; value != nullptr && *value != nullptr; ++value)
        if ((*value)->bv_len == text.size() && std::memcmp((*value)->bv_val, text.data(), text.size()) == 0)
            return true;
    return false;
}

// The filter the user's entry must pass to be returned at all. The server judges the disabled
// mark: an attribute the user may not read or compare makes the filter Undefined, and an
// Undefined filter returns nothing, so a hidden mark is never taken for an absent one.
std::string EnabledEntryFilter(const DirectorySettings& settings) {
    if (settings.disabledAttribute.empty())
        return "(objectClass=*)";
    if (settings.disabledValue.empty())
        return "(!(" + settings.disabledAttribute + "=*))";
    return "(!(" + settings.disabledAttribute + "=" + EscapeFilterValue(settings.disabledValue) + "))";
}

// Active Directory: the userAccountControl number without its "account disabled" bit. A missing
// or unreadable number is no proof of an enabled account.
bool AccountControlAllows(berval** values) {
    if (values == nullptr || ldap_count_values_len(values) != 1)
        return false;
    const berval& text = *values[0];
    int64_t flags = 0;
    const auto [end, error] = std::from_chars(text.bv_val, text.bv_val + text.bv_len, flags);
    if (error != std::errc() || end != text.bv_val + text.bv_len)
        return false;
    return (flags & kAccountDisabledBit) == 0;
}

// Another directory: the configured attribute present (or holding the configured value) means
// disabled. The entry passed the server's filter already; this only confirms what was read.
bool DisabledMarkAbsent(berval** values, const std::string& disabledValue) {
    if (values == nullptr)
        return true;
    if (disabledValue.empty())
        return false;
    for (berval** value = values; *value != nullptr; ++value)
        if (EqualNoCase(**value, disabledValue))
            return false;
    return true;
}

}  // namespace

std::string ProcessAccountName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return found->pw_name != nullptr ? found->pw_name : "";
}

std::string EscapeFilterValue(const std::string& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '\\';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0f];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

CLdapDirectoryAccounts::CLdapDirectoryAccounts(SettingsSource settings) : m_Settings(std::move(settings)) {}

bool CLdapDirectoryAccounts::CanConfirmAccounts() const { return m_Settings().has_value(); }

std::optional<std::string> CLdapDirectoryAccounts::CurrentUserDistinguishedName() {
    const std::optional<DirectorySettings> settings = m_Settings();
    if (!settings)
        return std::nullopt;
    const std::string account = ProcessAccountName();
    if (account.empty())
        return std::nullopt;
    ++m_ConnectionAttempts;
    const LdapHandle ld = OpenBound(*settings);
    if (!ld)
        return std::nullopt;
    const std::string filter = "(" + settings->accountAttribute + "=" + EscapeFilterValue(account) + ")";
    // Two at most: a second match makes the name ambiguous, and that is a no as well.
    const LdapMessagePtr result = Search(ld.get(), *settings, settings->base.empty() ? nullptr : settings->base.c_str(),
                                         LDAP_SCOPE_SUBTREE, filter, settings->accountAttribute.c_str(), 2);
    if (!result || ldap_count_entries(ld.get(), result.get()) != 1)
        return std::nullopt;
    LDAPMessage* entry = ldap_first_entry(ld.get(), result.get());
    // The search matched by the attribute's rule, most often without regard to case: the local
    // login "ADMIN" is not the directory's "admin".
    const LdapValues names(ldap_get_values_len(ld.get(), entry, settings->accountAttribute.c_str()));
    if (!HoldsExactly(names.get(), account))
        return std::nullopt;
    char* dn = ldap_get_dn(ld.get(), entry);
    if (dn == nullptr)
        return std::nullopt;
    std::string name(dn);
    ldap_memfree(dn);
    return name;
}

bool CLdapDirectoryAccounts::IsAccountEnabled(const std::string& directoryPath) {
    if (!directoryPath.starts_with(kPathPrefix) || directoryPath.size() > kMaxDirectoryPathLength)
        return false;
    const std::string dn = directoryPath.substr(std::strlen(kPathPrefix));
    const std::optional<DirectorySettings> settings = m_Settings();
    if (dn.empty() || !settings)
        return false;
    ++m_ConnectionAttempts;
    const LdapHandle ld = OpenBound(*settings);
    if (!ld)
        return false;
    const bool accountControl = settings->disabledAttribute.empty();
    const std::string attribute = accountControl ? kAccountControlAttribute : settings->disabledAttribute;
    const LdapMessagePtr result =
        Search(ld.get(), *settings, dn.c_str(), LDAP_SCOPE_BASE, EnabledEntryFilter(*settings), attribute.c_str(), 1);
    if (!result || ldap_count_entries(ld.get(), result.get()) != 1)
        return false;
    const LdapValues values(ldap_get_values_len(ld.get(), ldap_first_entry(ld.get(), result.get()), attribute.c_str()));
    return accountControl ? AccountControlAllows(values.get())
                          : DisabledMarkAbsent(values.get(), settings->disabledValue);
}
