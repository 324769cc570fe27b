// Program-relative look-ups. The file system is case-sensitive while stored names and the
// program's own texts spell folders freely ("PROTOCOLS" for "Protocols"), so every such look-up
// goes through ResolvePathNoCase.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/text_utils.h"

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string GetProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const std::string exe(buffer, static_cast<size_t>(n));
    std::string folder;
    GetFolderFromPath(exe, folder, false);
    return folder.empty() ? std::string(1, kPathSeparator) : folder;
}

std::string ResolvePathNoCase(const std::string& base, std::string_view relative) {
    std::string resolved = base;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !IsPathSeparator(relative[end]))
            ++end;
        const std::string_view component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            return {};  // a look-up never leaves its base folder
        std::string next = resolved;
        AddTrailingBackslash(next, true);
        if (Exists(next + std::string(component))) {
            resolved = next + std::string(component);
            continue;
        }
        bool found = false;
        for (const auto& entry : ListFolderEntries(resolved.empty() ? "." : resolved, "*")) {
            if (EqualsNoCase(entry.name, component)) {
                resolved = next + entry.name;
                found = true;
                break;
            }
        }
        if (!found)
            return {};
    }
    return resolved;
}

std::string FileInFolderNoCase(const std::string& folder, std::string_view name) {
    if (!folder.empty()) {
        std::string found = ResolvePathNoCase(folder, name);
        if (!found.empty())
            return found;
    }
    return folder + kPathSeparator + std::string(name);
}

std::string FindInSubfolderOf(const std::string& programFolder, std::string_view subFolder, std::string_view path) {
    const std::string name = GetPathFileName(path);
    if (programFolder.empty() || name.empty())
        return {};
    const std::string candidate = ResolvePathNoCase(programFolder, std::string(subFolder) + kPathSeparator + name);
    if (candidate.empty())
        return {};
    struct stat info {};
    if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const int fd = open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    close(fd);
    return candidate;
}

std::string FindInProgramSubfolder(std::string_view subFolder, std::string_view path) {
    return FindInSubfolderOf(GetProgramFolder(), subFolder, path);
}
