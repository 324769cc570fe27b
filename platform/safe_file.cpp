#include "platform/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/log_text.h"

namespace platform {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkChain = 40;

std::atomic<void (*)()> g_FolderOpenedHook{nullptr};

void RunFolderOpenedHook() noexcept {
    if (void (*hook)() = g_FolderOpenedHook.load())
        hook();
}

// shown += "/" + name, in a buffer of PATH_MAX; "." stands for the working folder, "" for the root.
bool AppendComponent(char* shown, const char* name) noexcept {
    const size_t used = std::strlen(shown);
    const size_t length = std::strlen(name);
    if (std::strcmp(shown, ".") == 0) {
        if (length >= PATH_MAX)
            return false;
        std::memcpy(shown, name, length + 1);
        return true;
    }
    if (used + 1 + length >= PATH_MAX)
        return false;
    shown[used] = '/';
    std::memcpy(shown + used + 1, name, length + 1);
    return true;
}

// shown one folder up. The shown path names real folders only (links are replaced by their
// targets as they are met), so dropping its last name is the folder ".." reached.
bool AppendParent(char* shown) noexcept {
    char* last = std::strrchr(shown, '/');
    const char* name = last != nullptr ? last + 1 : shown;
    if (std::strcmp(name, "..") != 0 && std::strcmp(shown, ".") != 0) {
        if (last != nullptr)
            *last = '\0';  // "" is the root
        else if (*shown != '\0')
            std::strcpy(shown, ".");
        return true;
    }
    return AppendComponent(shown, "..");
}

// Opens `path` as a folder from startFd (AT_FDCWD: the working folder; an absolute path starts at
// the root), one component at a time: a folder is opened without following a link, and a link is
// followed only when MayFollowLink allows it (refused := the link's path, EACCES). shown holds the
// start's path ("." for the working folder, "" for the root) and ends as the folder's. The
// descriptor, or -1 with errno. Allocates nothing: the fault report opens its file from a signal
// handler.
int WalkToFolder(int startFd, const char* path, size_t pathLength, char* shown, char* refused) noexcept {
    refused[0] = '\0';
    char first[PATH_MAX];
    char second[PATH_MAX];
    if (pathLength >= sizeof first) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(first, path, pathLength);
    first[pathLength] = '\0';
    char* pending = first;
    char* spare = second;
    size_t at = 0;
    int current = -1;
    if (pending[0] == '/') {
        current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        shown[0] = '\0';
    } else if (startFd == AT_FDCWD) {
        current = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        current = ::fcntl(startFd, F_DUPFD_CLOEXEC, 0);
    }
    if (current < 0)
        return -1;
    int error = 0;
    int links = 0;
    while (error == 0) {
        while (pending[at] == '/')
            ++at;
        if (pending[at] == '\0')
            break;
        size_t end = at;
        while (pending[end] != '\0' && pending[end] != '/')
            ++end;
        char name[NAME_MAX + 1];
        if (end - at > NAME_MAX) {
            error = ENAMETOOLONG;
            break;
        }
        std::memcpy(name, pending + at, end - at);
        name[end - at] = '\0';
        at = end;
        if (std::strcmp(name, ".") == 0)
            continue;
        // O_PATH with O_NOFOLLOW opens a link itself: its owner and its text come from the very
        // link that was met, not from whatever is put under the name next.
        const int next = ::openat(current, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (next < 0 || ::fstat(next, &st) != 0) {
            error = errno;
            if (next >= 0)
                ::close(next);
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(current);
            current = next;
            if (!(std::strcmp(name, "..") == 0 ? AppendParent(shown) : AppendComponent(shown, name)))
                error = ENAMETOOLONG;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            ::close(next);
            error = ENOTDIR;
            break;
        }
        if (!MayFollowLink(st)) {
            ::close(next);
            std::strcpy(refused, shown);
            if (!AppendComponent(refused, name))
                refused[0] = '\0';
            error = EACCES;
            break;
        }
        // The link's text goes first in the spare buffer, what is left of the path after it.
        const ssize_t length = ::readlinkat(next, "", spare, PATH_MAX);
        ::close(next);
        if (length <= 0 || static_cast<size_t>(length) >= PATH_MAX) {
            error = length < 0 ? errno : (length == 0 ? ENOENT : ENAMETOOLONG);
            break;
        }
        if (++links > kMaxLinkChain) {
            error = ELOOP;
            break;
        }
        const size_t rest = std::strlen(pending + at);
        if (static_cast<size_t>(length) + rest >= PATH_MAX) {
            error = ENAMETOOLONG;
            break;
        }
        std::memcpy(spare + length, pending + at, rest + 1);
        std::swap(pending, spare);
        at = 0;
        if (pending[0] == '/') {
            ::close(current);
            current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            shown[0] = '\0';
            if (current < 0)
                return -1;
        }
    }
    if (error != 0) {
        ::close(current);
        errno = error;
        return -1;
    }
    // Readable where allowed: a folder's listing (leftover files) and fsync need it. A folder the
    // user may write and not list is still held by its path descriptor.
    const int readable = ::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
        ::close(current);
        current = readable;
    }
    return current;
}

bool IsKernelFolder(int folderFd) noexcept;

// Opens the file `path` (flags and mode as for openat; O_NOFOLLOW belongs in flags) relative to
// its folder, reached by WalkToFolder. Nothing is created in a folder of the kernel's own
// (kKernelFileError): the file would be left there, made by the program, whatever came next. refused (PATH_MAX) names
// another user's link on the way.
int OpenInWalkedFolder(const char* path, int flags, mode_t mode, char* refused) noexcept {
    refused[0] = '\0';
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (*name == '\0') {
        errno = EISDIR;
        return -1;
    }
    const char* folder = slash == nullptr ? "." : (slash == path ? "/" : path);
    const size_t folderLength = slash == nullptr || slash == path ? 1 : static_cast<size_t>(slash - path);
    char shown[PATH_MAX] = ".";
    const int folderFd = WalkToFolder(AT_FDCWD, folder, folderLength, shown, refused);
    if (folderFd < 0)
        return -1;
    RunFolderOpenedHook();
    if ((flags & O_CREAT) != 0 && IsKernelFolder(folderFd)) {
        ::close(folderFd);
        errno = kKernelFileError;
        return -1;
    }
    const int fd = ::openat(folderFd, name, flags, mode);
    const int error = errno;
    ::close(folderFd);
    errno = error;
    return fd;
}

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
// stays on: a FIFO or a device must not hang the open. The file is opened in its folder as
// OpenInWalkedFolder reaches it (refused (PATH_MAX) names another user's link on the way).
int OpenRegularForAppend(const char* path, int accessMode, struct stat& st, char* refused,
                         bool create = true) noexcept {
    const int fd = OpenInWalkedFolder(
        path, accessMode | O_APPEND | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600,
        refused);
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

// Whether a folder held open lies on a kernel file system (IsKernelFile's rule).
bool IsKernelFolder(int folderFd) noexcept {
    struct stat st {};
    return ::fstat(folderFd, &st) != 0 || IsKernelFile(folderFd, st);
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
    char refused[PATH_MAX];
    const int fd = OpenRegularForAppend(path, O_WRONLY, st, refused);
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

OwnLogFile OpenOwnLogForAppend(const char* path, bool create, char* refusedLink) noexcept {
    OwnLogFile log;
    char unused[PATH_MAX];
    char* refused = refusedLink != nullptr ? refusedLink : unused;
    // Read and write: the first line is checked on the very file that is then appended to.
    struct stat st {};
    const int fd = OpenRegularForAppend(path, O_RDWR, st, refused, create);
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
    char refused[PATH_MAX] = "";
    const OwnLogFile own = OpenOwnLogForAppend(path.c_str(), logName, refused);
    switch (own.refusal) {
    case LogFileRefusal::kNone:
        // An empty file is no log of ours yet: a shell's start-up file a user made empty is
        // one, and the header would be read there. Only a log name makes it one.
        if (own.empty && !logName) {
            ::close(own.fd);
            log.refusal =
                "it is an empty file whose name is not a log file's (a log file's name must end in .log "
                "or .txt, and no part of its path may begin with a dot)";
            break;
        }
        log.fd = own.fd;
        log.empty = own.empty;
        break;
    case LogFileRefusal::kOpenFailed:
        log.refusal = refused[0] != '\0' ? RefusedLinkText(refused)
                      : !logName && own.error == ENOENT
                          ? "a new log file's name must end in .log or .txt, and no part of its path may begin "
                            "with a dot"
                          : LogFileOpenErrorText(own.error);
        break;
    case LogFileRefusal::kAnotherUser: log.refusal = "it belongs to another user"; break;
    case LogFileRefusal::kNotOurLog: log.refusal = "it is not a log file of this program (it holds other text)"; break;
    }
    return log;
}

bool MayFollowLink(const struct stat& link) noexcept { return link.st_uid == ::geteuid() || link.st_uid == 0; }

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : m_Fd(std::exchange(other.m_Fd, -1)),
      m_Path(std::move(other.m_Path)),
      m_RefusedLink(std::move(other.m_RefusedLink)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_Fd = std::exchange(other.m_Fd, -1);
        m_Path = std::move(other.m_Path);
        m_RefusedLink = std::move(other.m_RefusedLink);
    }
    return *this;
}

void FolderHandle::Close() noexcept {
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}

void FolderHandle::Adopt(int fd, std::string path) {
    Close();
    m_Fd = fd;
    m_Path = std::move(path);
    m_RefusedLink.clear();
}

int FolderHandle::Open(const std::string& folder) { return Walk(AT_FDCWD, ".", folder); }

int FolderHandle::OpenFrom(const FolderHandle& base, const std::string& folder) {
    if (!base.IsOpen())
        return EBADF;
    return Walk(base.Fd(), base.Path(), folder);
}

int FolderHandle::Walk(int startFd, const std::string& startPath, const std::string& folder) {
    Close();
    m_Path.clear();
    m_RefusedLink.clear();
    if (folder.find('\0') != std::string::npos || startPath.size() >= PATH_MAX)
        return EINVAL;
    char shown[PATH_MAX];
    std::memcpy(shown, startPath.c_str(), startPath.size() + 1);
    if (startPath == "/")
        shown[0] = '\0';
    char refused[PATH_MAX];
    const std::string walked = folder.empty() ? std::string(".") : folder;
    const int fd = WalkToFolder(startFd, walked.c_str(), walked.size(), shown, refused);
    if (fd < 0) {
        const int error = errno;
        m_RefusedLink = refused;
        return error;
    }
    m_Fd = fd;
    m_Path = shown[0] == '\0' ? std::string("/") : std::string(shown);
    RunFolderOpenedHook();
    return 0;
}

void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

namespace {

std::string JoinFolderAndName(const std::string& folder, const std::string& name) {
    if (folder == ".")
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Follows target.name in target.folder through its chain of links, each allowed by MayFollowLink.
int FollowLastComponent(WriteTarget& target) {
    for (int step = 0;; ++step) {
        target.path = JoinFolderAndName(target.folder.Path(), target.name);
        if (target.name.empty())
            return EISDIR;
        const int fd = ::openat(target.folder.Fd(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return 0;  // none yet, or out of reach: the write itself says why
        struct stat st {};
        const bool isLink = ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
        if (!isLink) {
            ::close(fd);
            return 0;  // a file: the write replaces it
        }
        if (!MayFollowLink(st)) {
            ::close(fd);
            target.refusedLink = target.path;
            return 0;
        }
        if (step == kMaxLinkChain) {
            ::close(fd);
            return ELOOP;
        }
        char buffer[PATH_MAX];
        const ssize_t length = ::readlinkat(fd, "", buffer, sizeof buffer);
        ::close(fd);
        if (length < 0)
            return errno;
        if (static_cast<size_t>(length) >= sizeof buffer)
            return ENAMETOOLONG;
        if (length == 0)
            return ENOENT;
        std::string folder;
        std::string name;
        SplitFolderAndName(std::string(buffer, static_cast<size_t>(length)), folder, name);
        if (folder != ".") {
            FolderHandle next;
            const int error = next.OpenFrom(target.folder, folder);
            if (error != 0) {
                if (!next.RefusedLink().empty()) {
                    target.refusedLink = next.RefusedLink();
                    return 0;
                }
                return error;
            }
            target.folder = std::move(next);
        }
        target.name = std::move(name);
    }
}

}  // namespace

int ResolveWriteTarget(const std::string& path, WriteTarget& target) {
    target.path = path;
    target.refusedLink.clear();
    target.folder.Close();
    std::string folder;
    SplitFolderAndName(path, folder, target.name);
    if (const int error = target.folder.Open(folder); error != 0) {
        if (target.folder.RefusedLink().empty())
            return error;
        target.refusedLink = target.folder.RefusedLink();
        return 0;
    }
    return FollowLastComponent(target);
}

int ResolveWriteTargetIn(const FolderHandle& folder, const std::string& name, WriteTarget& target) {
    target.refusedLink.clear();
    target.name = name;
    if (const int error = target.folder.OpenFrom(folder, "."); error != 0)
        return error;
    return FollowLastComponent(target);
}

int CreateTemporaryFileIn(const FolderHandle& folder, const std::string& stem, std::string& name, int accessMode) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
            const uint32_t mixed = counter.fetch_add(1) * 2654435761u ^ static_cast<uint32_t>(::getpid());
            for (size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>(mixed >> (i * 5));
        }
        name = stem;
        for (const unsigned char r : random)
            name += kLetters[r % (sizeof kLetters - 1)];
        const int fd =
            ::openat(folder.Fd(), name.c_str(), accessMode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 0644;
}

void SetFolderOpenedHookForTesting(void (*hook)()) { g_FolderOpenedHook.store(hook); }

std::string RefusedLinkText(const std::string& link) {
    return "the symbolic link \"" + link + "\" belongs to another user and is not followed";
}

int OpenNamedFileForReading(const char* path, int extraFlags) noexcept {
    return OpenNamedFileForReadingIn(AT_FDCWD, path, extraFlags);
}

int OpenNamedFileForReadingIn(int folderFd, const char* name, int extraFlags) noexcept {
    const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags);
    if (fd < 0)
        return -1;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    EndNonBlocking(fd);
    return fd;
}

int ReadOpenFileUpTo(int fd, size_t limit, std::string& text) {
    text.clear();
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (static_cast<size_t>(got) > limit - text.size())
            return EFBIG;
        text.append(block, static_cast<size_t>(got));
    }
}

std::string NamedFileOpenErrorText(int error) {
    if (error == EISDIR)
        return "it is a folder";
    if (error == EINVAL || error == ENXIO)
        return "it is not a regular file (a FIFO, a device or a socket)";
    if (error == ELOOP)
        return "it is a symbolic link";
    return std::strerror(error);
}

}  // namespace platform
