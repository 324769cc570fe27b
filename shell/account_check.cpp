/*
 * Decides whether the current user has an enabled account by asking a replaceable directory
 * backend. ValidateCurrentUser takes the user's name, builds a path from it and asks about that
 * path, answering no as soon as a step yields nothing.
 */
#include "shell/account_check.h"

#include "shell/directory_accounts.h"

namespace {

IDirectoryAccounts*& Installed() {
    static IDirectoryAccounts* accounts = nullptr;
    return accounts;
}

}  // namespace

IDirectoryAccounts& CurrentDirectoryAccounts() {
    static CLdapDirectoryAccounts directory;
    return Installed() != nullptr ? *Installed() : directory;
}

// Remembers the backend it replaces, so nested scopes must end in reverse order.
ScopedDirectoryAccounts::ScopedDirectoryAccounts(IDirectoryAccounts& accounts) : m_Previous(Installed()) {
    Installed() = &accounts;
}

ScopedDirectoryAccounts::~ScopedDirectoryAccounts() { Installed() = m_Previous; }

std::optional<std::string> DirectoryPathFor(const std::string& distinguishedName) {
    std::string path = "LDAP://" + distinguishedName;
    // The prefix counts: its 7 bytes leave 252 for the name.
    if (path.size() > kMaxDirectoryPathLength)
        return std::nullopt;
    return path;
}

bool ValidateCurrentUser(IDirectoryAccounts& accounts) {
    const std::optional<std::string> name = accounts.CurrentUserDistinguishedName();
    if (!name || name->empty())
        return false;
    const std::optional<std::string> path = DirectoryPathFor(*name);
    return path && accounts.IsAccountEnabled(*path);
}
