// File-type questions answered from the shared MIME database (globs2 files of the XDG data
// folders, else /etc/mime.types).
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/text_utils.h"

namespace {

// Adds the lower-case extensions (without dot) a globs2 or mime.types file names.
bool ReadMimeExtensions(const std::string& file, std::set<std::string>& extensions) {
    // Adds to the set without clearing it, so several files can be merged. The result tells only
    // whether the file opened, not whether it named an extension. The file's name decides the
    // format: one starting with "globs" is read as globs2, any other as mime.types.
    std::ifstream in(file);
    if (!in)
        return false;
    const bool globs = GetPathFileName(file).rfind("globs", 0) == 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (globs) {
            // weight:type:glob[:flags]
            const auto first = line.find(':');
            const auto second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos)
                continue;
            std::string glob = line.substr(second + 1);
            glob = glob.substr(0, glob.find(':'));
            // Only a plain "*." pattern names an extension; a whole file name or a bracket pattern
            // is skipped. "*.tar.gz" is kept as "tar.gz".
            if (glob.size() > 2 && glob.compare(0, 2, "*.") == 0 && !HasWildcards(glob.substr(2)) &&
                glob.find('[') == std::string::npos)
                extensions.insert(ToLowerAscii(glob.substr(2)));
        } else {
            std::istringstream words(line);
            std::string type, extension;
            if (!(words >> type))
                continue;
            while (words >> extension)
                extensions.insert(ToLowerAscii(extension));
        }
    }
    return true;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? std::string(value) : fallback;
}

// The database files in the order they are consulted.
std::vector<std::string> MimeDatabaseFiles() {
    std::vector<std::string> files;
    const char* home = std::getenv("HOME");
    files.push_back(JoinPath(EnvOr("XDG_DATA_HOME", home ? JoinPath(home, ".local/share") : ""), "mime/globs2"));
    std::stringstream dirs(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty())
            files.push_back(JoinPath(dir, "mime/globs2"));
    return files;
}

// The lock guards the other fields; `files` is the list of paths that `extensions` was read from.
struct MimeCache {
    std::mutex lock;
    std::vector<std::string> files;
    std::set<std::string> extensions;
    bool loaded = false;
};

MimeCache& Cache() {
    static MimeCache cache;
    return cache;
}

// Drops one leading dot and lowers the case, so ".TXT" and "txt" ask for the same entry.
std::string ExtensionKey(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    return ToLowerAscii(extension);
}

}  // namespace

// Reads the file anew at each call and leaves the shared cache alone; a file that can't be opened
// lists nothing.
bool MimeFileListsExtension(const std::string& file, std::string_view extension) {
    std::set<std::string> extensions;
    ReadMimeExtensions(file, extensions);
    return extensions.count(ExtensionKey(extension)) != 0;
}

bool IsKnownMimeExtension(std::string_view extension) {
    const std::string key = ExtensionKey(extension);
    if (key.empty())
        return false;
    auto& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    // Loaded once per set of database folders (tests point XDG_DATA_* elsewhere).
    auto files = MimeDatabaseFiles();
    // Compares paths, not contents: a database changed in place is not read again while the
    // folders stay the same.
    if (!cache.loaded || files != cache.files) {
        cache.extensions.clear();
        bool any = false;
        for (const auto& file : files)
            any = ReadMimeExtensions(file, cache.extensions) || any;
        // The fallback is read only when no globs2 file could be opened, not when those opened
        // were empty.
        if (!any)
            ReadMimeExtensions("/etc/mime.types", cache.extensions);
        cache.files = std::move(files);
        cache.loaded = true;
    }
    return cache.extensions.count(key) != 0;
}

bool IsMimeFileType(std::string_view fileName) {
    std::string extension;
    if (!GetFileExtension(GetPathFileName(fileName), extension, true))
        return false;
    return IsKnownMimeExtension(extension);
}

bool IsInsertableFileType(std::string_view fileName) { return IsMimeFileType(fileName); }
