#pragma once
// One background file search: builds the glob pattern from a folder, a mask and the command's
// extension lists, runs the walk on a thread of its own and hands out the matches.
//
// The thread holds its state by shared ownership and calls back into the command only through
// a gate: once the worker is destroyed (the entry removed, the command stopping) the thread is
// told to stop and never calls back again, so destroying a worker never waits for the walk.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/files/file_glob.h"
#include "platform/event.h"

// Results of a search.
inline constexpr uint32_t kFileSearchFound = 0;
inline constexpr uint32_t kFileSearchNothing = 2;
inline constexpr uint32_t kFileSearchRunning = 231;
inline constexpr uint32_t kFileSearchOverflow = 1001;

// Stack reservation of a search thread.
inline constexpr size_t kFileSearchStackSize = 5 * 1024 * 1024;

class CFileSearchWorker {
public:
    CFileSearchWorker();
    ~CFileSearchWorker();
    CFileSearchWorker(const CFileSearchWorker&) = delete;
    CFileSearchWorker& operator=(const CFileSearchWorker&) = delete;

    // Builds the pattern and the include/exclude masks; 0.
    uint32_t Setup(const std::string& folder, const std::string& mask, const std::string& defaultExtensions,
                   const std::string& excludeExtensions, bool subfolders);
    // Starts the search thread with the callbacks (copied); false when it cannot start.
    bool Start(const SearchCallbacks& callbacks);
    // 231 while running (without wait); after the end 1001, 2 (no match) or 0, and the result
    // cursor goes back to the first match.
    uint32_t GetStatus(bool wait);
    // The next match into text: 0, or 2 at the end.
    uint32_t NextResult(std::string& text);

    const std::string& Pattern() const;
    const FileGlobList& Glob() const;
    // Number of matches of an ended search (0 before).
    size_t MatchCount() const;
    platform::Event DoneEvent() const;

    struct State;

private:
    std::shared_ptr<State> m_State;
    size_t m_Cursor = 0;
};
