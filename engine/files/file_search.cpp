// The file search of a command: the background searches of a request's names, their progress
// and summary lines, their collection into the send list, and the synchronous search of the
// send loop.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/files/command_file_services.h"
#include "engine/files/file_search_table.h"
#include "engine/files/file_search_worker.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/text_utils.h"
#include "platform/deadline.h"
#include "platform/result_codes.h"

namespace {

constexpr uint32_t kStringWildcardSearchOpenFailed = 20144;
constexpr uint32_t kStringWildcardLoopOpenFailed = 20145;
constexpr uint64_t kProgressIntervalMs = 10000;

bool IsMissingFileError(uint32_t error) {
    return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

bool OnSearchItem(void* userData, bool isFile) {
    auto* context = static_cast<SearchCallbackContext*>(userData);
    CCommandFileServices& command = *context->command;
    CommandFileState& state = command.FileState();
    if (isFile)
        state.filesVisited.fetch_add(1);
    else
        state.foldersVisited.fetch_add(1);
    if (state.searchCancelEvent.IsSet())
        return true;
    ReportSearchProgress(command, context->subfolders);
    return false;
}

bool OnSearchFile(void* userData) { return OnSearchItem(userData, true); }
bool OnSearchFolder(void* userData) { return OnSearchItem(userData, false); }

SearchCallbacks MakeCallbacks(SearchCallbackContext& context) {
    SearchCallbacks callbacks;
    callbacks.userData = &context;
    callbacks.onFile = &OnSearchFile;
    callbacks.onFolder = &OnSearchFolder;
    callbacks.cancelEvent = context.command->FileState().searchCancelEvent;
    return callbacks;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void TrimBlanks(std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
}

// Set while PollFileSearchTasks walks the table; only touched under the table lock.
bool g_pollInProgress = false;

// "\"a\", \"b\"" for the log.
std::string QuotedSpellings(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths)
        text += (text.empty() ? "\"" : ", \"") + path + '"';
    return text;
}

// Whether a match's file name is the mask spelled exactly: the name itself, or with a default
// extension, as written in the settings, added to a mask without one.
bool IsExactSpelling(const std::string& fileName, const std::string& mask, const std::vector<std::string>& extensions) {
    if (fileName == mask)
        return true;
    if (mask.find('.') != std::string::npos)
        return false;
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& extension) { return fileName == mask + extension; });
}

}  // namespace

// ---- Background searches -------------------------------------------------------------------

bool StartFileSearch(FileSearchTask& entry) {
    CCommandFileServices& command = *entry.command;
    entry.found = 0;
    std::string full = IsFullPath(entry.mask) || entry.folder.empty() ? entry.mask : JoinPath(entry.folder, entry.mask);
    SplitFolderAndFile(full, entry.folder, entry.mask);

    const CommandFileSettings settings = command.GetFileSettings();
    entry.worker->Setup(entry.folder, entry.mask, settings.defaultExtensions, settings.excludeExtensions,
                        entry.subfolders);
    entry.callbackContext.command = &command;
    entry.callbackContext.subfolders = entry.subfolders;
    command.ResetSearchProgress();
    return entry.worker->Start(MakeCallbacks(entry.callbackContext));
}

void ReportSearchProgress(CCommandFileServices& command, bool subfolders) {
    CommandFileState& state = command.FileState();
    const uint64_t now = platform::TickCount64Ms();
    const int files = state.filesVisited.load();
    const int folders = state.foldersVisited.load();
    if (files + folders == 1) {
        state.searchProgress.store(now);
        command.LogLine(subfolders ? "Subfolders Search starts" : "File Search starts");
        return;
    }
    if (now - state.searchProgress.load() <= kProgressIntervalMs)
        return;
    state.searchProgress.store(now);
    const int seconds = static_cast<int>((now - state.searchStart.load() + 1) / 1000);
    command.LogLine(subfolders ? Printf("Processed %d files and %d folders in %ds", files, folders, seconds)
                               : Printf("Processed %d files in %ds", files, seconds));
}

uint32_t CollectFileSearchResults(FileSearchTask& entry) {
    const uint32_t result = entry.worker->GetStatus(false);
    if (result == kFileSearchRunning || result == kFileSearchOverflow)
        return result;
    CCommandFileServices& command = *entry.command;
    const bool sendAll = command.GetFileSettings().sendAllFiles;
    std::vector<std::string> matches;
    for (std::string match; entry.worker->NextResult(match) == 0 && !match.empty();)
        matches.push_back(std::move(match));
    for (const std::string& match : command.OneSpellingEach(matches, entry.mask)) {
        // A match of an outside name is opened within the command's folder before anything reads
        // it: a link among the matches (or one behind a wildcard folder) leads nowhere else.
        const bool confined = !entry.beneath.empty();
        if (!confined)
            command.CheckPathAccess(match, kFileAccessRead);
        uint32_t error = 0;
        const int fd = command.OpenWithBusyRetry(match, TransferFileMode::ReadShared, error, entry.beneath);
        if (fd < 0) {
            if (error != kTransferOutsideFolder)
                command.ReportFileError(kStringWildcardLoopOpenFailed, match, error);
        } else {
            CloseTransferFile(fd);
            if (confined)
                command.AppendOutsideToSendList(match);
            else
                command.AppendToSendList(match);
            ++entry.found;
        }
        if (!sendAll)
            break;  // only the first match is taken
    }
    return result;
}

void ReportSearchSummary(FileSearchTask& entry, uint32_t) {
    CCommandFileServices& command = *entry.command;
    CommandFileState& state = command.FileState();
    const double seconds = static_cast<double>(platform::TickCount64Ms() - state.searchStart.load() + 1) / 1000.0;
    const int files = state.filesVisited.load();
    if (entry.subfolders)
        command.LogLine(
            Printf("Processed %d Files and %d Folders in %.2fs", files, state.foldersVisited.load(), seconds));
    else
        command.LogLine(Printf("Processed %d Files in %.2fs", files, seconds));

    // The count is of the files the search matched, not of every file it looked at.
    const int matched = static_cast<int>(entry.worker->MatchCount());
    if (state.searchCancelEvent.IsSet()) {
        command.LogLine("Search Cancelled");
    } else if (matched > 0) {
        entry.found = matched;
        if (command.GetFileSettings().sendAllFiles)
            command.LogLine(Printf("Found %d files.", matched));
        else
            command.LogLine("Search stopped after finding first file.");
        command.RemoveExcludedFiles();
    } else {
        command.LogLine(entry.subfolders ? "No files found in subfolders" : "File not found");
    }
}

void PollFileSearchTasks() {
    FileSearchTableLock lock;
    if (g_pollInProgress)
        return;  // a hint delivered by this poll's own log lines
    g_pollInProgress = true;
    struct ClearMark {
        ~ClearMark() { g_pollInProgress = false; }
    } clearMark;
    for (size_t i = 0; i < FileSearchTaskCount();) {
        const auto entry = GetFileSearchTask(i);
        const uint32_t result = CollectFileSearchResults(*entry);
        if (result == kFileSearchRunning) {
            ++i;
            continue;
        }
        if (result == kFileSearchOverflow) {
            entry->command->LogLine("       Check for circular shortcuts or too many folders.");
            entry->command->LogLine(
                "ERROR: This search caused a stack overflow. It is strongly advised not to run this search again.");
        } else {
            ReportSearchSummary(*entry, result);
        }
        RemoveFileSearchTask(i);
    }
}

// ---- Members of the command ----------------------------------------------------------------

void CCommandFileServices::ResetSearchProgress() {
    CommandFileState& state = FileState();
    state.searchNeeded.store(true);
    state.filesVisited.store(0);
    state.foldersVisited.store(0);
    const uint64_t now = platform::TickCount64Ms();
    state.searchStart.store(now);
    state.searchProgress.store(now);
    state.searchCancelEvent.Reset();
}

bool CCommandFileServices::QueueSendNames(std::vector<std::string>& names, NameOrigin origin) {
    CommandFileState& state = FileState();
    bool refused = false;
    try {
        const CommandFileSettings settings = GetFileSettings();
        const std::string& startup = settings.startupDirectory;
        ClearSendList();
        {
            std::lock_guard<std::mutex> lock(state.outsideNamesLock);
            state.outsideNames.clear();
        }
        while (!names.empty()) {
            std::string name = std::move(names.front());
            names.erase(names.begin());
            if (!name.empty() && name.front() == '"')
                name.erase(0, 1);
            TrimBlanks(name);
            state.requestedFile = name;
            if (origin == NameOrigin::Outside && !AcceptOutsideName(name, kFileAccessRead)) {
                refused = true;
                continue;
            }

            // An outside name that is not a full path means a file of the command's folder, never of
            // the program's current folder.
            const bool confineRelative = origin == NameOrigin::Outside && !IsFullPath(name);
            const std::string probe = confineRelative ? JoinPath(startup, name) : name;
            bool found = !confineRelative && FileExists(probe);
            const bool isFolder = (!confineRelative || !startup.empty()) && IsDirectory(probe);
            std::string searchFolder;
            if (!found && !isFolder) {
                if (!startup.empty() && FileExists(JoinPath(startup, name))) {
                    searchFolder = startup;
                } else if (HasWildcards(name)) {
                    searchFolder = startup;
                } else {
                    state.requestedFileNotFound.store(true);
                    searchFolder = startup;
                }
                found = true;
            }

            std::string line;
            state.sendingFromList = 0;
            if (isFolder) {
                if (settings.sendAllFiles) {
                    state.sendingFromList = 1;
                    searchFolder = startup;
                } else {
                    line = Printf("Error, Can't send folder \"%s\" without Send-All files set.", name.c_str());
                    refused = true;
                }
            } else if (found) {
                state.sendingFromList = 1;
            }

            if (state.sendingFromList == 1) {
                std::string mask = name;
                if (!mask.empty() && IsPathSeparator(mask.back()))
                    mask.pop_back();
                const auto entry = AddFileSearchTask(this, mask, searchFolder, settings.searchSubdirectories,
                                                     origin == NameOrigin::Outside ? startup : std::string());
                if (entry != nullptr)
                    line =
                        Printf("Multi-Search of \"%s\" started in \"%s\"", entry->mask.c_str(), entry->folder.c_str());
                else
                    line = Printf("Multi-Search FAILED with \"%s\" in \"%s\"", state.requestedFile.c_str(),
                                  startup.c_str());
            }
            if (!line.empty())
                LogLine(line);
        }
    } catch (...) {
        // A failure of one name leaves the request as far as it got.
    }
    return !refused;
}

void CCommandFileServices::QueueReceiveNames(std::vector<std::string>& names, NameOrigin origin) {
    try {
        ClearReceiveQueue();
        while (!names.empty()) {
            std::string name = std::move(names.front());
            names.erase(names.begin());
            if (!ResolveTransferPath(name, kFileAccessWrite, true, origin).empty())
                AppendToReceiveQueue(name);
        }
    } catch (...) {
    }
}

int CCommandFileServices::FindFileToSend(std::string& name, int position, uint32_t* lastError) {
    uint32_t ignored = 0;
    uint32_t& openError = lastError != nullptr ? *lastError : ignored;
    openError = 0;
    const CommandFileSettings settings = GetFileSettings();
    const bool subfolders = settings.searchSubdirectories;
    // A name from outside is opened, and its matches searched for, within the command's folder.
    const std::string beneath = IsOutsideName(name) ? settings.startupDirectory : std::string();
    std::string folder;
    std::string mask;
    const bool isSendAllFolder = IsDirectory(name) && settings.sendAllFiles;
    if (HasWildcards(name) || isSendAllFolder) {
        if (isSendAllFolder) {
            folder = name;
            mask = "*.*";
        } else {
            GetFolderFromPath(name, folder, true);
            mask = GetPathFileName(name);
        }
    } else {
        uint32_t error = 0;
        std::string candidate = name;
        if (const int fd = OpenSendFile(candidate, position, error, beneath); fd >= 0) {
            name = candidate;
            return fd;
        }
        openError = error;  // why the name itself could not be opened
        bool missing = IsMissingFileError(error) && !IsDirectory(name);
        std::vector<std::string> extensions;
        ParseExtensionList(settings.defaultExtensions, extensions);
        std::vector<std::string> tried{name};
        for (const auto& extension : extensions) {
            candidate = name + extension;
            if (const int fd = OpenSendFile(candidate, position, error, beneath); fd >= 0) {
                name = candidate;
                openError = 0;
                return fd;
            }
            missing = missing && IsMissingFileError(error);
            tried.push_back(candidate);
        }
        if (missing) {
            bool ambiguous = false;
            if (const int fd = OpenNameOfAnyCase(tried, position, beneath, name, ambiguous); fd >= 0) {
                openError = 0;
                return fd;
            }
            if (ambiguous)
                return -1;
        }
        if (!subfolders)
            return -1;
        GetFolderFromPath(name, folder, true);
        mask = GetPathFileName(name);
    }
    // A bare name is looked for below the command's folder, never from the root of the disk.
    if (folder.empty())
        folder = settings.startupDirectory;
    if (folder.empty())
        return -1;
    AddTrailingBackslash(folder, false);

    SearchCallbackContext context{this, subfolders};  // outlives the worker below
    CFileSearchWorker worker;
    if (worker.Setup(folder, mask, settings.defaultExtensions, settings.excludeExtensions, subfolders) != 0)
        return -1;
    ResetSearchProgress();
    if (!worker.Start(MakeCallbacks(context)))
        return -1;
    if (worker.GetStatus(true) == kFileSearchOverflow) {
        LogLine("***** IT IS STRONGLY ADVISED TO NOT RUN THIS SEARCH AGAIN UNTIL THESE PROBLEMS ARE ADDRESSED.");
        LogLine("***** CHECK SEARCHED FOLDERS FOR CIRCULAR SHORTCUTS OR EXCESSIVE NUMBERS OF FOLDERS.");
        LogLine("***** RECOVERED FROM A ***SEVERE*** FILE SEARCHING ERROR.");
        return -1;
    }
    int result = -1;
    std::vector<std::string> matches;
    for (std::string match; worker.NextResult(match) == 0 && !match.empty();)
        matches.push_back(std::move(match));
    for (const std::string& match : OneSpellingEach(matches, mask)) {
        ResetBytesSent();
        uint32_t error = 0;
        const int fd = OpenWithBusyRetry(match, TransferFileMode::ReadShared, error, beneath);
        if (fd < 0) {
            if (error == kTransferOutsideFolder)
                continue;  // refused with its own line
            ReportFileError(kStringWildcardSearchOpenFailed, match, error);
            if (result < 0)
                openError = error;
            continue;
        }
        if (result < 0) {
            result = fd;
            openError = 0;
            name = match;
            if (!settings.sendAllFiles)
                break;
        } else {
            CloseTransferFile(fd);
            if (beneath.empty())
                AppendToSendList(match);
            else
                AppendOutsideToSendList(match);
        }
    }
    return result;
}

// The file system tells case apart where the machines' names do not: a name missing only by its
// case opens the file of its folder whose name differs from it in case alone, when there is one.
int CCommandFileServices::OpenNameOfAnyCase(const std::vector<std::string>& names, int position,
                                            const std::string& beneath, std::string& opened, bool& ambiguous) {
    ambiguous = false;
    for (const std::string& wanted : names) {
        std::string folder;
        GetFolderFromPath(wanted, folder, true);
        const std::string file = GetPathFileName(wanted);
        // A name from outside lies beneath the command's folder, also one with a folder of its own.
        std::string listed = folder.empty() ? beneath : folder;
        if (!folder.empty() && !beneath.empty() && !IsFullPath(folder))
            listed = JoinPath(beneath, folder);
        if (listed.empty() || file.empty() || HasWildcards(file))
            continue;
        std::vector<std::string> spellings;
        for (const FolderEntry& entry : ListFolderEntries(listed, file)) {
            if (!entry.isDirectory && EqualsNoCase(entry.name, file))
                spellings.push_back(entry.name);
        }
        std::string chosen;
        const SpellingPick pick = PickSpelling(spellings, file, chosen);
        if (pick == SpellingPick::kAmbiguous) {
            std::vector<std::string> paths;
            for (const std::string& spelling : spellings)
                paths.push_back(folder + spelling);
            LogLine("ERROR: \"" + wanted + "\" is ambiguous, files that differ from it only in case: " +
                    QuotedSpellings(paths) + ". Nothing is sent.");
            ambiguous = true;
            return -1;
        }
        if (pick == SpellingPick::kNone)
            continue;
        std::string candidate = folder + chosen;
        uint32_t error = 0;
        if (const int fd = OpenSendFile(candidate, position, error, beneath); fd >= 0) {
            opened = candidate;
            return fd;
        }
    }
    return -1;
}

std::vector<std::string> CCommandFileServices::OneSpellingEach(const std::vector<std::string>& matches,
                                                               const std::string& mask) {
    if (mask.empty() || HasWildcards(mask))
        return matches;  // a mask asks for many names, each spelling its own
    std::vector<std::string> extensions;
    ParseExtensionList(GetFileSettings().defaultExtensions, extensions);
    // Matches in one folder whose names differ in case alone are spellings of one name.
    std::vector<bool> decided(matches.size(), false);
    std::vector<bool> kept(matches.size(), false);
    for (size_t i = 0; i < matches.size(); ++i) {
        if (decided[i])
            continue;
        std::string folder;
        GetFolderFromPath(matches[i], folder, true);
        std::vector<size_t> group;
        std::vector<std::string> spellings;
        for (size_t j = i; j < matches.size(); ++j) {
            std::string otherFolder;
            GetFolderFromPath(matches[j], otherFolder, true);
            if (!decided[j] && otherFolder == folder &&
                EqualsNoCase(GetPathFileName(matches[j]), GetPathFileName(matches[i]))) {
                decided[j] = true;
                group.push_back(j);
                spellings.push_back(GetPathFileName(matches[j]));
            }
        }
        std::string chosen;
        const SpellingPick pick = PickSpelling(
            spellings, [&](const std::string& name) { return IsExactSpelling(name, mask, extensions); }, chosen);
        if (pick == SpellingPick::kAmbiguous) {
            std::vector<std::string> paths;
            for (const size_t j : group)
                paths.push_back(matches[j]);
            std::sort(paths.begin(), paths.end());
            LogLine("ERROR: \"" + mask + "\" is ambiguous, files that differ from it only in case: " +
                    QuotedSpellings(paths) + ". Nothing is sent.");
            continue;
        }
        for (const size_t j : group) {
            if (GetPathFileName(matches[j]) == chosen) {
                kept[j] = true;
                break;
            }
        }
    }
    std::vector<std::string> result;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (kept[i])
            result.push_back(matches[i]);
    }
    return result;
}

uint32_t CCommandFileServices::OpenSearchFile(std::string* name, int* file, int position, uint32_t* error) {
    if (name == nullptr || file == nullptr)
        return 2;
    *file = FindFileToSend(*name, position, error);
    return *file < 0 ? 2 : 0;
}
