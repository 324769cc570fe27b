// Shortcuts are symbolic links whose names carry ".lnk".
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"

bool GetShortcutTarget(const std::string& shortcutPath, std::string& target) {
    if (!FindLnkExtension(shortcutPath))
        return false;
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the text is built from the returned length. It fails for
    // anything that is not a symbolic link.
    const ssize_t n = readlink(shortcutPath.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return false;
    std::string link(buffer, static_cast<size_t>(n));
    // A relative link counts from the folder holding the shortcut, not from the current directory.
    if (!IsFullPath(link)) {
        std::string folder;
        GetFolderFromPath(shortcutPath, folder, true);
        link = folder + link;
    }
    target = link;
    return true;
}

// For "a.txt" the file itself wins, then "a.txt.lnk" is tried. The path is changed only on
// success.
bool ResolveShortcutPath(std::string& path) {
    const bool hasLnk = FindLnkExtension(path);
    if (!hasLnk && FileExists(path))
        return true;
    const std::string shortcut = hasLnk ? path : path + ".lnk";
    std::string target;
    if (GetShortcutTarget(shortcut, target) && FileExists(target)) {
        path = target;
        return true;
    }
    return false;
}
