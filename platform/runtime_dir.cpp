#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/result_codes.h"

namespace platform {

namespace {

constexpr const char* kFolderName = "zorvanta-dnc";
constexpr const char* kRuntimeFolderRecordName = "runtime-folder";

// An XDG variable counts only when it holds an absolute path.
std::string AbsoluteEnv(const char* name) {
    const char* value = getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::string();
    std::string path(value);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

uint32_t EnsurePrivateFolder(const std::string& path) {
    if (path.empty())
        return kErrorInvalidParameter;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return ResultCodeFromErrno(errno, ErrnoContext::Path);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return ResultCodeFromErrno(errno, ErrnoContext::Path);
    if (!S_ISDIR(info.st_mode))
        return kErrorAccessDenied;  // also a link: never follow one here
    if (info.st_uid != geteuid())
        return kErrorAccessDenied;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return kErrorAccessDenied;
    return kErrorSuccess;
}

namespace {

// A folder that is already there and private to this user; nothing is created.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::string TemporaryRoot() {
    std::string root = AbsoluteEnv("TMPDIR");
    return root.empty() ? std::string("/tmp") : root;
}

// A fresh folder of an unpredictable name in the temporary folder: mkdtemp creates it 0700 and
// fails rather than take over a name someone else made first.
std::string NewTemporaryFolder() {
    std::string pattern = TemporaryRoot() + "/" + kFolderName + "-" + std::to_string(geteuid()) + "-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

std::string ReadRecord(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (text.size() < 8192 && (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Without a usable XDG_RUNTIME_DIR: the folder an earlier start made and recorded in the state
// folder, while it is still private to this user; else a new one, recorded for the next start and
// for the other programs of this user. The record is read and written under a lock, so programs
// starting together agree on one folder.
uint32_t FallbackRuntimeFolder(std::string& path) {
    path.clear();
    const std::string state = StateFolder();
    if (CreateFolders(state, 0700) == kErrorSuccess) {
        const std::string record = state + "/" + kRuntimeFolderRecordName;
        const int fd = open(record.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat info {};
            if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && flock(fd, LOCK_EX) == 0) {
                path = ReadRecord(fd);
                if (!IsPrivateFolder(path)) {
                    path = NewTemporaryFolder();
                    const std::string line = path + "\n";
                    // A record not written only means that the next start makes its own folder.
                    if (!path.empty() && ftruncate(fd, 0) == 0 &&
                        pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
                    }
                }
            }
            close(fd);  // releases the lock
        }
    }
    if (path.empty())
        path = NewTemporaryFolder();  // the state folder is unusable: a folder for this process alone
    if (path.empty())
        return ResultCodeFromErrno(errno, ErrnoContext::Path);
    return IsPrivateFolder(path) ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace

uint32_t RuntimeFolder(std::string& path) {
    const std::string base = AbsoluteEnv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!base.empty() && stat(base.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        path = base + "/" + kFolderName;
        if (EnsurePrivateFolder(path) == kErrorSuccess)
            return kErrorSuccess;
    }
    // A name anyone could make first is never relied on: a taken one must not stop a start.
    return FallbackRuntimeFolder(path);
}

std::string HomeFolder() {
    if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

std::string StateFolder() {
    std::string base = AbsoluteEnv("XDG_STATE_HOME");
    if (base.empty())
        base = HomeFolder() + (HomeFolder() == "/" ? "" : "/") + ".local/state";
    return base + "/" + kFolderName;
}

std::string ConfigFolder() {
    std::string base = AbsoluteEnv("XDG_CONFIG_HOME");
    if (base.empty())
        base = HomeFolder() + (HomeFolder() == "/" ? "" : "/") + ".config";
    return base + "/" + kFolderName;
}

std::string DataFolder() {
    std::string base = AbsoluteEnv("XDG_DATA_HOME");
    if (base.empty())
        base = HomeFolder() + (HomeFolder() == "/" ? "" : "/") + ".local/share";
    return base + "/" + kFolderName;
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        return std::string();
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

uint32_t CreateFolders(const std::string& path, unsigned mode) {
    if (path.empty())
        return kErrorInvalidParameter;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorAlreadyExists;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty())
            continue;
        if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return ResultCodeFromErrno(errno, ErrnoContext::Path);
        }
    }
    if (stat(path.c_str(), &info) != 0)
        return ResultCodeFromErrno(errno, ErrnoContext::Path);
    return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorAlreadyExists;
}

}  // namespace platform
