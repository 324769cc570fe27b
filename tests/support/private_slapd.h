// A directory server of the test's own: slapd in a fresh short folder, listening only on an
// ldapi:// socket there, loaded with the test directory below and ended (with its folder) at the
// end of the object. Nothing of the system's slapd set-up is used.
//
// The directory "dc=vexa,dc=test" holds the process user's account (its login name) once under each
// organizational unit, so the search base picks the case:
//   ou=Enabled     uid, an inetOrgPerson (employeeType "Operator"); the SASL EXTERNAL identity of
//                  the process's uid maps to this entry, the only one that may read the directory
//   ou=Locked      uid, with pwdAccountLockedTime (the password-policy lock)
//   ou=Retired     uid, with employeeType "Retired"
//   ou=Hidden      uid, with employeeType "Retired" that no one may read or compare (an ACL)
//   ou=Ad          sAMAccountName, an Active Directory user with userAccountControl 66048 (enabled)
//   ou=AdDisabled  sAMAccountName, userAccountControl 514 (the "account disabled" bit set)
//   ou=Nobody      only another user's entry
//   ou=Twice       two entries with the account's uid
//   ou=OtherCase   the account's name with the case of each letter turned (CaseFlipped) as uid
//   ou=Long        uid, three units deeper: a DN of over 300 characters
#pragma once

#include <string>

#include "platform/process_spawn.h"
#include "support/temp_dir.h"

namespace test_support {

inline constexpr const char kTestDirectorySuffix[] = "dc=vexa,dc=test";

// The name with every letter's case turned: "Root" -> "rOOT".
std::string CaseFlipped(const std::string& name);

class PrivateSlapd {
public:
    // Starts the server and waits until its socket accepts; fails the test when it cannot.
    PrivateSlapd();
    ~PrivateSlapd();
    PrivateSlapd(const PrivateSlapd&) = delete;
    PrivateSlapd& operator=(const PrivateSlapd&) = delete;

    bool Running() const { return m_Running; }
    // "ldapi://" and the socket's path, percent-encoded.
    const std::string& Uri() const { return m_Uri; }
    // "ou=<unit>,dc=vexa,dc=test".
    static std::string Base(const std::string& unit);
    // The login name the entries are made for (the process's own).
    const std::string& Account() const { return m_Account; }

    // Ends the server (its socket goes with it).
    void Stop();
    // Stops and resumes the process: it still accepts connections (the kernel queues them) but
    // answers nothing.
    void Freeze();
    void Thaw();

private:
    void Start();

    ScopedTempDir m_Folder;
    std::string m_Account;
    std::string m_Uri;
    platform::ChildProcess m_Process;
    bool m_Running = false;
    bool m_Frozen = false;
};

}  // namespace test_support
