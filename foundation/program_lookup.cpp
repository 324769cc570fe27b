// Program-relative look-ups. The file system is case-sensitive while stored names and the
// program's own texts spell folders freely ("PROTOCOLS" for "Protocols"), so every such look-up
// goes through ResolvePathNoCase.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/text_utils.h"

namespace {

// lstat does not follow links, so a link whose target is missing still counts as an existing name.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string GetProgramFolder() {
    char buffer[PATH_MAX];
    // readlink does not add a terminating NUL, so the text is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const std::string exe(buffer, static_cast<size_t>(n));
    std::string folder;
    GetFolderFromPath(exe, folder, false);
    // A program directly under the root, such as "/app", has an empty folder part; it is reported
    // as "/" so that empty keeps meaning failure.
    return folder.empty() ? std::string(1, kPathSeparator) : folder;
}

// A single exact spelling wins even when others differ only in case. Otherwise one candidate is
// taken as kOtherCase, and several are kAmbiguous. chosen stays empty unless one was picked.
SpellingPick PickSpelling(const std::vector<std::string>& spellings,
                          const std::function<bool(const std::string&)>& isExact, std::string& chosen) {
    chosen.clear();
    const std::string* exact = nullptr;
    size_t exactCount = 0;
    for (const std::string& spelling : spellings) {
        if (isExact(spelling)) {
            exact = &spelling;
            ++exactCount;
        }
    }
    if (exactCount == 1) {
        chosen = *exact;
        return SpellingPick::kExact;
    }
    if (spellings.empty())
        return SpellingPick::kNone;
    if (spellings.size() > 1)
        return SpellingPick::kAmbiguous;
    chosen = spellings.front();
    return SpellingPick::kOtherCase;
}

SpellingPick PickSpelling(const std::vector<std::string>& spellings, std::string_view name, std::string& chosen) {
    return PickSpelling(
        spellings, [name](const std::string& spelling) { return spelling == name; }, chosen);
}

// Gathers the names in a folder that equal name apart from ASCII case. An empty folder means the
// current one.
std::vector<std::string> SpellingsInFolder(const std::string& folder, std::string_view name) {
    std::vector<std::string> spellings;
    if (name.empty())
        return spellings;
    for (const auto& entry : ListFolderEntries(folder.empty() ? "." : folder, "*")) {
        if (EqualsNoCase(entry.name, name))
            spellings.push_back(entry.name);
    }
    // Folder listings come in no fixed order; sorting makes the result repeatable.
    std::sort(spellings.begin(), spellings.end());
    return spellings;
}

// Walks relative one component at a time, correcting the case of each. With base "/opt/app" and
// "Protocols" on disk, "PROTOCOLS/x" becomes "/opt/app/Protocols/x" if x exists. An empty result
// means failure; an empty relative returns base unchecked.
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
        // The spelling as given is tried first, which avoids listing the folder and wins over
        // variants in other case.
        if (Exists(next + std::string(component))) {
            resolved = next + std::string(component);
            continue;
        }
        std::string chosen;
        // Only one differing spelling is accepted. With "Tcp" and "TCP" on disk, "tcp" fails
        // rather than resolving to either by chance.
        if (PickSpelling(SpellingsInFolder(resolved, component), component, chosen) != SpellingPick::kOtherCase)
            return {};
        resolved = next + chosen;
    }
    return resolved;
}

std::string FileInFolderNoCase(const std::string& folder, std::string_view name) {
    if (!folder.empty()) {
        std::string found = ResolvePathNoCase(folder, name);
        if (!found.empty())
            return found;
    }
    // Falls back to the name as spelled, so the result is never empty and does not prove that the
    // file exists.
    return folder + kPathSeparator + std::string(name);
}

std::string FindInSubfolderOf(const std::string& programFolder, std::string_view subFolder, std::string_view path) {
    const std::string name = GetPathFileName(path);
    // ResolvePathNoCase would start an empty base at "/", so an unknown program folder has to stop
    // here.
    if (programFolder.empty() || name.empty())
        return {};
    const std::string candidate = ResolvePathNoCase(programFolder, std::string(subFolder) + kPathSeparator + name);
    if (candidate.empty())
        return {};
    struct stat info {};
    // stat follows links, so a link to a regular file passes. Folders and devices are refused, and
    // so are FIFOs, on which the open below could block.
    if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // Opened only to learn whether this process may read the file; the caller gets the path, not
    // the descriptor.
    const int fd = open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    close(fd);
    return candidate;
}

std::string FindInProgramSubfolder(std::string_view subFolder, std::string_view path) {
    return FindInSubfolderOf(GetProgramFolder(), subFolder, path);
}
