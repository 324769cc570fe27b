/*
 * Reads the user and group file into one set shared by the whole process and answers logins, name
 * look-ups and listings from it. Those queries go through Data(), which takes the process lock,
 * loads the file when no set is held and keeps a shared pointer in the asking object. A set is
 * published only after a complete parse; a failed load leaves none and records a status and a
 * reason instead. The next query then tries the file again.
 */
#include "security/security_data.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "foundation/file_utils.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "platform/archive.h"

namespace {

// Larger than any real user list; a bigger file is treated as damaged rather than read.
constexpr off_t kMaxDataFileSize = 16 * 1024 * 1024;

// The fields are read and written under the lock. The set is shared as const, so a reload swaps
// the pointer while objects holding the former set go on reading it unchanged.
struct ProcessSecurityData {
    std::recursive_mutex lock;
    std::shared_ptr<const SecurityDataSet> data;  // null while not loaded
    SecurityLoadStatus status = SecurityLoadStatus::kNotLoaded;
    std::string error;
};

// Built on first use, so it is ready even for a call made during static initialisation.
ProcessSecurityData& Process() {
    static ProcessSecurityData process;
    return process;
}

const platform::ArchiveClassRegistry& SecurityFileClasses() {
    static const platform::ArchiveClassRegistry registry = [] {
        platform::ArchiveClassRegistry r;
        RegisterSecurityArchiveClasses(r);
        return r;
    }();
    return registry;
}

// The file's bytes, wiped when this goes away (they hold the passwords in clear).
class SecretBytes {
public:
    // OPENSSL_cleanse is not optimised away, as a plain memset before freeing could be. The
    // destructor covers early returns and exceptions alike.
    ~SecretBytes() {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytes;
};

// Reads the whole file without stdio buffering so no copy of its bytes stays behind.
// Answers 0 or the errno of the failure (EFBIG for an oversized file).
int ReadSecretFile(const std::string& path, SecretBytes& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    struct stat st {};
    // Asks the open descriptor, not the path, so type and size belong to the very file that is
    // read.
    if (::fstat(fd, &st) != 0) {
        result = errno;
    } else if (!S_ISREG(st.st_mode)) {
        // Stands for everything that is not a regular file, so a device is reported with this
        // error too.
        result = EISDIR;
    } else if (st.st_size > kMaxDataFileSize) {
        // The limit itself is accepted: 16777216 bytes are read, one more gives EFBIG.
        result = EFBIG;
    } else {
        // Sized once before reading: a buffer growing along the way would reallocate and leave
        // unwiped copies behind. Bytes added to the file after fstat are not read.
        out.bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out.bytes.size()) {
            const ssize_t n = ::read(fd, out.bytes.data() + done, out.bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = errno;
                break;
            }
            if (n == 0)
                break;  // shrank while reading: parse what is there
            done += static_cast<size_t>(n);
        }
        // Cuts off the unread tail, so the parser sees only bytes that came from the file.
        out.bytes.resize(done);
    }
    ::close(fd);
    return result;
}

void SetStatus(ProcessSecurityData& process, SecurityLoadStatus status, std::string error) {
    process.status = status;
    process.error = std::move(error);
}

// Reads the file into the process-wide data; called under the process lock.
void LoadFromFile(ProcessSecurityData& process) {
    // Dropped first, so each early return below leaves the process without data.
    process.data.reset();
    std::string path;
    CSecurityData::GetDataFilePath(&path);
    std::string folder;
    theGlobal.GetAppFolder(folder);
    // Which of two spellings counts would be up to whoever wrote one last: neither does.
    if (const std::string spellings = SpellingsRefusal(folder, CSecurityData::kDataFileName); !spellings.empty()) {
        SetStatus(process, SecurityLoadStatus::kTwoSpellings, spellings);
        WriteTraceText("Security: the security data file cannot be used: %s", spellings);
        return;
    }

    std::error_code ec;
    // Does not follow links: a link to nowhere counts as present, fails to open and ends as
    // kUnreadable, not as kMissing, which means that no security is configured.
    const auto st = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(st)) {
        SetStatus(process, SecurityLoadStatus::kMissing, {});
        return;
    }
    SecretBytes file;
    if (const int error = ReadSecretFile(path, file); error != 0) {
        SetStatus(process, SecurityLoadStatus::kUnreadable, std::strerror(error));
        WriteTraceTextInt("Security: cannot read %s (errno %d)", path, error);
        return;
    }
    // Filled privately and published at the end, so a parse that throws halfway never shows a
    // partial set.
    auto data = std::make_shared<SecurityDataSet>();
    try {
        const uint32_t version = CSecurityData::ParseDataFile(file.bytes, *data);
        if (version > CSecurityData::kNewestFileVersion) {
            SetStatus(process, SecurityLoadStatus::kNewerFile, "This file is from a newer version");
            WriteTraceUnsigned("Security: security data file version %u is newer than this program", version);
            return;
        }
    } catch (const platform::UserException&) {
        // No trace here: ReadItemVersion has already shown and traced the message.
        SetStatus(process, SecurityLoadStatus::kNewerRecord, "This file is from a newer version");
        return;
    } catch (const platform::ArchiveException& e) {
        SetStatus(process, SecurityLoadStatus::kDamaged, std::string("the file is damaged: ") + e.what());
        WriteTraceText("Security: the security data file is damaged: %s", e.what());
        return;
    }
    process.data = std::move(data);
    SetStatus(process, SecurityLoadStatus::kLoaded, {});
}

}  // namespace

std::string SpellingsRefusal(const std::string& folder, std::string_view name) {
    const std::vector<std::string> spellings = SpellingsInFolder(folder, name);
    if (spellings.size() < 2)
        return {};
    // The colon is the last character only before the first name, since each name ends in a quote.
    // Names A and B give: spelling: "A", "B"; one of them must go.
    std::string text = "it is there in more than one spelling:";
    for (const std::string& spelling : spellings)
        text += (text.back() == ':' ? " \"" : ", \"") + DisplayName(folder + "/" + spelling) + '"';
    return text + "; one of them must go";
}

uint32_t CSecurityData::ParseDataFile(std::span<const uint8_t> bytes, SecurityDataSet& set) {
    platform::Archive ar = platform::Archive::ForLoading(bytes, SecurityFileClasses());
    const uint32_t version = ar.ReadU32();
    // Text or noise where the version word belongs is damage, not a file of a later program.
    platform::RefuseImpossibleVersion(version, "file");
    if (version > kNewestFileVersion)
        return version;
    // Both lists are read into a local set, users first as in the file, so an exception leaves the
    // caller's set as it was. Versions 0 and 1 are read alike.
    SecurityDataSet loaded;
    ReadSecurityList(ar, loaded.users);
    ReadSecurityList(ar, loaded.groups);
    set = std::move(loaded);
    return version;
}

bool CSecurityData::Load() { return Data() != nullptr; }

// Other CSecurityData objects keep the former set until their next query.
bool CSecurityData::Reload() {
    ProcessSecurityData& process = Process();
    std::lock_guard lock(process.lock);
    LoadFromFile(process);
    m_Data = process.data;
    return m_Data != nullptr;
}

// The pointer is owned by m_Data. A later call on this object may swap m_Data after a reload, so
// pointers into the former set last only while someone else holds it, for instance through
// GetDataSet().
const SecurityDataSet* CSecurityData::Data() {
    ProcessSecurityData& process = Process();
    std::lock_guard lock(process.lock);
    if (!process.data)
        LoadFromFile(process);
    m_Data = process.data;
    return m_Data.get();
}

// Does not load anything: before the first query the answer is kNotLoaded.
SecurityLoadStatus CSecurityData::GetLoadStatus() {
    ProcessSecurityData& process = Process();
    std::lock_guard lock(process.lock);
    return process.status;
}

std::string CSecurityData::GetLoadError() {
    ProcessSecurityData& process = Process();
    std::lock_guard lock(process.lock);
    return process.error;
}

// *user points into the set held by m_Data and is written only when the login is accepted.
int CSecurityData::CheckLogin(const std::string& login, const std::string& password, const CSecurityUser** user) {
    const SecurityDataSet* data = Data();
    if (!data)
        return 1;
    return data->users.CheckLogin(login, password, user);
}

// Also true when no data could be loaded; GetLoadStatus tells the two cases apart.
bool CSecurityData::HasNoUsers() {
    const SecurityDataSet* data = Data();
    return !data || data->users.IsEmpty();
}

// Users come first, so a SID found in both lists answers the user's name. Empty when neither list
// has a name for it.
std::string CSecurityData::GetNameBySid(const CSecuritySID& sid) {
    const SecurityDataSet* data = Data();
    if (!data)
        return {};
    std::string name = data->users.GetNameBySid(sid);
    return name.empty() ? data->groups.GetNameBySid(sid) : name;
}

// Appends without clearing `out`. Names are copied, but the SID pointers lead into the set this
// object holds.
void CSecurityData::GetUsers(std::vector<SecurityPrincipal>& out) {
    if (const SecurityDataSet* data = Data())
        for (const auto& user : data->users)
            out.push_back({&user->GetSid(), user->GetName(), user->GetDescription()});
}

void CSecurityData::GetGroups(std::vector<SecurityPrincipal>& out) {
    if (const SecurityDataSet* data = Data())
        for (const auto& group : data->groups)
            out.push_back({&group->GetSid(), group->GetName(), group->GetDescription()});
}

bool CSecurityData::GetDataFilePath(std::string* path) {
    if (!path)
        return false;
    std::string folder;
    theGlobal.GetAppFolder(folder);
    // Security must not turn off because the file's name is spelled in another case.
    *path = FileInFolderNoCase(folder, kDataFileName);
    return true;
}

// Objects that already hold a set keep it until their next query, which reads the file again.
void CSecurityData::ResetForTesting() {
    ProcessSecurityData& process = Process();
    std::lock_guard lock(process.lock);
    process.data.reset();
    SetStatus(process, SecurityLoadStatus::kNotLoaded, {});
}

namespace {
const ProcessStateReset g_ResetSecurityData("security data", CSecurityData::ResetForTesting);
}  // namespace
