// The security data: every user and group of "ZSecurity.zsc" beside the program, loaded once
// into one process-wide set and answered from there.
//
// File: u32 version (0 or 1), an object list of CSecurityUser, an object list of
// CSecurityGroup. Passwords are replaced by their digest while loading and the file's bytes
// are wiped after parsing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "security/security_items.h"

// How the last attempt to read the security data file ended.
enum class SecurityLoadStatus {
    kNotLoaded,     // no attempt yet
    kLoaded,        // read completely
    kMissing,       // no file: no security configured
    kUnreadable,    // the file exists but cannot be read
    kDamaged,       // the data is malformed or truncated
    kNewerFile,     // file version above 1
    kNewerRecord,   // a record of a newer version ("This file is from a newer version" was shown)
    kTwoSpellings,  // the program's folder holds the file's name in more than one spelling
};

// Why the file name of the program's folder may not be used: the folder holds the name in more
// than one spelling (each is named). Empty when it holds one spelling or none.
std::string SpellingsRefusal(const std::string& folder, std::string_view name);

// One loaded security data file; immutable once published.
struct SecurityDataSet {
    CSecurityUL users;
    CSecurityGL groups;
};

// A user or group as the lists and the login dialog show it. The SID belongs to the loaded
// data, which the asking CSecurityData keeps alive.
struct SecurityPrincipal {
    const CSecuritySID* sid = nullptr;
    std::string name;
    std::string description;
};

class CSecurityData {
public:
    static constexpr char kDataFileName[] = "ZSecurity.zsc";
    static constexpr uint32_t kNewestFileVersion = 1;

    // Loads the process-wide data unless it is loaded; answers whether it is.
    bool Load();
    // Reads the file again even when it was loaded (the security administrator may have
    // changed it); a failed read leaves the process without data.
    bool Reload();
    // How the last read of the process-wide data ended, with a short reason for messages.
    static SecurityLoadStatus GetLoadStatus();
    static std::string GetLoadError();

    // 0 accepted (*user set), 1 unknown user (also when the data cannot be loaded), 2 wrong password.
    int CheckLogin(const std::string& login, const std::string& password, const CSecurityUser** user);
    bool HasNoUsers();
    std::string GetNameBySid(const CSecuritySID& sid);
    void GetUsers(std::vector<SecurityPrincipal>& out);
    void GetGroups(std::vector<SecurityPrincipal>& out);
    static bool GetDataFilePath(std::string* path);

    // Parses security data from bytes (the file's layout). Throws platform::ArchiveException
    // for damaged data and platform::UserException after a newer record; answers the file
    // version. A version above 1 leaves `set` empty.
    static uint32_t ParseDataFile(std::span<const uint8_t> bytes, SecurityDataSet& set);

    // The data the last operation answered from (keeps its users and SIDs alive).
    std::shared_ptr<const SecurityDataSet> GetDataSet() const { return m_Data; }

    // Forgets the process-wide data (tests start from an unloaded state).
    static void ResetForTesting();

private:
    // The data this object answers from; null when none could be loaded.
    const SecurityDataSet* Data();

    std::shared_ptr<const SecurityDataSet> m_Data;
};
