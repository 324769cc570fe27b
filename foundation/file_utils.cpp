/*
 * Answers questions about files and folders through POSIX calls, lists folders in sorted order and
 * manages series of numbered files. Look-ups that accept a mask go through SearchPattern, which
 * splits off the last component, takes the entries from ListFolderEntries and describes them with
 * stat or lstat. The numbered-file functions sit on top: ListMatchingFiles finds candidates and
 * NumberedFiles keeps those with a pure number in the middle. The functions share no state, and a
 * result describes the disk at the moment of the call, so a file may change before the caller uses
 * it.
 */
#include "foundation/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "foundation/path_utils.h"
#include "foundation/text_utils.h"

namespace {

bool IsHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Both separators are accepted on input; the file system gets '/'.
std::string NativePath(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = kPathSeparator;
    return path;
}

// Splits a search pattern into its folder (as opendir wants it) and the mask of its last component.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& mask) {
    // "a/b*.txt" gives "a" and "b*.txt"; "b*.txt" alone gets "." as its folder; "/b" has nothing
    // before the separator and gets "/"; "a/" leaves the mask empty, which SearchPattern answers
    // with no match.
    const int i = FindLastPathSeparator(pattern);
    if (i < 0) {
        folder = ".";
        mask = pattern;
        return;
    }
    folder = pattern.substr(0, static_cast<size_t>(i));
    if (folder.empty())
        folder = "/";
    mask = pattern.substr(static_cast<size_t>(i) + 1);
}

// Plain characters are consumed in the loop; only a star recurses, trying the places where the
// rest of the name could begin. For mask "a?.*" and name "ab" the loop takes both letters, the
// name is used up with ".*" left, and the match succeeds.
bool MatchMaskFrom(std::string_view mask, size_t m, std::string_view name, size_t n) {
    while (m < mask.size()) {
        const char c = mask[m];
        if (c == '*') {
            // A run of stars means the same as one, so it is collapsed before the recursion can
            // multiply the work.
            while (m < mask.size() && mask[m] == '*')
                ++m;
            if (m == mask.size())
                return true;
            // k goes up to and including name.size(), because a star may swallow the whole rest of
            // the name.
            for (size_t k = n; k <= name.size(); ++k)
                if (MatchMaskFrom(mask, m, name, k))
                    return true;
            return false;
        }
        if (n == name.size()) {
            // A trailing ".*" also matches the end of a name without extension.
            return mask.substr(m) == ".*";
        }
        // Names are compared byte by byte, so '?' stands for one byte and a two-byte UTF-8 letter
        // needs two of them.
        if (c != '?' && ToUpperAscii(c) != ToUpperAscii(name[n]))
            return false;
        ++m;
        ++n;
    }
    return n == name.size();
}

struct Match {
    std::string name;
    struct stat info {};
};

// The matches of a pattern in the order a search returns them: "." and ".." first when the mask
// matches them, then the other entries sorted by name without regard to case. A last component
// without wildcards names one entry exactly (the file system decides what a name means). With
// LinkFacts::kOwn a symbolic link is described by itself, not by its target.
enum class LinkFacts { kTarget, kOwn };

std::vector<Match> SearchPattern(const std::string& searchPattern, size_t limit, LinkFacts links = LinkFacts::kTarget) {
    const auto describe = [links](const std::string& path, struct stat& info) {
        return (links == LinkFacts::kOwn ? lstat(path.c_str(), &info) : stat(path.c_str(), &info)) == 0;
    };
    const std::string pattern = NativePath(searchPattern);
    std::vector<Match> matches;
    std::string folder, mask;
    SplitPattern(pattern, folder, mask);
    if (mask.empty())
        return matches;
    if (!HasWildcards(mask)) {
        Match m;
        m.name = mask;
        if (describe(pattern, m.info))
            matches.push_back(std::move(m));
        return matches;
    }
    // ListFolderEntries leaves these two out, so they are tested here.
    for (const char* dot : {".", ".."}) {
        if (!MatchFileMask(mask, dot))
            continue;
        Match m;
        m.name = dot;
        if (describe(folder + '/' + dot, m.info))
            matches.push_back(std::move(m));
    }
    for (const auto& entry : ListFolderEntries(folder, mask)) {
        if (matches.size() >= limit)
            break;
        Match m;
        m.name = entry.name;
        // With LinkFacts::kOwn lstat succeeds on a dangling link, so it stays in the result; only
        // the kTarget search drops it.
        if (!describe(folder + '/' + entry.name, m.info))
            continue;  // dangling link
        matches.push_back(std::move(m));
    }
    // The loop above checks the limit before adding, but the two dot entries come first without a
    // check: limit 1 and mask "*" collect "." and "..", and this cuts them to ".".
    if (matches.size() > limit)
        matches.resize(limit);
    return matches;
}

}  // namespace

bool MatchFileMask(std::string_view mask, std::string_view name) {
    // A shortcut with the same answer as the full match, where the star takes the whole name and
    // the trailing ".*" rule accepts the end.
    if (mask == "*.*")
        return true;
    return MatchMaskFrom(mask, 0, name, 0);
}

// A folder that cannot be opened gives an empty list, just like an empty folder. An entry whose
// lstat fails is still listed, with isDirectory left false.
std::vector<FolderEntry> ListFolderEntries(const std::string& folder, std::string_view mask) {
    std::vector<FolderEntry> entries;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* e = readdir(dir)) {
        // The view points into the dirent, which the next readdir may overwrite, so the entry
        // keeps its own copy.
        const std::string_view name(e->d_name);
        if (IsDotEntry(name) || !MatchFileMask(mask, name))
            continue;
        FolderEntry entry;
        entry.name = std::string(name);
        entry.isHidden = IsHiddenName(name);
        struct stat info {};
        // A symbolic link to a folder is not a folder of this tree: walks must not follow it.
        if (lstat((folder + '/' + entry.name).c_str(), &info) == 0)
            entry.isDirectory = S_ISDIR(info.st_mode);
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return LessNoCase()(a.name, b.name); });
    return entries;
}

// stat follows links, so a link to a folder counts as a folder here, unlike
// FolderEntry::isDirectory.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
    const auto matches = SearchPattern(path, 1);
    return !matches.empty() && !S_ISDIR(matches.front().info.st_mode);
}

// O_PATH needs no read permission on the file itself, only search permission on the folders
// leading to it. On failure low and *high stay untouched.
bool GetFileSizeByName(const std::string& path, uint32_t& low, uint32_t* high) {
    // O_PATH: the size of a FIFO or a device a document names is asked without waiting on it.
    const int fd = open(NativePath(path).c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ok = fstat(fd, &info) == 0;
    close(fd);
    if (!ok)
        return false;
    const auto size = static_cast<uint64_t>(info.st_size);
    // A size of 5 GiB, 0x140000000, gives low 0x40000000 and high 1. Without high the upper part
    // is lost to the caller.
    low = static_cast<uint32_t>(size & 0xFFFFFFFFu);
    if (high)
        *high = static_cast<uint32_t>(size >> 32);
    return true;
}

bool GetFileWriteTime(const std::string& path, std::chrono::system_clock::time_point& time) {
    // A shortcut is dated by itself, as a directory listing dates it.
    const auto matches = SearchPattern(path, 1, LinkFacts::kOwn);
    if (matches.empty())
        return false;
    const auto& m = matches.front().info.st_mtim;
    // The explicit cast is needed because the clock's tick may be coarser than a nanosecond, and
    // such a conversion is not implicit.
    time = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(m.tv_sec) + std::chrono::nanoseconds(m.tv_nsec)));
    return true;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The mode test comes first because access() normally grants root writing whatever the bits
    // say; access() then adds what the bits do not show, such as a read-only mount or another
    // owner.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool CreateDirectoryPath(const std::string& path) {
    std::string first, rest;
    SplitFirstPathComponent(NativePath(path), first, rest);
    AddTrailingBackslash(rest, true);
    // Each turn creates first, then moves one more level with its separator from rest to first.
    // Starting from "a/" and "b/c/", the calls are for "a/", "a/b/" and "a/b/c/". Parents must
    // come before children, since mkdir makes a single level.
    for (;;) {
        // A level that exists already or refuses with access denied is passed over.
        if (mkdir(first.c_str(), 0777) != 0 && errno != EEXIST && errno != EACCES && errno != EPERM)
            return false;
        if (rest.empty())
            return true;
        size_t cut = 0;
        while (cut < rest.size() && !IsPathSeparator(rest[cut]))
            ++cut;
        cut = cut < rest.size() ? cut + 1 : rest.size();
        first += rest.substr(0, cut);
        rest.erase(0, cut);
    }
}

void ListFolderFiles(std::string& folder, std::vector<std::string>& list) {
    if (!IsDirectory(folder))
        return;
    folder = NativePath(folder);
    AddTrailingBackslash(folder, false);
    // The list is appended to and not cleared, so the recursion can collect into it. A subfolder's
    // files land at the position of its name in the sorted order.
    for (const auto& entry : ListFolderEntries(folder, "*")) {
        if (entry.isHidden)
            continue;
        std::string full = folder + entry.name;
        if (entry.isDirectory) {
            ListFolderFiles(full, list);
            continue;
        }
        // isDirectory comes from lstat and is false for a link to a folder, hence this second look
        // through the link. A dangling link fails stat and is listed.
        struct stat info {};
        if (stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;  // link to a folder
        list.push_back(std::move(full));
    }
}

int ListMatchingFiles(const std::string& pattern, std::vector<std::string>& list) {
    list.clear();
    std::string prefix;
    GetFolderFromPath(NativePath(pattern), prefix, true);
    int count = 0;
    for (const auto& match : SearchPattern(pattern, SIZE_MAX)) {
        // The search describes link targets, so a link to a folder is dropped here too.
        if (IsDotEntry(match.name) || IsHiddenName(match.name) || S_ISDIR(match.info.st_mode))
            continue;
        InsertSortedNoCase(prefix + match.name, list, true);
        ++count;
    }
    return count;
}

namespace {

// The numbered files prefix<n>extension (n digits only), lowest number first.
std::vector<std::pair<int64_t, std::string>> NumberedFiles(const std::string& prefix, std::string_view extension) {
    std::vector<std::string> files;
    ListMatchingFiles(prefix + "*" + std::string(extension), files);
    std::vector<std::pair<int64_t, std::string>> numbered;
    for (auto& file : files) {
        // Keeps the unsigned subtraction below from wrapping around.
        if (file.size() < prefix.size() + extension.size())
            continue;
        const std::string middle = file.substr(prefix.size(), file.size() - extension.size() - prefix.size());
        uint64_t number = 0;
        // INT64_MAX itself is refused so that one above the highest number still fits. With prefix
        // "log" and extension ".txt", "log12.txt" gives 12 and "log1a.txt" is ignored.
        if (middle.empty() || !ParseDigits(middle, &number) || number >= static_cast<uint64_t>(INT64_MAX))
            continue;
        numbered.emplace_back(static_cast<int64_t>(number), std::move(file));
    }
    // Pairs compare by number first, so 9 comes before 10, which a sort by name would reverse;
    // equal numbers fall back to the path.
    std::sort(numbered.begin(), numbered.end());
    return numbered;
}

std::string NumberedPrefix(const std::string& folder, std::string_view base) {
    std::string prefix = NativePath(folder);
    AddTrailingBackslash(prefix, false);
    return prefix + std::string(base);
}

}  // namespace

void GetNextNumberedFileName(const std::string& folder, std::string_view base, std::string_view extension,
                             std::string& path, int maximum, std::string* oldest) {
    path.clear();
    if (oldest != nullptr)
        oldest->clear();
    std::string prefix;
    if (!folder.empty()) {
        prefix = NativePath(folder);
        AddTrailingBackslash(prefix, false);
        // With the prefix emptied, base alone is relative to the current directory.
        if (!CreateDirectoryPath(prefix))
            prefix.clear();
    }
    prefix += base;

    const auto files = NumberedFiles(prefix, extension);
    const auto count = static_cast<int64_t>(files.size());
    const int64_t lowest = files.empty() ? -1 : files.front().first;
    // -1 stands for no files, so that the first number handed out is 0.
    int64_t highest = files.empty() ? -1 : files.back().first;
    bool reused = false;
    // With files 3, 4, 5 and maximum 3, file 3 goes and the next number is 6: the numbers move on
    // and are not refilled from below.
    if (maximum > 0 && count >= maximum && !files.empty()) {
        const std::string& lowestPath = files.front().second;
        if (oldest != nullptr) {
            if (lowest == highest) {
                // A single file 5 with maximum 1 lowers highest to 4, so next is 5 again. The file
                // is still on disk, and reused stops the loop below from stepping past it.
                --highest;
                reused = true;
            } else {
                *oldest = lowestPath;
            }
        } else if (unlink(lowestPath.c_str()) == 0 && lowest == highest) {
            // Lowered only after the deletion succeeded; otherwise the name is still taken and the
            // number above it is used.
            --highest;
        }
    }
    int64_t next = highest + 1;
    path = prefix + std::to_string(next) + std::string(extension);
    // A name taken by what is no numbered file (a folder, a link to one) would stop every later
    // file: it is passed over.
    struct stat info {};
    // lstat makes a dangling link count as taken, and the bound keeps ++next from overflowing. The
    // file is not created here, so the name is not reserved for the caller.
    while (!reused && next < INT64_MAX && lstat(path.c_str(), &info) == 0)
        path = prefix + std::to_string(++next) + std::string(extension);
}

// Newest means the highest number; file times are not consulted.
std::string NewestNumberedFile(const std::string& folder, std::string_view base, std::string_view extension) {
    const auto files = NumberedFiles(NumberedPrefix(folder, base), extension);
    return files.empty() ? std::string() : files.back().second;
}

bool SameFileContents(const std::string& first, const std::string& second) {
    // Closes both descriptors on every return path.
    struct Opened {
        int fd = -1;
        ~Opened() {
            if (fd >= 0)
                close(fd);
        }
    } a, b;
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting on a FIFO
    // without a writer. The type is then checked on the open descriptor, so the object tested is
    // the object read.
    a.fd = open(first.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    b.fd = open(second.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat infoA {
    }, infoB{};
    if (a.fd < 0 || b.fd < 0 || fstat(a.fd, &infoA) != 0 || fstat(b.fd, &infoB) != 0 || !S_ISREG(infoA.st_mode) ||
        !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size)
        return false;
    std::vector<char> bufferA(65536), bufferB(65536);
    for (;;) {
        const ssize_t readA = read(a.fd, bufferA.data(), bufferA.size());
        if (readA < 0)
            return false;
        size_t have = 0;
        // read may deliver fewer bytes than asked, so the second buffer is filled until it holds
        // as many as the first. Any read error answers false, which therefore does not prove a
        // difference.
        while (have < static_cast<size_t>(readA)) {
            const ssize_t readB = read(b.fd, bufferB.data() + have, static_cast<size_t>(readA) - have);
            if (readB <= 0)
                return false;
            have += static_cast<size_t>(readB);
        }
        if (readA == 0) {
            // The sizes were compared before reading; this probe notices a second file that has
            // grown since.
            char extra = 0;
            return read(b.fd, &extra, 1) == 0;
        }
        // Only readA bytes count, as the rest of the buffers may be left over from the turn
        // before.
        if (!std::equal(bufferA.begin(), bufferA.begin() + readA, bufferB.begin()))
            return false;
    }
}

int RemoveOldestNumberedFiles(const std::string& folder, std::string_view base, std::string_view extension, int keep) {
    const auto files = NumberedFiles(NumberedPrefix(folder, base), extension);
    int removed = 0;
    // Five files with keep 2 try indexes 0, 1 and 2. A failed unlink still uses up its turn, so no
    // higher numbered file is deleted in its place; a negative keep counts as 0.
    for (size_t i = 0; static_cast<int64_t>(files.size() - i) > std::max(keep, 0); ++i) {
        if (unlink(files[i].second.c_str()) == 0)
            ++removed;
    }
    return removed;
}
