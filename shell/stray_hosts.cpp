#include "shell/stray_hosts.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace {

std::string ResolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string ProcessExecutable(const std::string& procEntry) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink((procEntry + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

bool IsOurHost(const std::string& executable, const std::string& kestrun) {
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
    pollfd entry{pidfd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(waitMs)) > 0;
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
        const int pidfd = OpenProcessHandle(pid);
        if (pidfd < 0)
            continue;
        if (::stat(procEntry.c_str(), &info) == 0 && info.st_uid == user &&
            IsOurHost(ProcessExecutable(procEntry), kestrun) && KillAndWait(pidfd, waitMs))
            ++ended;
        ::close(pidfd);
    }
    return ended;
}
