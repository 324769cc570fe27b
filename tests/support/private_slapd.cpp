/*
 * Runs an OpenLDAP server of the test's own, reached through a Unix socket in a temporary folder.
 * Start() writes the configuration and the entries, loads them with slapadd, then spawns slapd and
 * waits until the socket accepts. The entries centre on the login name of the account running the
 * test, and each unit holds a different case for it, so a test picks its case by the search base.
 * Freeze() and Thaw() suspend and resume the server, and Stop() ends it in either state.
 */
#include "support/private_slapd.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/poll_until.h"
#include "tools/test_process/test_folders.h"

namespace test_support {
namespace {

constexpr const char kSlapd[] = "/usr/sbin/slapd";
constexpr const char kSlapadd[] = "/usr/sbin/slapadd";
constexpr uint32_t kToolWaitMs = 30000;

// Uses the effective uid, as the authz-regexp in Configuration does, so both mean the same user.
// Empty when the uid has no password entry, which Start() turns into a failure.
std::string OwnAccount() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return found->pw_name;
}

// In an ldapi URL the socket path stands where a host would, so its slashes must be escaped:
// "/tmp/a" becomes "%2Ftmp%2Fa", the slash being 0x2F. The unsigned byte keeps isalnum and the
// shift defined for characters above 127.
std::string PercentEncoded(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0f];
        }
    }
    return encoded;
}

// Active Directory's user class and the two attributes the check reads, with their own OIDs.
constexpr const char kActiveDirectorySchema[] = R"(
attributetype ( 1.2.840.113556.1.4.8 NAME 'userAccountControl'
  EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.2.840.113556.1.4.221 NAME 'sAMAccountName'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
objectclass ( 1.2.840.113556.1.5.9 NAME 'user' SUP organizationalPerson STRUCTURAL
  MAY ( userAccountControl $ sAMAccountName ) )
)";

std::string Configuration(const std::string& folder, const std::string& account) {
    const std::string suffix = kTestDirectorySuffix;
    const std::string self = "uid=" + account + ",ou=Enabled," + suffix;
    // slapd applies the first access rule that matches, so the rule for ou=Hidden must stay ahead
    // of the general one: there the entry is found but its employeeType cannot be read. The plus
    // sign is escaped twice, once for C++ and once for the quoted string in slapd.conf, so that
    // the regular expression sees a literal plus.
    return "include /etc/ldap/schema/core.schema\n"
           "include /etc/ldap/schema/cosine.schema\n"
           "include /etc/ldap/schema/inetorgperson.schema\n" +
           std::string(kActiveDirectorySchema) + "pidfile " + folder + "/slapd.pid\n" + "argsfile " + folder +
           "/slapd.args\n"
           "modulepath /usr/lib/ldap\n"
           "moduleload back_mdb\n"
           "moduleload ppolicy\n"
           // The peer credentials of the ldapi:// socket name the process's uid.
           "authz-regexp \"gidNumber=[0-9]+\\\\+uidNumber=" +
           std::to_string(geteuid()) + ",cn=peercred,cn=external,cn=auth\" \"" + self +
           "\"\n"
           "database mdb\n"
           "suffix \"" +
           suffix + "\"\n" + "directory " + folder + "/db\n" + "maxsize 1048576\n" + "overlay ppolicy\n" +
           "access to dn.subtree=\"ou=Hidden," + suffix + "\" attrs=employeeType by * none\n" +
           "access to * by dn.exact=\"" + self + "\" read by * none\n";
}

std::string Unit(const std::string& unit) {
    return "dn: ou=" + unit + "," + kTestDirectorySuffix + "\nobjectClass: organizationalUnit\nou: " + unit + "\n\n";
}

// The cn is what follows the equals sign of rdn, so "cn=First" gives "First". uid is passed apart
// from rdn, which lets two entries share one. A non-empty extra must end in a newline, as the
// blank line after it closes the record.
std::string Person(const std::string& rdn, const std::string& unit, const std::string& uid,
                   const std::string& extra = {}) {
    return "dn: " + rdn + ",ou=" + unit + "," + kTestDirectorySuffix +
           "\nobjectClass: inetOrgPerson\ncn: " + rdn.substr(rdn.find('=') + 1) + "\nsn: Operator\nuid: " + uid + "\n" +
           extra + "\n";
}

// Carries no uid attribute: the account stands in cn and sAMAccountName. The user class comes from
// the schema text in Configuration.
std::string AdUser(const std::string& unit, const std::string& account, const std::string& control) {
    return "dn: cn=" + account + ",ou=" + unit + "," + kTestDirectorySuffix + "\nobjectClass: user\ncn: " + account +
           "\nsn: Operator\nsAMAccountName: " + account + "\nuserAccountControl: " + control + "\n\n";
}

std::string Entries(const std::string& account) {
    std::string ldif = "dn: " + std::string(kTestDirectorySuffix) +
                       "\nobjectClass: dcObject\nobjectClass: organization\no: Vexa\ndc: vexa\n\n";
    for (const char* unit :
         {"Enabled", "Locked", "Retired", "Hidden", "Ad", "AdDisabled", "Nobody", "Twice", "OtherCase", "Long"})
        ldif += Unit(unit);
    const std::string self = "uid=" + account;
    ldif += Person(self, "Hidden", account, "employeeType: Retired\n");
    // uid values compare without regard to case, so a search for the account still finds this
    // entry, spelled the other way round.
    ldif += Person("uid=" + CaseFlipped(account), "OtherCase", CaseFlipped(account));
    ldif += Person(self, "Enabled", account, "employeeType: Operator\n");
    // The ppolicy module defines this attribute, so Configuration must go on loading it or slapadd
    // refuses the entry.
    ldif += Person(self, "Locked", account, "pwdAccountLockedTime: 20260101000000Z\n");
    ldif += Person(self, "Retired", account, "employeeType: Retired\n");
    ldif += AdUser("Ad", account, "66048");
    // 514 is 512 + 2, and the 2 bit of userAccountControl marks a disabled account; 66048 is 65536
    // + 512, without that bit.
    ldif += AdUser("AdDisabled", account, "514");
    ldif += Person("uid=someone-else", "Nobody", "someone-else");
    // Two names with one uid: a search for the account in this unit matches both.
    ldif += Person("cn=First", "Twice", account);
    ldif += Person("cn=Second", "Twice", account);
    // Three deep units of 90 characters: the server keeps each name part within its key size.
    std::string unit = "Long";
    // Each round puts a new unit below the last, ending with the c part, then b, a and Long. Every
    // part adds 94 characters ("ou=", 90 letters, a comma), so the person's name below them
    // exceeds 282.
    for (const char letter : {'a', 'b', 'c'}) {
        const std::string part(90, letter);
        ldif += "dn: ou=" + part + ",ou=" + unit + "," + kTestDirectorySuffix +
                "\nobjectClass: organizationalUnit\nou: " + part + "\n\n";
        unit = part + ",ou=" + unit;
    }
    ldif += Person(self, unit, account);
    return ldif;
}

// Flushes before testing the stream, since a full disk may show only then. Including
// file_contents.h here would make calls ambiguous with its WriteFile of the same parameters.
bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

bool Accepts(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps the last byte as terminator. A longer path would be cut short and
    // name another socket, so the folder's path has to be short.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// Every task of the process in the stopped state ('T' in /proc/<pid>/task/<tid>/stat).
bool AllThreadsStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold spaces or a closing one, so
        // the last is sought: in "123 (slapd) T" it is at 10 and the state at 12.
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T')
            return false;
        any = true;
    }
    // A listing that failed or was empty proves nothing about the threads, so it counts as not
    // stopped.
    return !error && any;
}

}  // namespace

// "Op1" becomes "oP1"; a name without letters comes back unchanged.
std::string CaseFlipped(const std::string& name) {
    std::string flipped = name;
    for (char& c : flipped) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(std::islower(byte) ? std::toupper(byte) : std::tolower(byte));
    }
    return flipped;
}

std::string PrivateSlapd::Base(const std::string& unit) { return "ou=" + unit + "," + kTestDirectorySuffix; }

// The work is in Start() because gtest's ASSERT macros return from the function, which a
// constructor does not allow.
PrivateSlapd::PrivateSlapd() : m_Folder(ShortFolderBase()), m_Account(OwnAccount()) { Start(); }

void PrivateSlapd::Start() {
    ASSERT_FALSE(m_Account.empty()) << "the process's uid has no login name";
    const std::string folder = m_Folder.Path();
    const std::string socketPath = m_Folder.Join("ldapi");
    m_Uri = "ldapi://" + PercentEncoded(socketPath);
    ASSERT_EQ(mkdir(m_Folder.Join("db").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(m_Folder.Join("slapd.conf"), Configuration(folder, m_Account)));
    ASSERT_TRUE(WriteFile(m_Folder.Join("entries.ldif"), Entries(m_Account)));

    platform::ChildProcess load;
    platform::SpawnRequest request;
    request.program = kSlapadd;
    request.arguments = {"-q", "-f", m_Folder.Join("slapd.conf"), "-l", m_Folder.Join("entries.ldif")};
    std::string error;
    ASSERT_EQ(load.Spawn(request, &error), 0u) << error;
    platform::ProcessExit loaded;
    // slapadd writes the database files itself, so it must have ended before slapd opens them.
    ASSERT_EQ(load.Wait(kToolWaitMs, &loaded), 0u);
    ASSERT_TRUE(loaded.exited && loaded.code == 0) << "slapadd refused the test directory";

    // -d keeps slapd in the foreground, a child of this process; level 0 prints nothing.
    request.program = kSlapd;
    request.arguments = {"-d", "0", "-f", m_Folder.Join("slapd.conf"), "-h", m_Uri};
    ASSERT_EQ(m_Process.Spawn(request, &error), 0u) << error;
    // Set before the checks below, so that the destructor still ends the server when one of them
    // returns early.
    m_Running = true;
    // A server that died also ends the wait, so its failure shows at once instead of after 30
    // seconds.
    ASSERT_TRUE(PollUntil([&] { return Accepts(socketPath) || !m_Process.IsRunning(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(m_Process.IsRunning()) << "slapd ended at start";
}

PrivateSlapd::~PrivateSlapd() { Stop(); }

void PrivateSlapd::Stop() {
    if (!m_Running)
        return;
    // A stopped process does not act on SIGTERM until it is continued.
    Thaw();
    m_Process.Kill(SIGTERM);
    if (m_Process.Wait(kToolWaitMs) != 0) {
        m_Process.Kill(SIGKILL);
        m_Process.Wait(kToolWaitMs);
    }
    m_Running = false;
}

// While frozen, the kernel still completes connections to the listening socket up to its backlog,
// so a client connects but gets no answer.
void PrivateSlapd::Freeze() {
    if (!m_Running || m_Frozen || m_Process.Kill(SIGSTOP) != 0)
        return;
    m_Frozen = true;
    // The signal only asks: wait until every thread of the server has stopped.
    EXPECT_TRUE(PollUntil([&] { return AllThreadsStopped(m_Process.Pid()); }, std::chrono::seconds(10)));
}

void PrivateSlapd::Thaw() {
    // m_Frozen stays set when the signal fails, so a later call tries again.
    if (m_Frozen && m_Process.Kill(SIGCONT) == 0)
        m_Frozen = false;
}

}  // namespace test_support
