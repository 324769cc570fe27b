/*
 * Finds files by a pattern with wildcards and "**" and adds their paths to a list. Match has the
 * pattern split into a literal start folder and a row of parts, and hands these to a Walker, which
 * goes down the tree depth first. For each folder the walk carries the set of part indexes that
 * the way down has matched so far, so a folder reached through several readings of "**" is still
 * listed once per visit. A file counts when the last part is among them and the include and
 * exclude masks let it through. Callbacks and the abort flag can end the walk early, and matches
 * already added stay in the list.
 */
#include "engine/files/file_glob.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/text_utils.h"

namespace {

constexpr std::string_view kAnyDepth = "**";

// Names that differ only in case are ordered by their exact bytes, so the result does not depend
// on the order in which the folder lists them.
bool NameLess(const std::string& a, const std::string& b) {
    const int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
}

// The pattern as a literal start folder and the components the walk matches below it.
struct ParsedPattern {
    std::string base;                // "" (current folder), "/" or "a/b/"... always ending in '/'
    std::vector<std::string> parts;  // "**" or a mask; the last one is the file mask, never "**"
};

ParsedPattern ParsePattern(std::string_view text) {
    std::string pattern(text.substr(0, std::min(text.size(), kMaxGlobPattern)));
    for (char& c : pattern)
        if (c == '\\')
            c = '/';

    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t slash = pattern.find('/', start);
        pieces.emplace_back(pattern.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }

    ParsedPattern parsed;
    size_t first = 0;
    // Stops at the first component that needs matching. Those before it are opened by name, so
    // their parent folders need not be listed.
    while (first < pieces.size() && pieces[first] != kAnyDepth && !HasWildcards(pieces[first]))
        ++first;

    if (first == pieces.size()) {
        // No wildcard at all: an existing folder means the files directly in it.
        std::string whole = pattern;
        // The size test keeps "/" itself from being reduced to an empty string.
        while (whole.size() > 1 && whole.back() == '/')
            whole.pop_back();
        if (IsDirectory(whole)) {
            parsed.base = whole == "/" ? whole : whole + '/';
            parsed.parts.emplace_back("*");
            return parsed;
        }
        // Not a folder, so the last piece serves as the file mask: "jobs/a.nc" becomes the base
        // "jobs/" with the part "a.nc".
        first = pieces.size() - 1;
    }

    for (size_t i = 0; i < first; ++i)
        parsed.base += pieces[i] + '/';
    for (size_t i = first; i < pieces.size(); ++i) {
        if (pieces[i] == kAnyDepth && !parsed.parts.empty() && parsed.parts.back() == kAnyDepth)
            continue;
        if (pieces[i].empty() && i + 1 < pieces.size())
            continue;  // "a//b"
        parsed.parts.push_back(pieces[i]);
    }
    if (parsed.parts.empty() || parsed.parts.back().empty()) {
        if (!parsed.parts.empty())
            parsed.parts.pop_back();
        parsed.parts.emplace_back("*");  // a pattern ending in a separator: every file
    } else if (parsed.parts.back() == kAnyDepth) {
        parsed.parts.emplace_back("*");
    }
    return parsed;
}

using StateSet = std::vector<uint16_t>;

// A state is an index into the parts; "**" also stands for the state after it (zero levels).
StateSet Closure(const ParsedPattern& p, const StateSet& states) {
    // With the parts "**", "x", "*.nc", state 0 grows to {0, 1}, as "x" may follow at once. The
    // inner loop runs on through "**" parts and stops at the first mask; the set is searched
    // before adding, so no state appears twice.
    StateSet out;
    for (uint16_t s : states) {
        for (;;) {
            if (std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
            if (p.parts[s] != kAnyDepth || s + 1u >= p.parts.size())
                break;
            ++s;
        }
    }
    return out;
}

// One folder on the way from the base to the current place. subfolders and subStates belong
// together index by index, and next is the first subfolder not yet entered.
struct Frame {
    std::string path;  // with its trailing '/', or empty for the current folder
    dev_t dev = 0;
    ino_t ino = 0;
    StateSet states;                      // closed
    std::vector<std::string> subfolders;  // sorted
    std::vector<StateSet> subStates;
    size_t next = 0;
};

// Keeps references and pointers to what Match passes in, so these must outlive the walk. Match
// builds a new Walker for each pattern.
class Walker {
public:
    Walker(const ParsedPattern& pattern, const FileGlobList& filters, const SearchCallbacks* callbacks,
           const std::atomic<bool>* abort, std::vector<std::string>& matches, size_t maxDepth)
        : m_P(pattern),
          m_Filters(filters),
          m_Callbacks(callbacks),
          m_Abort(abort),
          m_Matches(matches),
          m_MaxDepth(maxDepth) {}

    // The stack of frames takes the place of recursion, so a deep tree uses heap memory and not
    // the call stack.
    GlobResult Run() {
        if (!Enter(m_P.base, Closure(m_P, {0})))
            return m_Result;
        while (!m_Stack.empty()) {
            Frame& top = m_Stack.back();
            if (top.next == top.subfolders.size()) {
                m_Stack.pop_back();
                continue;
            }
            const size_t i = top.next++;
            // Path and states are taken out of the frame before Enter, which pushes onto m_Stack
            // and can move the frames; top must not be used after that call.
            std::string child = top.path + top.subfolders[i] + '/';
            StateSet states = std::move(top.subStates[i]);
            // The stack holds one frame per level including the base. With a limit of 2, two
            // levels below the base are entered, and a matching folder on the third ends the whole
            // walk with TooDeep.
            if (m_Stack.size() > m_MaxDepth)
                return GlobResult::TooDeep;
            if (!Enter(std::move(child), states))
                return m_Result;
        }
        return GlobResult::Completed;
    }

private:
    bool StopRequested() const {
        if (m_Abort != nullptr && m_Abort->load(std::memory_order_relaxed))
            return true;
        return m_Callbacks != nullptr && m_Callbacks->cancelEvent && m_Callbacks->cancelEvent->IsSet();
    }

    // Asks for a stop first, then runs the callback, where true means stop. A null callback still
    // gets the stop test, so a walk without callbacks can be cancelled too.
    bool Call(bool (*callback)(void*)) {
        if (StopRequested() || (m_Callbacks != nullptr && callback != nullptr && callback(m_Callbacks->userData))) {
            m_Result = GlobResult::Stopped;
            return false;
        }
        return true;
    }

    // Compares with the folders on the current way down, not with all those visited: loops are
    // cut, while a folder linked from two places is searched both times.
    bool OnStack(dev_t dev, ino_t ino) const {
        for (const Frame& f : m_Stack)
            if (f.dev == dev && f.ino == ino)
                return true;
        return false;
    }

    // Lists one folder: reports and matches its files and pushes its subfolders. False when the
    // walk must stop.
    bool Enter(std::string path, const StateSet& states) {
        DIR* dir = opendir(path.empty() ? "." : path.c_str());
        if (dir == nullptr)
            return true;  // missing or unreadable: nothing here
        struct stat self {};
        if (fstat(dirfd(dir), &self) != 0 || OnStack(self.st_dev, self.st_ino)) {
            closedir(dir);
            return true;  // a link back into the way down
        }
        if (!Call(m_Callbacks ? m_Callbacks->onFolder : nullptr)) {
            closedir(dir);
            return false;
        }

        bool fileStateHere = false;
        // Files here can match only if some reading of the pattern has used up all folder parts.
        for (uint16_t s : states)
            if (s + 1u == m_P.parts.size())
                fileStateHere = true;
        const std::string& fileMask = m_P.parts.back();

        Frame frame;
        frame.path = std::move(path);
        frame.dev = self.st_dev;
        frame.ino = self.st_ino;
        frame.states = states;
        std::vector<std::string> found;
        bool keepGoing = true;
        while (const dirent* e = readdir(dir)) {
            const std::string_view name(e->d_name);
            if (IsDotEntry(name))
                continue;
            // The type from the listing saves a stat for most entries. Links and unknown types
            // need one, and as stat follows links, a linked folder is walked like a real one.
            bool isDir = e->d_type == DT_DIR;
            bool isRegular = e->d_type == DT_REG;
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                struct stat info {};
                if (stat((frame.path + e->d_name).c_str(), &info) != 0)
                    continue;  // dangling link
                isDir = S_ISDIR(info.st_mode);
                isRegular = S_ISREG(info.st_mode);
            }
            if (!isDir) {
                // Devices, pipes and sockets are visited like files but never matched: opening one
                // could block the search, and none holds a program.
                if (!Call(m_Callbacks ? m_Callbacks->onFile : nullptr)) {
                    // Leaves the loop instead of returning, so that the folder is closed and the
                    // files found so far are still added.
                    keepGoing = false;
                    break;
                }
                if (isRegular && fileStateHere && MatchFileMask(fileMask, name) && m_Filters.PassesFilters(name))
                    found.emplace_back(name);
            } else {
                StateSet next;
                // "**" keeps its state for deeper levels, and a matching mask moves on by one.
                // With the parts "**", "x", "*.nc" and states {0, 1}, a subfolder "x" gets {0, 2},
                // closed to {0, 1, 2}; a subfolder "y" gets {0}, closed to {0, 1}.
                for (uint16_t s : states) {
                    if (m_P.parts[s] == kAnyDepth)
                        next.push_back(s);
                    else if (s + 1u < m_P.parts.size() && MatchFileMask(m_P.parts[s], name))
                        next.push_back(static_cast<uint16_t>(s + 1));
                }
                // With no state left nothing below can match, so the subfolder is not even opened.
                if (!next.empty()) {
                    frame.subfolders.emplace_back(name);
                    frame.subStates.push_back(Closure(m_P, next));
                }
            }
        }
        closedir(dir);

        // Sorted per folder; subfolders are entered later, so a folder's own files come before
        // those further down.
        std::sort(found.begin(), found.end(), NameLess);
        for (auto& name : found)
            m_Matches.push_back(frame.path + name);
        if (!keepGoing)
            return false;

        if (!frame.subfolders.empty()) {
            // Sorts indexes rather than names, so that each subfolder keeps its own state set when
            // both lists are rearranged.
            std::vector<size_t> order(frame.subfolders.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](size_t a, size_t b) { return NameLess(frame.subfolders[a], frame.subfolders[b]); });
            std::vector<std::string> names;
            std::vector<StateSet> sets;
            names.reserve(order.size());
            sets.reserve(order.size());
            for (size_t i : order) {
                names.push_back(std::move(frame.subfolders[i]));
                sets.push_back(std::move(frame.subStates[i]));
            }
            frame.subfolders = std::move(names);
            frame.subStates = std::move(sets);
        }
        m_Stack.push_back(std::move(frame));
        return true;
    }

    const ParsedPattern& m_P;
    const FileGlobList& m_Filters;
    const SearchCallbacks* m_Callbacks;
    const std::atomic<bool>* m_Abort;
    std::vector<std::string>& m_Matches;
    size_t m_MaxDepth;
    std::vector<Frame> m_Stack;
    GlobResult m_Result = GlobResult::Completed;
};

}  // namespace

// Without include masks every name is let in; an exclude mask wins over an include mask.
bool FileGlobList::PassesFilters(std::string_view name) const {
    if (!m_Includes.empty() && std::none_of(m_Includes.begin(), m_Includes.end(),
                                            [&](const std::string& m) { return MatchFileMask(m, name); }))
        return false;
    return std::none_of(m_Excludes.begin(), m_Excludes.end(),
                        [&](const std::string& m) { return MatchFileMask(m, name); });
}

// Adds to the matches of earlier calls and does not clear them. An empty pattern finds nothing and
// counts as completed.
GlobResult FileGlobList::Match(std::string_view pattern, const std::atomic<bool>* abort) {
    if (pattern.empty())
        return GlobResult::Completed;
    const ParsedPattern parsed = ParsePattern(pattern);
    Walker walker(parsed, *this, m_Callbacks, abort, m_Matches, m_MaxDepth);
    return walker.Run();
}
