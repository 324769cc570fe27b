/*
 * Walks /proc for processes of the calling user that run the given executable, kills them through
 * a process handle and clears away the socket file a killed host leaves. A candidate is checked by
 * owner and executable twice, before and after its handle is opened. The socket path has to be
 * taken from the command line before the kill. A failed lookup skips that process, not the rest of
 * the walk.
 */
#include "shell/stray_hosts.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/unix_socket.h"

namespace {

std::string ResolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string ProcessExecutable(const std::string& procEntry) {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the length it returns bounds the string. A link that
    // cannot be read gives an empty path, which matches no host.
    const ssize_t n = ::readlink((procEntry + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool IsOurHost(const std::string& executable, const std::string& kestrun) {
    // Linux appends this suffix to the exe link once the file is unlinked, as when an update
    // replaces it under a running host. The exact length check keeps longer paths that merely
    // begin alike from matching.
    static constexpr std::string_view kDeleted = " (deleted)";
    if (executable == kestrun)
        return true;
    return executable.size() == kestrun.size() + kDeleted.size() && executable.starts_with(kestrun) &&
           executable.ends_with(kDeleted);
}

int OpenProcessHandle(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool KillAndWait(int pidfd, uint32_t waitMs) {
    if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0)
        return false;
    // A process handle turns readable when its process ends. On a timeout the answer is false
    // although the signal was sent, so the host is not counted and its socket file stays.
    pollfd entry{pidfd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(waitMs)) > 0;
}

std::vector<std::string> ProcessArguments(const std::string& procEntry) {
    platform::UniqueFd file(::open((procEntry + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::string> arguments;
    if (!file)
        return arguments;
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(file.Get(), buffer, sizeof buffer)) > 0 && text.size() < 1024 * 1024)
        text.append(buffer, static_cast<size_t>(n));
    for (size_t start = 0; start < text.size();) {
        // Arguments in cmdline end with a zero byte; a last one without it runs to the end of the
        // text. Empty arguments are kept, so that later ones hold their positions.
        const size_t end = std::min(text.find('\0', start), text.size());
        arguments.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return arguments;
}

// The socket file a host listens on: its "--pipe NAME" (option pairs from the first argument on,
// the last repetition counting, as the host reads them). Empty when it names none.
std::string HostSocketPath(const std::vector<std::string>& arguments) {
    const std::string* pipeName = nullptr;
    // Stepping by two means a value that reads "--pipe" is not taken for the option. With host,
    // --pipe, a, --pipe, b the loop looks at 1 and 3 and ends with b.
    for (size_t i = 1; i + 1 < arguments.size(); i += 2)
        if (arguments[i] == "--pipe")
            pipeName = &arguments[i + 1];
    std::string path;
    if (pipeName == nullptr || pipeName->empty() || platform::PipeNameToSocketPath(*pipeName, path) != 0)
        return {};
    return path;
}

// A killed host leaves its socket file behind. It goes only while it is a socket of the user's
// that nobody listens on, so a live server that happens to share the name keeps its file.
void RemoveDeadSocket(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        return;
    // Refusal means nobody listens. A live server with a full backlog gives EAGAIN on this
    // non-blocking socket instead, so its file is kept.
    if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED)
        ::unlink(path.c_str());
}

}  // namespace

bool IsSingleHostMode(const std::string& hostMode) {
    std::string upper = hostMode;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper.find("SINGLE") != std::string::npos;
}

int TerminateStrayHosts(const std::string& kestrunPath, uint32_t waitMs) {
    const std::string kestrun = ResolvedPath(kestrunPath);
    if (kestrun.empty())
        return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc)
        return -1;
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    int ended = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || value <= 0 || value == self)
            continue;
        const pid_t pid = static_cast<pid_t>(value);
        const std::string procEntry = std::string("/proc/") + entry->d_name;
        struct stat info {};
        if (::stat(procEntry.c_str(), &info) != 0 || info.st_uid != user)
            continue;
        if (!IsOurHost(ProcessExecutable(procEntry), kestrun))
            continue;
        // Hold the process before looking again, so a reused number is never signalled.
        const platform::UniqueFd pidfd(OpenProcessHandle(pid));
        if (!pidfd)
            continue;
        if (::stat(procEntry.c_str(), &info) == 0 && info.st_uid == user &&
            IsOurHost(ProcessExecutable(procEntry), kestrun)) {
            // Read while the process lives: cmdline is empty once it has been killed, and the
            // socket path would be lost.
            const std::string socketPath = HostSocketPath(ProcessArguments(procEntry));
            if (KillAndWait(pidfd.Get(), waitMs)) {
                ++ended;
                RemoveDeadSocket(socketPath);
            }
        }
    }
    return ended;
}
