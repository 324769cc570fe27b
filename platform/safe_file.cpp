#include "platform/safe_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/log_text.h"

namespace platform {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkChain = 40;

}  // namespace

namespace {

// File systems of the kernel's own: procfs and sysfs, and what is mounted below /sys (configfs and
// fusectl have no name in linux/magic.h).
constexpr unsigned long kKernelFileSystems[] = {
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    SECURITYFS_MAGIC,
    EFIVARFS_MAGIC,
    BPF_FS_MAGIC,
    PSTOREFS_MAGIC,
    BINFMTFS_MAGIC,
    SELINUX_MAGIC,
    SMACK_MAGIC,
    0x62656570 /* configfs */,
    0x65735543 /* fusectl */,
};

// Whether the open file lies on a kernel file system. devtmpfs tells itself apart from tmpfs by no
// type of its own, so a file on the file system mounted at /dev counts as the kernel's too (when
// /dev is a mount of its own, as it is wherever devtmpfs is used).
bool IsKernelFile(int fd, const struct stat& st) noexcept {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return true;  // unknown: not taken
    for (const unsigned long type : kKernelFileSystems)
        if (static_cast<unsigned long>(fs.f_type) == type)
            return true;
    struct stat dev {};
    struct stat root {};
    return ::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0 && dev.st_dev != root.st_dev && st.st_dev == dev.st_dev;
}

// Opens path for appending (accessMode O_WRONLY or O_RDWR), created 0600 when missing and create
// is set, never through a symbolic link, and keeps it only when it is a regular file (EINVAL
// otherwise) of no kernel file system (kKernelFileError): -1 with errno set when refused. O_NONBLOCK
// stays on: a FIFO or a device must not hang the open.
int OpenRegularForAppend(const char* path, int accessMode, struct stat& st, bool create = true) noexcept {
    const int fd = ::open(
        path, accessMode | O_APPEND | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (IsKernelFile(fd, st))
        error = kKernelFileError;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A descriptor that is kept: its writes wait again, as on any file.
void EndNonBlocking(int fd) noexcept {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i])
            return false;
    }
    return true;
}

}  // namespace

int OpenLogFileForAppend(const char* path) noexcept {
    struct stat st {};
    const int fd = OpenRegularForAppend(path, O_WRONLY, st);
    if (fd >= 0)
        EndNonBlocking(fd);
    return fd;
}

std::string LogFileOpenErrorText(int error) {
    if (error == ELOOP)
        return "it is a symbolic link";
    if (error == EINVAL || error == ENXIO)
        return "it is not a regular file";
    if (error == kKernelFileError)
        return "it is a file of the kernel's own (proc, sys or dev file system)";
    return std::strerror(error);
}

OwnLogFile OpenOwnLogForAppend(const char* path, bool create) noexcept {
    OwnLogFile log;
    // Read and write: the first line is checked on the very file that is then appended to.
    struct stat st {};
    const int fd = OpenRegularForAppend(path, O_RDWR, st, create);
    if (fd < 0) {
        log.refusal = LogFileRefusal::kOpenFailed;
        log.error = errno;
        return log;
    }
    if (st.st_uid != ::geteuid()) {
        log.refusal = LogFileRefusal::kAnotherUser;
    } else if (st.st_size > 0) {
        // The first line and its line end.
        char head[kLogFileFirstLine.size() + 1];
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got < 0) {
            log.refusal = LogFileRefusal::kOpenFailed;
            log.error = errno;
        } else if (static_cast<size_t>(got) != sizeof head ||
                   kLogFileFirstLine.compare(std::string_view(head, kLogFileFirstLine.size())) != 0 ||
                   (head[sizeof head - 1] != '\r' && head[sizeof head - 1] != '\n')) {
            log.refusal = LogFileRefusal::kNotOurLog;
        }
    }
    if (log.refusal != LogFileRefusal::kNone) {
        ::close(fd);
        return log;
    }
    EndNonBlocking(fd);
    log.fd = fd;
    log.empty = st.st_size == 0;
    return log;
}

bool IsNewLogFileName(std::string_view path, std::string_view ownFolder) {
    std::string_view named = path;
    if (!ownFolder.empty() && path.size() > ownFolder.size() && path.compare(0, ownFolder.size(), ownFolder) == 0 &&
        (ownFolder.back() == '/' || path[ownFolder.size()] == '/'))
        named = path.substr(ownFolder.size());
    if (!EndsWithNoCase(named, ".log") && !EndsWithNoCase(named, ".txt"))
        return false;
    size_t start = 0;
    while (start <= named.size()) {
        size_t end = named.find('/', start);
        if (end == std::string_view::npos)
            end = named.size();
        if (end > start && named[start] == '.')
            return false;
        start = end + 1;
    }
    return true;
}

ProgramLogFile OpenProgramLogForAppend(const std::string& path, std::string_view ownFolder) {
    ProgramLogFile log;
    const bool logName = IsNewLogFileName(path, ownFolder);
    const OwnLogFile own = OpenOwnLogForAppend(path.c_str(), logName);
    switch (own.refusal) {
    case LogFileRefusal::kNone:
        log.fd = own.fd;
        log.empty = own.empty;
        break;
    case LogFileRefusal::kOpenFailed:
        log.refusal = !logName && own.error == ENOENT
                          ? "a new log file's name must end in .log or .txt, and no part of its path may begin "
                            "with a dot"
                          : LogFileOpenErrorText(own.error);
        break;
    case LogFileRefusal::kAnotherUser: log.refusal = "it belongs to another user"; break;
    case LogFileRefusal::kNotOurLog: log.refusal = "it is not a log file of this program (it holds other text)"; break;
    }
    return log;
}

mode_t ReplacementMode(const struct stat& old, mode_t fresh, mode_t mask) {
    return old.st_uid == ::geteuid() ? (old.st_mode & mask) : (fresh & old.st_mode);
}

int ResolveWriteTarget(const std::string& path, WriteTarget& target) {
    target.path = path;
    target.refusedLink.clear();
    for (int step = 0;; ++step) {
        struct stat st {};
        if (::lstat(target.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;  // a file, or none yet: the write creates it
        if (st.st_uid != ::geteuid()) {
            target.refusedLink = target.path;
            return 0;
        }
        if (step == kMaxLinkChain)
            return ELOOP;
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t length = ::readlink(target.path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return errno;
        if (static_cast<size_t>(length) >= buffer.size())
            return ENAMETOOLONG;  // the link changed under us
        std::string next(buffer.data(), static_cast<size_t>(length));
        if (next.empty())
            return ENOENT;
        if (next.front() != '/') {
            const size_t slash = target.path.find_last_of('/');
            if (slash != std::string::npos)
                next = target.path.substr(0, slash + 1) + next;
        }
        target.path = std::move(next);
    }
}

std::string RefusedLinkText(const std::string& link) {
    return "the symbolic link \"" + link + "\" belongs to another user and is not followed";
}

}  // namespace platform
