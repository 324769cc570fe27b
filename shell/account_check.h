#pragma once
// The start-up check that the user running the program has an enabled directory account (when
// the ValidateUser option is set). The directory is reached through IDirectoryAccounts; the
// program's backend is the LDAP one (directory_accounts.h). A user outside any directory has no
// distinguished name, so the answer is no and no directory is asked.

#include <memory>
#include <optional>
#include <string>

// Longest directory path ("LDAP://" and the name) the check builds.
inline constexpr size_t kMaxDirectoryPathLength = 259;

class IDirectoryAccounts {
public:
    virtual ~IDirectoryAccounts() = default;
    // The current user's distinguished name; nullopt when the user is not in a directory.
    virtual std::optional<std::string> CurrentUserDistinguishedName() = 0;
    // True when the object at the path can be bound with the user's own credentials and its
    // account is not disabled.
    virtual bool IsAccountEnabled(const std::string& directoryPath) = 0;
    // False for the local-account backend: no account can ever be confirmed.
    virtual bool CanConfirmAccounts() const = 0;
};

// A machine without a directory: no account can ever be confirmed.
class CLocalAccounts : public IDirectoryAccounts {
public:
    std::optional<std::string> CurrentUserDistinguishedName() override { return std::nullopt; }
    bool IsAccountEnabled(const std::string&) override { return false; }
    bool CanConfirmAccounts() const override { return false; }
};

// The backend the program uses (the LDAP one unless another is installed).
IDirectoryAccounts& CurrentDirectoryAccounts();
// Installs a backend for the scope's life.
class ScopedDirectoryAccounts {
public:
    explicit ScopedDirectoryAccounts(IDirectoryAccounts& accounts);
    ~ScopedDirectoryAccounts();
    ScopedDirectoryAccounts(const ScopedDirectoryAccounts&) = delete;
    ScopedDirectoryAccounts& operator=(const ScopedDirectoryAccounts&) = delete;

private:
    IDirectoryAccounts* m_Previous;
};

// "LDAP://" + the name; nullopt when it would be longer than kMaxDirectoryPathLength.
std::optional<std::string> DirectoryPathFor(const std::string& distinguishedName);

bool ValidateCurrentUser(IDirectoryAccounts& accounts);
inline bool ValidateCurrentUser() { return ValidateCurrentUser(CurrentDirectoryAccounts()); }
