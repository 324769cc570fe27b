/*
 * Builds the names of temporary files and deletes those whose writer is gone. A name carries a
 * computer tag, a boot tag and a process id, so a sweep can judge a file from its name and its
 * status without opening it. The public sweeps differ in how they reach a folder, but all end in
 * RemoveLeftoversOf, which makes the decision for each entry. Where the evidence is unclear the
 * file stays, and a folder that cannot be opened counts as zero removals.
 */
#include "platform/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/safe_file.h"

namespace platform {

namespace {

// When the process `pid` started, in seconds since the epoch; nullopt when there is none.
std::optional<double> ProcessStartTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    // The command name may hold blanks and parentheses: fields count from the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skipping ") " makes the first token field 3 of the stat line, which is why the index starts
    // at 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index) {
        // Field 22 is the start time in clock ticks since boot, so it needs the boot time added.
        // With btime 1700000000, 12345 ticks and 100 ticks a second, the result is 1700000123.45.
        if (index == 22) {
            startTicks = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    std::ifstream systemStat("/proc/stat");
    std::string line;
    while (std::getline(systemStat, line)) {
        if (line.rfind("btime ", 0) == 0) {
            const double bootTime = std::strtod(line.c_str() + 6, nullptr);
            return bootTime + static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return std::nullopt;
}

bool WriterIsGone(pid_t pid, const struct stat& file) {
    // For kill, zero and negative numbers address process groups, so they say nothing about a
    // single writer.
    if (pid <= 0)
        return false;
    // Only ESRCH proves that the process is missing; EPERM means it exists under another user.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    const std::optional<double> started = ProcessStartTime(pid);
    if (!started)
        return false;  // cannot tell: keep the file
    const double written = static_cast<double>(file.st_mtim.tv_sec) + file.st_mtim.tv_nsec / 1e9;
    // A live process that started after the last write cannot be the writer. For a file written at
    // 1000.0, a start at 1000.5 keeps it and a start at 1002.0 gives it up.
    return *started > written + 1.0;  // allow for the clock-tick grain of the start time
}

// FNV-1a folded to 8 hex digits: names a computer or a boot, guards nothing.
std::string Tag(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08x", hash);
    return out;
}

std::string FirstLine(const char* path) {
    // A file that cannot be read gives an empty line, so the caller still gets a tag, made from
    // whatever else it hashes.
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool IsTag(const std::string& text, size_t at) {
    // The length is checked first, so the loop never reads past the end of a short name.
    if (text.size() < at + 8)
        return false;
    for (size_t i = at; i < at + 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string TemporaryFilePrefix(const std::string& path, bool hidden) {
    const size_t cut = path.rfind('/');
    // The folder part keeps its slash, so the dot lands before the file name: "/a/b.txt" hidden
    // gives "/a/.b.txt.tmp-".
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return folder + (hidden ? "." : "") + name + ".tmp-";
}

TemporaryOwner ThisTemporaryOwner() {
    static const TemporaryOwner self = [] {
        TemporaryOwner owner;
        char host[256] = {};
        // One byte is held back so that a truncated host name still ends in a zero.
        gethostname(host, sizeof host - 1);
        // The machine id tells apart computers that share a host name.
        owner.host = Tag(FirstLine("/etc/machine-id") + "/" + host);
        owner.boot = Tag(FirstLine("/proc/sys/kernel/random/boot_id"));
        return owner;
    }();
    // The tags are computed once per process, but the effective user can change while it runs, so
    // it is read on each call.
    TemporaryOwner owner = self;
    owner.uid = geteuid();
    return owner;
}

std::string TemporaryFileStem(const std::string& prefix, pid_t pid) {
    const TemporaryOwner self = ThisTemporaryOwner();
    return prefix + self.host + self.boot + "-" + std::to_string(pid) + "-";
}

int RemoveLeftoverTemporaries(const std::string& prefix) {
    return RemoveLeftoverTemporaries(prefix, ThisTemporaryOwner());
}

namespace {

// Sweeps the folder folderFd (taken over) for leftovers of owner named from namePrefix.
int RemoveLeftoversOf(int folderFd, const std::string& namePrefix, const TemporaryOwner& owner);

}  // namespace

int RemoveLeftoverTemporaries(const std::string& prefix, const TemporaryOwner& owner) {
    const size_t cut = prefix.rfind('/');
    // "/a/b.tmp-" is swept in "/a", "/b.tmp-" in "/" and "b.tmp-" in the current folder.
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : prefix.substr(0, cut));
    const std::string namePrefix = cut == std::string::npos ? prefix : prefix.substr(cut + 1);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    return RemoveLeftoversOf(folderFd, namePrefix, owner);
}

int RemoveLeftoverTemporariesIn(int folderFd, const std::string& namePrefix) {
    // Opening "." again gives the listing its own read position and a descriptor it may close, so
    // the caller's folderFd stays open and unmoved.
    const int listed = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return 0;
    return RemoveLeftoversOf(listed, namePrefix, ThisTemporaryOwner());
}

int RemoveLeftoverTemporariesInFolder(const std::string& folder, const std::vector<std::string>& namePrefixes) {
    FolderHandle handle;
    if (folder.empty() || handle.Open(folder) != 0)
        return 0;
    int removed = 0;
    for (const std::string& namePrefix : namePrefixes)
        removed += RemoveLeftoverTemporariesIn(handle.Fd(), namePrefix);
    return removed;
}

namespace {

// Sweeps the open folder fd and, while depth lasts, each real folder in it.
int RemoveLeftoversBelow(int fd, const std::vector<std::string>& namePrefixes, int depth) {
    int removed = 0;
    for (const std::string& namePrefix : namePrefixes)
        removed += RemoveLeftoverTemporariesIn(fd, namePrefix);
    // The folder itself is swept before this test, so depth 0 still cleans it but goes no further
    // down.
    if (depth <= 0)
        return removed;
    const int listed = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return removed;
    DIR* listing = fdopendir(listed);
    if (listing == nullptr) {
        close(listed);
        return removed;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (name != "." && name != ".." && fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode))
            folders.push_back(name);
    }
    // The names are gathered and the listing closed before descending, so each level of recursion
    // holds one descriptor fewer.
    closedir(listing);
    for (const std::string& name : folders) {
        // The entry may have been swapped for a link since it was examined; O_NOFOLLOW makes the
        // open fail then, and the folder is skipped.
        const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        removed += RemoveLeftoversBelow(sub, namePrefixes, depth - 1);
        close(sub);
    }
    return removed;
}

}  // namespace

int RemoveLeftoverTemporariesBelow(const std::string& folder, const std::vector<std::string>& namePrefixes) {
    FolderHandle handle;
    if (folder.empty() || handle.Open(folder) != 0)
        return 0;
    return RemoveLeftoversBelow(handle.Fd(), namePrefixes, kLeftoverSweepDepth);
}

namespace {

int RemoveLeftoversOf(int folderFd, const std::string& namePrefix, const TemporaryOwner& owner) {
    // On success the listing owns folderFd, which stays usable for the calls below until closedir;
    // on failure it must be closed here.
    DIR* listing = fdopendir(folderFd);
    if (listing == nullptr) {
        close(folderFd);
        return 0;
    }
    // For a prefix of 9 characters the host tag starts at 9, the boot tag at 17, the dash is at 25
    // and the process id starts at 26.
    const size_t hostAt = namePrefix.size();
    const size_t bootAt = hostAt + 8;
    const size_t pidAt = bootAt + 9;
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0 || !IsTag(name, hostAt) || !IsTag(name, bootAt) ||
            name.size() <= pidAt || name[pidAt - 1] != '-')
            continue;
        if (name.compare(hostAt, 8, owner.host) != 0)
            continue;  // another computer's: its writer may be at work right now
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + pidAt, &end, 10);
        // The number needs at least one digit and a dash after it, as TemporaryFileStem writes it:
        // "4321-0-x" passes, "4321" does not.
        if (end == name.c_str() + pidAt || *end != '-')
            continue;
        struct stat info {};
        // A link is examined as itself, so it is not a regular file and is left alone.
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (info.st_uid != owner.uid)
            continue;  // another user's
        // No process survives a reboot, so a file from an earlier boot goes without looking at its
        // process id, which may now belong to an unrelated program. In the current boot the writer
        // must be shown to be gone, which also spares the temporaries this process is still
        // writing.
        const bool earlierBoot = name.compare(bootAt, 8, owner.boot) != 0;
        if (!earlierBoot && !WriterIsGone(static_cast<pid_t>(pid), info))
            continue;
        // Only a successful removal counts, so a file that another sweep deleted first is not
        // counted here.
        if (unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    closedir(listing);
    return removed;
}

}  // namespace

}  // namespace platform
