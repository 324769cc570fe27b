#include "platform/runtime_dir.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/result_codes.h"

namespace platform {

namespace {

constexpr const char* kFolderName = "zorvanta-dnc";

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

uint32_t RuntimeFolder(std::string& path) {
    const std::string base = AbsoluteEnv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!base.empty() && stat(base.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        path = base + "/" + kFolderName;
    } else {
        path = "/tmp/" + std::string(kFolderName) + "-" + std::to_string(geteuid());
    }
    return EnsurePrivateFolder(path);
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
