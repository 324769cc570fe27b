#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkChain = 40;

}  // namespace

int OpenLogFileForAppend(const char* path) noexcept {
    // O_NONBLOCK: opening a FIFO without reader or a device must not hang the writer.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string LogFileOpenErrorText(int error) {
    if (error == ELOOP)
        return "it is a symbolic link";
    if (error == EINVAL || error == ENXIO)
        return "it is not a regular file";
    return std::strerror(error);
}

ProgramLogFile OpenProgramLogForAppend(const std::string& path, std::string_view firstLine) {
    ProgramLogFile log;
    // Read and write: the first line is checked on the very file that is then appended to.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        log.refusal = LogFileOpenErrorText(errno);
        return log;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        log.refusal = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        log.refusal = LogFileOpenErrorText(EINVAL);
    else if (st.st_uid != ::geteuid())
        log.refusal = "it belongs to another user";
    else if (st.st_size > 0) {
        // firstLine and its line end.
        std::string head(firstLine.size() + 1, '\0');
        const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
        if (got < 0)
            log.refusal = std::strerror(errno);
        else if (static_cast<size_t>(got) != head.size() || head.compare(0, firstLine.size(), firstLine) != 0 ||
                 (head.back() != '\r' && head.back() != '\n'))
            log.refusal = "it is not a log file of this program (it holds other text)";
    }
    if (!log.refusal.empty()) {
        ::close(fd);
        return log;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    log.fd = fd;
    log.empty = st.st_size == 0;
    return log;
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
