#include "engine/files/transfer_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/result_codes.h"
#include "platform/safe_file.h"

namespace {

std::string NativePath(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

int OpenFlags(TransferFileMode mode, short& lockType) {
    // Never blocks: a pipe or a device among the names would hold the open until a peer appears.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    lockType = F_WRLCK;
    switch (mode) {
    case TransferFileMode::ReadShared:
        flags |= O_RDONLY;
        lockType = F_RDLCK;
        break;
    case TransferFileMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    return flags;
}

// The rest of an open once the descriptor is there (or not): only regular files, the lock.
// `remove` takes away a file this open just created when the lock cannot be had.
template <class Remove>
uint32_t FinishOpen(int opened, int openErrno, TransferFileMode mode, short lockType, int& fd, Remove remove) {
    if (opened < 0) {
        // A pipe without a reader refuses a non-blocking writer: it is no file to transfer.
        if (openErrno == ENXIO)
            return platform::kErrorAccessDenied;
        // The read-side open's refusal of anything but a regular file.
        if (mode == TransferFileMode::ReadShared && (openErrno == EINVAL || openErrno == EISDIR))
            return platform::kErrorAccessDenied;
        return platform::ResultCodeFromErrno(openErrno, platform::ErrnoContext::File);
    }
    struct stat info {};
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(opened);
        return platform::kErrorAccessDenied;  // only regular files are transferred
    }
    // Regular files never block; later reads and writes of the descriptor stay plain.
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);

    struct flock lock {};
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(opened, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(opened);
        // A file this call just created must not stay behind as an empty leftover.
        if (mode == TransferFileMode::CreateNew)
            remove();
        if (error == EAGAIN || error == EACCES)
            return platform::kErrorSharingViolation;
        return platform::ResultCodeFromErrno(error, platform::ErrnoContext::File);
    }
    fd = opened;
    return platform::kErrorSuccess;
}

// The path with '/' separators, no "." or empty components, no trailing separator.
std::string CleanPath(const std::string& path) {
    std::string out;
    size_t i = 0;
    const std::string native = NativePath(path);
    while (i <= native.size()) {
        size_t j = native.find('/', i);
        if (j == std::string::npos)
            j = native.size();
        const std::string part = native.substr(i, j - i);
        if (!part.empty() && part != ".")
            out += "/" + part;
        i = j + 1;
    }
    return out.empty() ? std::string("/") : out;
}

// Where the descriptor really is, from /proc.
std::string DescriptorPath(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

uint32_t OpenTransferFile(const std::string& path, TransferFileMode mode, int& fd) {
    fd = -1;
    short lockType = F_WRLCK;
    const int flags = OpenFlags(mode, lockType);
    const std::string native = NativePath(path);
    // A read takes the one rule for files a document names (no wait, regular files only).
    const int opened = mode == TransferFileMode::ReadShared ? platform::OpenNamedFileForReading(native.c_str())
                                                            : ::open(native.c_str(), flags, 0666);
    return FinishOpen(opened, errno, mode, lockType, fd, [&] { ::unlink(native.c_str()); });
}

uint32_t OpenTransferFileBeneath(const std::string& folder, const std::string& path, TransferFileMode mode, int& fd) {
    fd = -1;
    if (folder.empty() || path.empty() || NativePath(folder)[0] != '/' || NativePath(path)[0] != '/')
        return kTransferOutsideFolder;
    const std::string root = CleanPath(folder);
    const std::string full = CleanPath(path);
    if (root != "/" && (full.size() <= root.size() + 1 || full.compare(0, root.size() + 1, root + "/") != 0))
        return kTransferOutsideFolder;
    const std::string relative = full.substr(root == "/" ? 1 : root.size() + 1);
    const int folderFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return platform::ResultCodeFromErrno(errno, platform::ErrnoContext::Path);
    short lockType = F_WRLCK;
    open_how how{};
    how.flags = static_cast<uint64_t>(OpenFlags(mode, lockType));
    how.mode = (how.flags & O_CREAT) != 0 ? 0666 : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int opened = static_cast<int>(::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how));
    int openErrno = errno;
    if (opened < 0 && (openErrno == ENOSYS || openErrno == EPERM)) {
        // An older kernel, or a sandbox that refuses the call: open, then make sure the file found lies below the
        // folder.
        opened = ::openat(folderFd, relative.c_str(), static_cast<int>(how.flags), static_cast<mode_t>(how.mode));
        openErrno = errno;
        const std::string base = DescriptorPath(folderFd);
        const std::string where = opened >= 0 ? DescriptorPath(opened) : std::string();
        if (opened >= 0 && (base.empty() || where.compare(0, base.size() + 1, base == "/" ? "/" : base + "/") != 0)) {
            ::close(opened);
            opened = -1;
            openErrno = EXDEV;
        }
    }
    uint32_t result;
    if (opened < 0 && (openErrno == EXDEV || openErrno == ELOOP)) {
        result = kTransferOutsideFolder;
    } else {
        result = FinishOpen(opened, openErrno, mode, lockType, fd, [&] { ::unlinkat(folderFd, relative.c_str(), 0); });
    }
    ::close(folderFd);
    return result;
}

void CloseTransferFile(int fd) {
    if (fd >= 0)
        ::close(fd);
}

uint32_t TransferFile::Open(const std::string& path, TransferFileMode mode) {
    CloseTransferFile(m_Fd);
    return OpenTransferFile(path, mode, m_Fd);
}
