#include "engine/files/file_search_table.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/files/command_file_services.h"
#include "engine/files/file_search_worker.h"

FileSearchTask::FileSearchTask() = default;
FileSearchTask::~FileSearchTask() = default;

namespace {

// Created by the first caller (thread-safe static initialisation) and never freed, so that a
// search polled while the program ends still finds its lock.
std::recursive_mutex& TableLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// The registered entries, in the order of registration; only touched under the table lock.
std::vector<std::shared_ptr<FileSearchTask>>& Entries() {
    static auto* entries = new std::vector<std::shared_ptr<FileSearchTask>>;
    return *entries;
}

bool CommandHasEntries(const CCommandFileServices* command) {
    const auto& entries = Entries();
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e->command == command; });
}

}  // namespace

void LockFileSearchTasks() { TableLock().lock(); }
void UnlockFileSearchTasks() { TableLock().unlock(); }

std::shared_ptr<FileSearchTask> AddFileSearchTask(CCommandFileServices* command, const std::string& mask,
                                                  const std::string& folder, bool subfolders,
                                                  const std::string& beneath) {
    if (command == nullptr)
        return nullptr;
    command->FileState().searchRequestedEvent.Set();
    FileSearchTableLock lock;
    auto& entries = Entries();
    if (entries.size() >= kMaxFileSearchTasks)
        return nullptr;  // full: the search does not start

    auto entry = std::make_shared<FileSearchTask>();
    entry->command = command;
    entry->mask = mask;
    entry->folder = folder;
    entry->subfolders = subfolders;
    entry->beneath = beneath;
    entry->worker = std::make_unique<CFileSearchWorker>();
    if (!StartFileSearch(*entry))
        return nullptr;  // the worker goes with the entry
    entry->started = true;
    entry->active = true;
    entries.push_back(entry);
    command->FileState().searchActiveEvent.Set();
    return entry;
}

void RemoveFileSearchTask(size_t index) {
    FileSearchTableLock lock;
    auto& entries = Entries();
    if (index >= entries.size())
        return;
    std::shared_ptr<FileSearchTask> entry = entries[index];
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    entry->worker.reset();  // tells the search to stop; never waits for it
    entry->active = false;
    // Another search of the same command still runs: its command is still searching.
    if (entry->command != nullptr && !CommandHasEntries(entry->command))
        entry->command->FileState().searchActiveEvent.Reset();
}

void RemoveFileSearchTasksOf(const CCommandFileServices* command) {
    FileSearchTableLock lock;
    auto& entries = Entries();
    for (size_t i = 0; i < entries.size();) {
        if (entries[i]->command == command)
            RemoveFileSearchTask(i);
        else
            ++i;
    }
}

std::shared_ptr<FileSearchTask> FindFileSearchTask(const CCommandFileServices* command) {
    FileSearchTableLock lock;
    for (const auto& e : Entries())
        if (e->command == command)
            return e;
    return nullptr;
}

bool IsSubfolderSearch(const CCommandFileServices* command) {
    FileSearchTableLock lock;
    const auto entry = FindFileSearchTask(command);
    return entry != nullptr && entry->subfolders;
}

bool HasFileSearchTask(const CCommandFileServices* command) { return FindFileSearchTask(command) != nullptr; }

size_t FileSearchTaskCount() {
    FileSearchTableLock lock;
    return Entries().size();
}

std::shared_ptr<FileSearchTask> GetFileSearchTask(size_t index) {
    FileSearchTableLock lock;
    const auto& entries = Entries();
    return index < entries.size() ? entries[index] : nullptr;
}
