#pragma once
// Our file globbing: a pattern whose last component is a search mask ('*', '?', "*.*" and a
// trailing ".*" as the file-system masks have them, case ignored), in which a "**" component
// stands for any depth of subfolders (none included), filtered by include and exclude masks on
// the file name. A pattern that names an existing folder (no wildcards) matches the files
// directly in it; a pattern ending in "**/" matches every file below its folder.
//
// The walk is iterative and deterministic: in each folder the files come first, then the
// subfolders, both sorted by name without regard to case. Links to folders are followed, but a
// folder already on the way down (a link loop) is skipped; folders that cannot be read are
// skipped. Only regular files are matched, never folders, pipes, sockets or devices.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"

// The callback record of a search. The walk stops when the cancel event is set or a callback
// answers true.
struct SearchCallbacks {
    void* userData = nullptr;
    bool (*onFile)(void* userData) = nullptr;    // each file visited
    bool (*onFolder)(void* userData) = nullptr;  // each folder entered
    std::optional<platform::Event> cancelEvent;  // none: no cancel
};

enum class GlobResult {
    Completed,  // the whole tree was walked
    Stopped,    // cancelled, or a callback asked to stop
    TooDeep,    // a folder deeper than kMaxGlobDepth below the start was met; walk abandoned
};

// Folder levels a walk goes down at most.
inline constexpr size_t kMaxGlobDepth = 512;
// Longest pattern taken (the longest path the system opens); a longer one is cut.
inline constexpr size_t kMaxGlobPattern = 4096;

class FileGlobList {
public:
    // "*nc" style masks on the file name.
    void AddIncludePattern(std::string mask) { m_Includes.push_back(std::move(mask)); }
    void AddExcludePattern(std::string mask) { m_Excludes.push_back(std::move(mask)); }
    const std::vector<std::string>& IncludePatterns() const { return m_Includes; }
    const std::vector<std::string>& ExcludePatterns() const { return m_Excludes; }

    // Installed for the next Match (null removes them).
    void SetCallbacks(const SearchCallbacks* callbacks) { m_Callbacks = callbacks; }

    // Walks the pattern and appends the matched paths in walk order. abort (optional) stops the
    // walk like the cancel event, from the owner's side.
    GlobResult Match(std::string_view pattern, const std::atomic<bool>* abort = nullptr);

    // Folder levels below the start the walk goes down at most (kMaxGlobDepth unless set).
    void SetMaxDepth(size_t levels) { m_MaxDepth = levels; }

    // True when a file name passes the include and exclude masks.
    bool PassesFilters(std::string_view name) const;

    const std::vector<std::string>& Matches() const { return m_Matches; }
    void ClearMatches() { m_Matches.clear(); }

private:
    std::vector<std::string> m_Includes;
    std::vector<std::string> m_Excludes;
    const SearchCallbacks* m_Callbacks = nullptr;
    std::vector<std::string> m_Matches;
    size_t m_MaxDepth = kMaxGlobDepth;
};
