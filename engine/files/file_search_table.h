#pragma once
// The global table of running background file searches: every search the commands of all open
// documents started, so that any thread can poll them, find them by command and drop them when
// their command stops. At most kMaxFileSearchTasks run at once; the registered entries are kept
// in the order of registration.
//
// The table lock is re-entrant, created on first use and never freed. A search thread never
// takes it, so holding it while a search is dropped cannot deadlock with that search.
#include <cstddef>
#include <memory>
#include <string>

class CCommandFileServices;
class CFileSearchWorker;

inline constexpr size_t kMaxFileSearchTasks = 32;

// What a search's callbacks are handed: the command and whether the search goes into subfolders.
struct SearchCallbackContext {
    CCommandFileServices* command = nullptr;
    bool subfolders = false;
};

struct FileSearchTask {
    bool started = false;                     // a search thread was started for the entry
    CCommandFileServices* command = nullptr;  // the command that asked for the search
    std::string mask;                         // after set-up: the pattern part of the full path
    std::string folder;                       // after set-up: the folder part of the full path
    bool subfolders = false;
    std::string beneath;                    // for an outside name: the folder every match is opened within
    SearchCallbackContext callbackContext;  // declared before the worker: it outlives it
    std::unique_ptr<CFileSearchWorker> worker;
    bool active = false;  // registered
    int found = 0;        // files matched (set by the summary)

    FileSearchTask();
    ~FileSearchTask();
};

void LockFileSearchTasks();
void UnlockFileSearchTasks();

// RAII form of the two above.
class FileSearchTableLock {
public:
    FileSearchTableLock() { LockFileSearchTasks(); }
    ~FileSearchTableLock() { UnlockFileSearchTasks(); }
    FileSearchTableLock(const FileSearchTableLock&) = delete;
    FileSearchTableLock& operator=(const FileSearchTableLock&) = delete;
};

// Registers a search and starts it: the entry, or null when it could not start or the table is
// full. Sets the command's searchRequestedEvent, and its searchActiveEvent once registered.
std::shared_ptr<FileSearchTask> AddFileSearchTask(CCommandFileServices* command, const std::string& mask,
                                                  const std::string& folder, bool subfolders,
                                                  const std::string& beneath = {});
// Removes the entry at index (later entries move down). The command's searchActiveEvent is reset
// when none of its searches is left in the table.
void RemoveFileSearchTask(size_t index);
// Removes every search of the command (its stop and the run's clean-up).
void RemoveFileSearchTasksOf(const CCommandFileServices* command);
// The first entry of the command, or null.
std::shared_ptr<FileSearchTask> FindFileSearchTask(const CCommandFileServices* command);
bool IsSubfolderSearch(const CCommandFileServices* command);
bool HasFileSearchTask(const CCommandFileServices* command);

// Number of registered entries and the entry at an index (null past the end); under the lock.
size_t FileSearchTaskCount();
std::shared_ptr<FileSearchTask> GetFileSearchTask(size_t index);

// ---- The searches (file search) -------------------------------------------------------------

// Sets up the entry's worker and starts its thread; false when the thread cannot start.
bool StartFileSearch(FileSearchTask& entry);
// Looks at every registered search once; finished ones are collected, summarised and removed.
// A poll already running on this thread returns at once.
void PollFileSearchTasks();
// 231 while searching; else the matches go into the command's send list and 0 or 2 (1001 for
// a search that went too deep).
uint32_t CollectFileSearchResults(FileSearchTask& entry);
void ReportSearchSummary(FileSearchTask& entry, uint32_t result);
void ReportSearchProgress(CCommandFileServices& command, bool subfolders);
