#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Opens path for appending (accessMode O_WRONLY or O_RDWR), created 0600 when missing, never
// through a symbolic link, and keeps it only when it is a regular file (EINVAL otherwise): -1 with
// errno set when refused. O_NONBLOCK stays on: a FIFO or a device must not hang the open.
int OpenRegularForAppend(const char* path, int accessMode, struct stat& st) noexcept {
    const int fd = ::open(path, accessMode | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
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
    return std::strerror(error);
}

ProgramLogFile OpenProgramLogForAppend(const std::string& path) {
    ProgramLogFile log;
    // Read and write: the first line is checked on the very file that is then appended to.
    struct stat st {};
    const int fd = OpenRegularForAppend(path.c_str(), O_RDWR, st);
    if (fd < 0) {
        log.refusal = LogFileOpenErrorText(errno);
        return log;
    }
    if (st.st_uid != ::geteuid()) {
        log.refusal = "it belongs to another user";
    } else if (st.st_size > 0) {
        // The first line and its line end.
        std::string head(kLogFileFirstLine.size() + 1, '\0');
        const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
        if (got < 0)
            log.refusal = std::strerror(errno);
        else if (static_cast<size_t>(got) != head.size() ||
                 head.compare(0, kLogFileFirstLine.size(), kLogFileFirstLine) != 0 ||
                 (head.back() != '\r' && head.back() != '\n'))
            log.refusal = "it is not a log file of this program (it holds other text)";
    }
    if (!log.refusal.empty()) {
        ::close(fd);
        return log;
    }
    EndNonBlocking(fd);
    log.fd = fd;
    log.empty = st.st_size == 0;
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
