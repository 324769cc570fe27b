#include "engine/run/received_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/result_codes.h"
#include "platform/safe_file.h"

namespace {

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

// Opens name in folder for reading: the source lies where other users may plant links, so it is
// reached only through links MayFollowLink allows (refusal names another), and only a regular file
// is read. -1 with errno (ENOENT when there is none).
int OpenReceivedSource(const platform::FolderHandle& folder, const std::string& name, std::string& refusal) {
    platform::WriteTarget resolved;
    if (const int error = platform::ResolveWriteTargetIn(folder, name, resolved); error != 0) {
        errno = error;
        return -1;
    }
    if (!resolved.refusedLink.empty()) {
        refusal = platform::RefusedLinkText(resolved.refusedLink);
        errno = EACCES;
        return -1;
    }
    // Never blocks on a pipe or a device under the name; the end of the walk is not followed again,
    // so a link put there meanwhile is refused.
    const int in = ::openat(resolved.folder.Fd(), resolved.name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (in < 0)
        return -1;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        errno = EACCES;
        return -1;
    }
    return in;
}

// Copies up to limit bytes (all when limit < 0) of name in folder into fd; a missing source copies
// nothing.
bool CopyPrefix(const platform::FolderHandle& folder, const std::string& name, int fd, int64_t limit,
                std::string& refusal) {
    const int in = OpenReceivedSource(folder, name, refusal);
    if (in < 0)
        return errno == ENOENT && refusal.empty();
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
    platform::ReplacementOptions options;
    options.temporaryPrefix = kTemporaryPrefix;
    options.keepSuffixAtEnd = kIncompleteSuffix;
    if (const int error = m_File.Begin(folder, name, options); error != 0)
        return platform::ResultCodeFromErrno(error);
    m_TempPath = m_File.TemporaryPath();
    m_Destination = destination;
    if (position != 0) {
        // An append or resume first copies the destination's bytes in (the file is 0600 meanwhile).
        if (!CopyPrefix(m_File.Folder(), name, m_File.Fd(), -1, m_Refusal)) {
            const uint32_t error = LastError();
            Discard();
            return error != 0 ? error : platform::kErrorReadFault;
        }
        if (position > 0 && ::lseek(m_File.Fd(), position, SEEK_SET) < 0) {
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
    if (!m_File.IsOpen()) {
        error = platform::kErrorInvalidHandle;
        return false;
    }
    // Each piece goes to the file as it arrives: a program killed midway leaves every byte it had
    // received there, in order.
    if (!m_File.Write(data, length)) {
        error = platform::ResultCodeFromErrno(m_File.WriteError());
        return false;
    }
    return true;
}

uint32_t CReceivedFile::Commit(const std::function<int()>& beforeReplace) {
    if (!m_File.HasData())
        return platform::kErrorInvalidHandle;
    // A piece that could not be written leaves a gap: the file is not the one the machine sent,
    // and the data stay for the caller.
    if (const int error = m_File.Commit(beforeReplace); error != 0)
        return platform::ResultCodeFromErrno(error);
    m_TempPath.clear();
    return 0;
}

uint32_t CReceivedFile::KeepAsIncomplete(std::string& keptPath) {
    uint64_t size = 0;
    return KeepAsIncomplete(keptPath, size);
}

uint32_t CReceivedFile::KeepAsIncomplete(std::string& keptPath, uint64_t& keptSize) {
    keptPath.clear();
    keptSize = 0;
    if (!m_File.HasData())
        return platform::kErrorInvalidHandle;
    platform::FileReplacement::Kept kept;
    const int error = m_File.Keep(kIncompleteSuffix, kept);
    m_TempPath.clear();
    if (error != 0)
        return platform::ResultCodeFromErrno(error);
    const size_t slash = m_Destination.find_last_of('/');
    keptPath = (slash == std::string::npos ? std::string() : m_Destination.substr(0, slash + 1)) + kept.name;
    keptSize = kept.size;
    return 0;
}

void CReceivedFile::Discard() {
    m_File.Discard();
    m_TempPath.clear();
}

uint32_t CopyToBackup(const std::string& source, const std::string& target) {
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
    const int in = OpenReceivedSource(sourceFolder, sourceName, refusal);
    if (in < 0)
        return LastError();
    const int error = platform::ReplaceWithCopy(in, targetFolder, targetName);
    ::close(in);
    return error == 0 ? 0 : platform::ResultCodeFromErrno(error);
}
