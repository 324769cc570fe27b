#include "engine/run/received_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/leftover_files.h"
#include "platform/result_codes.h"
#include "platform/safe_file.h"

namespace {

std::atomic<uint32_t> g_TempCounter{0};
constexpr size_t kWriteBufferSize = 64 * 1024;

uint32_t LastError() { return platform::ResultCodeFromErrno(errno); }

bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Copies up to limit bytes (all when limit < 0) of name in folder into fd; a missing source copies
// nothing. The source lies where other users may plant links: it is read only through links
// MayFollowLink allows (refusal names another), and only a regular file is read.
bool CopyPrefix(const platform::FolderHandle& folder, const std::string& name, int fd, int64_t limit,
                std::string& refusal) {
    platform::WriteTarget resolved;
    if (const int error = platform::ResolveWriteTargetIn(folder, name, resolved); error != 0) {
        errno = error;
        return false;
    }
    if (!resolved.refusedLink.empty()) {
        refusal = platform::RefusedLinkText(resolved.refusedLink);
        errno = EACCES;
        return false;
    }
    // Never blocks on a pipe or a device under the name; the end of the walk is not followed again,
    // so a link put there meanwhile is refused.
    const int in = ::openat(resolved.folder.Fd(), resolved.name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (in < 0)
        return errno == ENOENT;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        errno = EACCES;
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    int64_t left = limit;
    while (limit < 0 || left > 0) {
        size_t want = buffer.size();
        if (limit >= 0 && static_cast<int64_t>(want) > left)
            want = static_cast<size_t>(left);
        const ssize_t n = ::read(in, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
        left -= n;
    }
    ::close(in);
    return ok;
}

// The folder of path, opened (refusal names another user's link on the way); name := path's last
// component. 0 or a result code.
uint32_t OpenFolderOf(const std::string& path, platform::FolderHandle& folder, std::string& name,
                      std::string& refusal) {
    std::string folderPath;
    platform::SplitFolderAndName(path, folderPath, name);
    if (name.empty())
        return platform::kErrorInvalidName;
    if (const int error = folder.Open(folderPath); error != 0) {
        if (!folder.RefusedLink().empty())
            refusal = platform::RefusedLinkText(folder.RefusedLink());
        return platform::ResultCodeFromErrno(error);
    }
    return 0;
}

}  // namespace

CReceivedFile::~CReceivedFile() { Discard(); }

uint32_t CReceivedFile::Open(const std::string& destination, int64_t position) {
    Discard();
    m_Refusal.clear();
    platform::FolderHandle folder;
    std::string name;
    if (const uint32_t error = OpenFolderOf(destination, folder, name, m_Refusal); error != 0)
        return error;
    // A short name of our own: the final name may be as long as a name can be. Pieces left by a
    // receive whose process was killed go first.
    const std::string prefix = ".dnc-recv-";
    platform::RemoveLeftoverTemporariesIn(folder.Fd(), prefix);
    // 0600 from the start: an append or resume first copies the destination's bytes in.
    std::string tempName;
    const int fd = platform::CreateTemporaryFileIn(
        folder, platform::TemporaryFileStem(prefix) + std::to_string(g_TempCounter.fetch_add(1)) + "-", tempName);
    if (fd < 0)
        return LastError();
    m_Fd = fd;
    m_Buffer.reserve(kWriteBufferSize);
    m_Folder = std::move(folder);
    m_Name = std::move(name);
    m_TempName = std::move(tempName);
    m_TempPath = m_Folder.Path() + "/" + m_TempName;
    m_Destination = destination;
    if (position != 0) {
        if (!CopyPrefix(m_Folder, m_Name, fd, -1, m_Refusal)) {
            const uint32_t error = LastError();
            Discard();
            return error != 0 ? error : platform::kErrorReadFault;
        }
        if (position > 0 && ::lseek(fd, position, SEEK_SET) < 0) {
            const uint32_t error = LastError();
            Discard();
            return error;
        }
    }
    return 0;
}

bool CReceivedFile::Write(const void* data, uint32_t length, uint32_t& error) {
    error = 0;
    if (length == 0)
        return true;
    if (m_Fd < 0) {
        error = platform::kErrorInvalidHandle;
        return false;
    }
    if (m_Buffer.size() + length > kWriteBufferSize && !Flush(error))
        return false;
    if (length >= kWriteBufferSize) {
        if (!WriteAll(m_Fd, static_cast<const char*>(data), length)) {
            error = LastError();
            if (m_WriteError == 0)
                m_WriteError = error != 0 ? error : platform::kErrorWriteFault;
            return false;
        }
        return true;
    }
    const char* bytes = static_cast<const char*>(data);
    m_Buffer.insert(m_Buffer.end(), bytes, bytes + length);
    return true;
}

bool CReceivedFile::Flush(uint32_t& error) {
    error = 0;
    if (m_Buffer.empty())
        return true;
    const bool ok = WriteAll(m_Fd, m_Buffer.data(), m_Buffer.size());
    if (!ok) {
        error = LastError();
        if (m_WriteError == 0)
            m_WriteError = error != 0 ? error : platform::kErrorWriteFault;
    }
    m_Buffer.clear();
    return ok;
}

uint32_t CReceivedFile::Close() {
    if (m_Fd < 0)
        return 0;
    uint32_t result = 0;
    if (!Flush(result) && result == 0)
        result = platform::kErrorWriteFault;
    if (result == 0 && ::fdatasync(m_Fd) != 0 && errno != EINVAL)
        result = LastError();
    if (::close(m_Fd) != 0 && result == 0)
        result = LastError();
    m_Fd = -1;
    return result;
}

uint32_t CReceivedFile::Commit(const std::function<void()>& beforeReplace) {
    if (m_TempPath.empty())
        return platform::kErrorInvalidHandle;
    if (m_Fd >= 0) {
        // The mode of the file replaced when it is the user's own (a private program stays private),
        // else a new file's. Set before the data are visible under the destination's name.
        struct stat old {};
        const mode_t fresh = platform::NewFileMode();
        const mode_t mode = ::fstatat(m_Folder.Fd(), m_Name.c_str(), &old, 0) == 0
                                ? platform::ReplacementMode(old, fresh, 0777)
                                : fresh;
        if (::fchmod(m_Fd, mode) != 0) {
            const uint32_t error = LastError();
            Close();
            return error;  // the data stay for the caller
        }
    }
    if (const uint32_t result = Close(); result != 0)
        return result;  // the data stay for the caller
    // A piece that could not be written leaves a gap: the file is not the one the machine sent.
    if (m_WriteError != 0)
        return m_WriteError;
    if (beforeReplace)
        beforeReplace();
    if (::renameat(m_Folder.Fd(), m_TempName.c_str(), m_Folder.Fd(), m_Name.c_str()) != 0)
        return LastError();  // the data stay for the caller
    m_TempPath.clear();
    m_TempName.clear();
    return 0;
}

uint32_t CReceivedFile::KeepAsIncomplete(std::string& keptPath) {
    keptPath.clear();
    if (m_TempPath.empty())
        return platform::kErrorInvalidHandle;
    // The copy stays in the destination's folder, which others may read: it is the user's alone.
    uint32_t result = Close();  // what was written is kept, even when the last write failed
    // A commit that failed closed the file already, and gave it the destination's mode: the mode
    // is set through the name, never through a link planted in its place.
    const int folder = m_Folder.Fd();
    ::fchmodat(folder, m_TempName.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
    for (int n = 0; n < 1000; ++n) {
        const std::string suffix = n == 0 ? std::string(kIncompleteSuffix) : kIncompleteSuffix + std::to_string(n);
        // The name says what the file is; the base name is shortened where the whole would be too long.
        const std::string candidate = m_Name.substr(0, NAME_MAX - suffix.size()) + suffix;
        // Never replaces a file: an earlier incomplete file of the same name stays as well.
        int moved = ::renameat2(folder, m_TempName.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = ::linkat(folder, m_TempName.c_str(), folder, candidate.c_str(), 0);
            if (moved == 0)
                ::unlinkat(folder, m_TempName.c_str(), 0);
        }
        if (moved == 0) {
            m_TempPath.clear();
            m_TempName.clear();
            const size_t slash = m_Destination.find_last_of('/');
            keptPath = (slash == std::string::npos ? std::string() : m_Destination.substr(0, slash + 1)) + candidate;
            return 0;
        }
        if (errno != EEXIST) {
            result = LastError();
            break;
        }
    }
    if (result == 0)
        result = platform::kErrorFileExists;
    Discard();
    return result;
}

void CReceivedFile::Discard() {
    m_Buffer.clear();
    m_WriteError = 0;
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
    if (!m_TempName.empty())
        ::unlinkat(m_Folder.Fd(), m_TempName.c_str(), 0);
    m_TempName.clear();
    m_TempPath.clear();
    m_Folder.Close();
}

uint32_t LinkOrCopyFile(const std::string& source, const std::string& target) {
    // Both folders are reached once and every step goes through them.
    platform::FolderHandle sourceFolder;
    platform::FolderHandle targetFolder;
    std::string sourceName;
    std::string targetName;
    std::string refusal;
    if (const uint32_t error = OpenFolderOf(source, sourceFolder, sourceName, refusal); error != 0)
        return error;
    if (const uint32_t error = OpenFolderOf(target, targetFolder, targetName, refusal); error != 0)
        return error;
    const int to = targetFolder.Fd();
    ::unlinkat(to, targetName.c_str(), 0);
    if (::linkat(sourceFolder.Fd(), sourceName.c_str(), to, targetName.c_str(), 0) == 0)
        return 0;
    // The copy is private until it holds the program, then takes the program's mode.
    const int out = ::openat(to, targetName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return LastError();
    bool ok = CopyPrefix(sourceFolder, sourceName, out, -1, refusal);
    struct stat from {};
    if (ok && ::fstatat(sourceFolder.Fd(), sourceName.c_str(), &from, 0) == 0)
        ok = ::fchmod(out, platform::ReplacementMode(from, platform::NewFileMode(), 0777)) == 0;
    const uint32_t error = ok ? 0 : LastError();
    ::close(out);
    if (!ok)
        ::unlinkat(to, targetName.c_str(), 0);
    return ok ? 0 : (error != 0 ? error : platform::kErrorWriteFault);
}
