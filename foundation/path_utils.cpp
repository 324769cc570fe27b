/*
 * Works on paths, file names, masks and extension lists as plain text. The separator finders are
 * the base: the folder, file-name and split functions cut at the index they return, where -1 means
 * there is nothing to cut. Joining trims both halves, puts one separator between them and then
 * rewrites backslashes. Only MakeFullPath and GetCommandLineFolder ask the system for anything,
 * namely the current folder and the process's command line. No state is kept between calls.
 */
#include "foundation/path_utils.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

#include "foundation/text_utils.h"

namespace {

// The blanks are spelled out rather than left to std::isspace, so the locale has no influence on
// what gets trimmed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void TrimBlanks(std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    // The backward scan stops at begin, so a text of nothing but blanks ends up empty: three
    // blanks give begin = 3 and end = 3.
    size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    text = text.substr(begin, end - begin);
}

void ToForwardSlashes(std::string& text) {
    for (char& c : text)
        if (c == '\\')
            c = kPathSeparator;
}

// Leaves exactly one separator at the seam: "a/" and "//b" give "a/b". An empty half does not
// remove it, so "" and "b" give "/b", while "a" and "" give "a/".
std::string Join(std::string_view a, std::string_view b) {
    std::string left(a), right(b);
    TrimTrailingSeparators(left);
    TrimLeadingSeparators(right);
    std::string joined = left + kPathSeparator + right;
    // Runs on the joined text, so backslashes inside either half change as well: "x\y" and "z"
    // give "x/y/z".
    ToForwardSlashes(joined);
    return joined;
}

int FindFirstPathSeparator(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (IsPathSeparator(text[i]))
            return static_cast<int>(i);
    return -1;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

int FindLastPathSeparator(std::string_view text) {
    // The test comes before the decrement, so index 0 is still looked at and an empty text never
    // enters the loop. A plain i >= 0 test would always hold for the unsigned size_t.
    for (size_t i = text.size(); i-- > 0;)
        if (IsPathSeparator(text[i]))
            return static_cast<int>(i);
    return -1;
}

int GetSeparatorIndex(std::string_view text) { return text.empty() ? -1 : FindLastPathSeparator(text); }

void AddTrailingBackslash(std::string& text, bool rootIfEmpty) {
    if (text.empty()) {
        if (rootIfEmpty)
            text = std::string(1, kPathSeparator);
        return;
    }
    if (!IsPathSeparator(text.back()))
        text += kPathSeparator;
}

bool AddLeadingBackslash(std::string& text) {
    if (!text.empty() && IsPathSeparator(text.front()))
        return false;
    text.insert(text.begin(), kPathSeparator);
    return true;
}

std::string& AppendToPath(std::string& text, std::string_view name, bool rootIfEmpty) {
    AddTrailingBackslash(text, rootIfEmpty);
    // While text is still empty the name keeps its separator, so "" with "/etc" stays the full
    // path "/etc". Just one separator is dropped: "a" with "//b" gives "a//b".
    if (!text.empty() && !name.empty() && IsPathSeparator(name.front()))
        name.remove_prefix(1);
    text.append(name);
    return text;
}

bool TrimTrailingSeparators(std::string& text) {
    // Blanks go once, before the separators. So "a/ " becomes "a", but "a /" becomes "a " with its
    // blank kept. A lone "/" becomes empty, and Join puts the separator back.
    TrimBlanks(text);
    bool removed = false;
    while (!text.empty() && IsPathSeparator(text.back())) {
        text.pop_back();
        removed = true;
    }
    return removed;
}

bool TrimLeadingSeparators(std::string& text) {
    TrimBlanks(text);
    size_t n = 0;
    while (n < text.size() && IsPathSeparator(text[n]))
        ++n;
    text.erase(0, n);
    return false;
}

std::string JoinPath(std::string_view a, std::string_view b) { return Join(a, b); }

std::string JoinUrlPath(std::string_view a, std::string_view b) { return Join(a, b); }

void GetFolderFromPath(std::string_view path, std::string& folder, bool withSeparator) {
    // Cleared before path is read, so path must not be a view of folder's own characters.
    folder.clear();
    const int i = GetSeparatorIndex(path);
    if (i < 0)
        return;
    // For "/file" the index is 0: without the separator the folder is empty, just as for a path
    // that has no separator at all. Callers that need the root must tell the two apart themselves.
    folder.assign(path.substr(0, static_cast<size_t>(i) + (withSeparator ? 1 : 0)));
}

void GetFileNameFromPath(std::string_view path, std::string& name) {
    const int i = GetSeparatorIndex(path);
    name.assign(i < 0 ? path : path.substr(static_cast<size_t>(i) + 1));
    // Searched only after the folder part is gone, so ".lnk" in a folder name does no cutting.
    // "/a/run.lnk.bak" gives "run".
    const auto lnk = name.find(".lnk");
    if (lnk != std::string::npos)
        name.erase(lnk);
}

std::string GetPathFileName(std::string_view path) {
    const int i = FindLastPathSeparator(path);
    return std::string(i < 0 ? path : path.substr(static_cast<size_t>(i) + 1));
}

bool GetFileExtension(std::string_view name, std::string& extension, bool withDot) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    // A name that ends in '.' still succeeds, with an empty extension or a bare ".". "pack.tar.gz"
    // gives "gz" or ".gz".
    extension.assign(name.substr(withDot ? dot : dot + 1));
    return true;
}

bool IsFullPath(std::string_view path) { return !path.empty() && IsPathSeparator(path.front()); }

std::string MakeFullPath(const std::string& path) {
    if (IsFullPath(path))
        return path;
    char folder[PATH_MAX];
    // getcwd fails when the path does not fit the buffer or the current folder has been removed.
    // The relative path then comes back, so the result is not guaranteed to be full.
    if (::getcwd(folder, sizeof folder) == nullptr)
        return path;
    // JoinPath also trims blanks and rewrites backslashes: " sub\x" in "/home" becomes
    // "/home/sub/x". Parts such as ".." are not resolved.
    return JoinPath(folder, path);
}

bool IsUNCPath(std::string_view text) {
    return text.size() > 2 && IsPathSeparator(text[0]) && IsPathSeparator(text[1]);
}

void SplitFirstPathComponent(std::string_view path, std::string& first, std::string& rest) {
    const int i = FindFirstPathSeparator(path);
    if (i < 0) {
        first.clear();
        rest.assign(path);
        return;
    }
    // "a/b/c" gives "a/" and "b/c", and "/a" gives "/" and "a". Written before rest is cut from
    // path, so path must not be a view of first.
    first.assign(path.substr(0, static_cast<size_t>(i) + 1));
    rest.assign(path.substr(static_cast<size_t>(i) + 1));
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool IsTextFileName(std::string_view name) {
    std::string extension;
    if (!GetFileExtension(name, extension, true))
        return false;
    return EqualsNoCase(extension, ".txt") || EqualsNoCase(extension, ".text");
}

bool FindLnkExtension(std::string_view name, int* position) {
    const auto at = name.find(".lnk");
    // The index from find is 0-based, hence the + 1: "a.lnk" is found at 1 and reported as 2.
    if (position)
        *position = at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
    return at != std::string_view::npos;
}

std::string CommandLineFolderOf(std::string_view commandLine) {
    std::string folder;
    GetFolderFromPath(commandLine, folder, false);
    std::string out;
    // The cut at the last separator can leave an opening quote without its partner: "/opt/app/run"
    // in quotes is cut to a quote followed by /opt/app, and this loop drops the quote.
    for (char c : folder)
        if (c != '"')
            out += c;
    return out;
}

void GetCommandLineFolder(std::string& folder) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. If the file
    // cannot be opened, raw is empty and so is the folder.
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kernel ends each argument with a NUL. Those at the end go first, or the loop below would
    // turn them into trailing blanks.
    while (!raw.empty() && raw.back() == '\0')
        raw.pop_back();
    for (char& c : raw)
        if (c == '\0')
            c = ' ';
    folder = CommandLineFolderOf(raw);
}

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

void RemoveWildcards(std::string& text) {
    std::erase_if(text, [](char c) { return c == '*' || c == '?'; });
}

void RemoveUnsafeNameChars(std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && text[begin] == ' ')
        ++begin;
    std::string out;
    // Only blanks at the front of the source text were skipped; one that comes to the front
    // because a character before it was dropped stays. "  a*b?.txt" gives "ab.txt", while "* a"
    // gives " a".
    for (size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                          c == '.' || c == '\\' || c == '_';
        if (keep)
            out += c;
    }
    text = out;
}

bool ParseDigits(std::string_view text, uint64_t* value) {
    if (text.empty())
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so number never wraps. With number = 1844674407370955161 a
        // next digit 5 still fits and gives UINT64_MAX, while for 6 the limit is
        // 1844674407370955160 and the text is refused.
        if (number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    // Written only on success, so a refused text leaves the caller's value as it was.
    if (value)
        *value = number;
    return true;
}

void ParseExtensionList(std::string_view text, std::vector<std::string>& list) {
    list.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start) {
            std::string piece(text.substr(start, end - start));
            if (piece.front() != '.')
                piece.insert(piece.begin(), '.');
            list.push_back(std::move(piece));
        }
        // Steps past the ';', or past the end after the last piece, which ends the loop.
        // "txt;;.doc" gives ".txt" and ".doc".
        start = end + 1;
    }
}

bool MatchWildcard(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty())
        return true;
    if (a.empty() || b.empty())
        return false;
    // A '*' at the front of either side settles the match whatever follows it, so "*.txt" accepts
    // every name that is not empty.
    if (a.front() == '*' || b.front() == '*')
        return true;
    size_t i = 0, j = 0;
    for (;;) {
        const bool aLeft = i < a.size(), bLeft = j < b.size();
        if (!aLeft && !bLeft)
            return true;
        // When one side is used up, the rest of the other may only begin with '*': "ab" matches
        // "ab*" but not "ab?".
        if (aLeft && !bLeft)
            return a[i] == '*';
        if (!aLeft && bLeft)
            return b[j] == '*';
        const char x = ToUpperAscii(a[i]), y = ToUpperAscii(b[j]);
        if (x == '*' || y == '*')
            return true;
        if (x != '?' && y != '?' && x != y)
            return false;
        ++i;
        ++j;
    }
}

bool MatchesMaskList(std::string_view name, const std::vector<std::string>& masks) {
    if (masks.empty())
        return true;
    if (name.empty())
        return false;
    for (const auto& mask : masks)
        if (MatchWildcard(name, mask))
            return true;
    return false;
}

void InsertSortedNoCase(std::string item, std::vector<std::string>& list, bool ascending) {
    if (list.empty()) {
        list.push_back(std::move(item));
        return;
    }
    // Binary search over inclusive bounds; the empty list was handled above, so size() - 1 cannot
    // wrap. Ascending "c" into a, b, d, e: mid 1 is less, so lo = 2; mid 2 is greater, so hi stays
    // 2; then lo == hi and "c" goes in at 2.
    size_t lo = 0, hi = list.size() - 1;
    for (;;) {
        const size_t mid = (lo + hi) / 2;
        const int cmp = CompareNoCase(item, list[mid]);
        if (cmp == 0) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(mid), std::move(item));
            return;
        }
        const bool greater = cmp > 0;
        if (lo == hi) {
            // Ascending: a greater item goes after; descending: a greater item goes before.
            const bool after = ascending ? greater : !greater;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(mid + (after ? 1 : 0)), std::move(item));
            return;
        }
        const bool moveDown = ascending ? !greater : greater;
        // Both bounds are held inside lo..hi. Without that, mid - 1 would wrap at 0 or fall below
        // lo, and the final round with lo == hi, which picks the side to insert on, could be
        // missed.
        if (moveDown)
            hi = mid == 0 || mid - 1 < lo ? lo : mid - 1;
        else
            lo = mid + 1 > hi ? hi : mid + 1;
    }
}
