#include "platform/file_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

#include "platform/leftover_files.h"

namespace platform {

namespace {

std::atomic<uint32_t> g_ReplacementCounter{0};

// Room the temporary name needs after its prefix: host and boot tags, the pid, a counter and the
// random letters.
constexpr size_t kTemporaryTailRoom = 17 + 1 + 10 + 1 + 10 + 1 + 6;

// The replacements whose data an end at once keeps. Never destroyed: a thread left to end on
// its own may still let go of its replacement while the process's statics are torn down.
struct UnfinishedReplacements {
    std::mutex lock;
    std::set<FileReplacement*> replacements;
};
UnfinishedReplacements& Unfinished() {
    static auto* unfinished = new UnfinishedReplacements;
    return *unfinished;
}

void ForgetUnfinished(FileReplacement* replacement) {
    std::lock_guard lock(Unfinished().lock);
    Unfinished().replacements.erase(replacement);
}

// Moves tempName to name + suffix ("<suffix>1"... when taken; the name part shortened to fit),
// replacing nothing. 0 (keptName := the name it has) or an errno.
int RenameToKept(int folder, const std::string& tempName, const std::string& name, const std::string& suffix,
                 std::string& keptName) {
    for (int n = 0; n < 1000; ++n) {
        const std::string end = n == 0 ? suffix : suffix + std::to_string(n);
        // The name says what the file is; the name part is shortened where the whole would be too long.
        const std::string candidate = name.substr(0, NAME_MAX - end.size()) + end;
        int moved = ::renameat2(folder, tempName.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = ::linkat(folder, tempName.c_str(), folder, candidate.c_str(), 0);
            if (moved == 0)
                ::unlinkat(folder, tempName.c_str(), 0);
        }
        if (moved == 0) {
            keptName = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

}  // namespace

mode_t ReplacingFileMode(int folderFd, const std::string& name, mode_t newFileMode, mode_t maxMode) {
    const mode_t fresh = newFileMode != 0 ? newFileMode : NewFileMode();
    struct stat old {};
    mode_t mode = fresh;
    // The name itself, never what a link there leads to: a link another user put there would hand
    // the mode of a file of her choosing to the user's program.
    if (::fstatat(folderFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        mode = old.st_uid == ::geteuid() ? old.st_mode : (fresh & old.st_mode);
    return mode & maxMode & 0777;
}

int FileReplacement::Begin(const FolderHandle& folder, const std::string& name, const ReplacementOptions& options) {
    Discard();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return EINVAL;
    if (name.size() > NAME_MAX)
        return ENAMETOOLONG;
    if (const int error = m_Folder.OpenFrom(folder, "."); error != 0)
        return error;
    m_Options = options;
    if (m_Options.temporaryPrefix.empty() || m_Options.temporaryPrefix.size() + kTemporaryTailRoom > NAME_MAX)
        m_Options.temporaryPrefix = kShortReplacementPrefix;
    if (m_Options.sweepLeftovers)
        RemoveLeftoverTemporariesIn(m_Folder.Fd(), m_Options.temporaryPrefix);
    std::string temp;
    const int fd = CreateTemporaryFileIn(
        m_Folder,
        TemporaryFileStem(m_Options.temporaryPrefix) + std::to_string(g_ReplacementCounter.fetch_add(1)) + "-", temp);
    if (fd < 0) {
        const int error = errno;
        m_Folder.Close();
        return error;
    }
    m_Fd = fd;
    m_Name = name;
    m_TempName = std::move(temp);
    m_WriteError = 0;
    m_Written = 0;
    if (!m_Options.keepSuffixAtEnd.empty()) {
        std::lock_guard lock(Unfinished().lock);
        Unfinished().replacements.insert(this);
    }
    return 0;
}

int KeepUnfinishedReplacements() {
    std::lock_guard lock(Unfinished().lock);
    int kept = 0;
    for (FileReplacement* replacement : Unfinished().replacements) {
        std::string name;
        if (RenameToKept(replacement->Folder().Fd(), replacement->TemporaryName(), replacement->Name(),
                         replacement->KeepSuffixAtEnd(), name) == 0)
            ++kept;
    }
    Unfinished().replacements.clear();
    return kept;
}

std::string FileReplacement::TemporaryPath() const {
    if (m_TempName.empty())
        return {};
    return m_Folder.Path() == "/" ? "/" + m_TempName : m_Folder.Path() + "/" + m_TempName;
}

bool FileReplacement::Write(const void* data, size_t size) {
    if (m_WriteError != 0)
        return false;
    if (m_Fd < 0) {
        m_WriteError = EBADF;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_Fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_WriteError = n < 0 ? errno : EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        m_Written += static_cast<uint64_t>(n);
    }
    return true;
}

void FileReplacement::SetWriteError(int error) {
    if (m_WriteError == 0)
        m_WriteError = error != 0 ? error : EIO;
}

void FileReplacement::CloseFd() {
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}

int AddOwnModeBits(int fd, mode_t bits) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    if ((info.st_mode & bits & 0777) == (bits & 0777))
        return 0;
    if (info.st_uid != ::geteuid())
        return EPERM;
    return ::fchmod(fd, (info.st_mode | bits) & 0777) == 0 ? 0 : errno;
}

int FileReplacement::Commit(const std::function<int()>& beforeReplace) {
    if (m_TempName.empty() || m_Fd < 0)
        return EBADF;
    // A file with a gap is not the one meant: it never takes the name.
    if (m_WriteError != 0)
        return m_WriteError;
    const int folder = m_Folder.Fd();
    struct stat old {};
    const bool hadFile = ::fstatat(folder, m_Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    if (m_Options.keepOwner && hadFile && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Not being allowed to is no error: the file is then the writer's.
        if (::fchown(m_Fd, old.st_uid, old.st_gid) != 0) {
        }
    }
    // After the owner: a change of owner drops the set-ID bits, and none are given anyway.
    const mode_t mode = ReplacingFileMode(folder, m_Name, m_Options.newFileMode, m_Options.maxMode) |
                        (m_Options.requiredMode & m_Options.maxMode & 0777);
    if (::fchmod(m_Fd, mode) != 0)
        return errno;
    if (::fsync(m_Fd) != 0 && errno != EINVAL) {
        const int error = errno;
        SetWriteError(error);
        return error;
    }
    if (beforeReplace) {
        if (const int refused = beforeReplace(); refused != 0)
            return refused;
    }
    ForgetUnfinished(this);
    if (::renameat(folder, m_TempName.c_str(), folder, m_Name.c_str()) != 0)
        return errno;
    CloseFd();
    m_TempName.clear();
    // The rename itself made durable; a failure here leaves the new contents in place.
    ::fsync(folder);
    m_Folder.Close();
    return 0;
}

int FileReplacement::Keep(const std::string& suffix, Kept& kept) {
    kept = Kept{};
    if (m_TempName.empty())
        return EBADF;
    const int folder = m_Folder.Fd();
    int result = 0;
    // A commit that failed may have given the file the destination's mode: the user's alone again.
    struct stat info {};
    if (m_Fd >= 0) {
        ::fchmod(m_Fd, 0600);
        ::fsync(m_Fd);
        if (::fstat(m_Fd, &info) != 0)
            result = errno;
    } else {
        result = EBADF;
    }
    ForgetUnfinished(this);
    std::string keptName;
    if (result == 0)
        result = RenameToKept(folder, m_TempName, m_Name, suffix, keptName);
    if (result == 0) {
        kept.name = keptName;
        kept.path = m_Folder.Path() == "/" ? "/" + keptName : m_Folder.Path() + "/" + keptName;
        kept.size = static_cast<uint64_t>(info.st_size);
        CloseFd();
        m_TempName.clear();
        m_Folder.Close();
        return 0;
    }
    Discard();
    return result;
}

void FileReplacement::Discard() {
    ForgetUnfinished(this);
    CloseFd();
    if (!m_TempName.empty())
        ::unlinkat(m_Folder.Fd(), m_TempName.c_str(), 0);
    m_TempName.clear();
    m_Folder.Close();
    m_WriteError = 0;
    m_Written = 0;
}

int ReplaceWithCopy(int sourceFd, const FolderHandle& folder, const std::string& name,
                    const std::string& temporaryPrefix) {
    struct stat source {};
    if (::fstat(sourceFd, &source) != 0)
        return errno;
    ReplacementOptions options;
    options.temporaryPrefix = temporaryPrefix;
    // A private program stays private; a program another user made set-ID is never set-ID here.
    options.maxMode = source.st_mode & 0777;
    FileReplacement copy;
    if (const int error = copy.Begin(folder, name, options); error != 0)
        return error;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(sourceFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;  // the copy is dropped
        if (n == 0)
            break;
        if (!copy.Write(buffer.data(), static_cast<size_t>(n)))
            return copy.WriteError();
    }
    return copy.Commit();
}

std::string KeptFileText(const FileReplacement::Kept& kept) {
    return kept.path + " (" + std::to_string(kept.size) + (kept.size == 1 ? " byte)" : " bytes)");
}

}  // namespace platform
