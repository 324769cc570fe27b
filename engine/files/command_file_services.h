#pragma once
// What a command (a protocol header node) does with local files around a transfer: the access
// checks and transfer paths with their log lines, the busy-file retry, the default data folder,
// the backup copy of a sent file, the file search for the names of a request, and the command's
// activity events.
//
// CProtocolHeaderNode derives from CCommandFileServices (besides its node base) and supplies the
// few things that belong to it: the node (name, parent, log chain), a snapshot of its file
// settings, its send list and receive-name queue, the removal of excluded names. Everything
// else here is shared by every command.
//
// Names that come from outside (the machine, a plug-in, a queued external request) are resolved
// with NameOrigin::Outside: a ".." component, or a full path outside the command's folders
// (StartupDirectory, and for received files the default data folder), is refused with a log line.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/command_activity.h"
#include "engine/files/transfer_file.h"
#include "foundation/made_on_first_use.h"
#include "platform/event.h"

class CCellNodeBase;

// Access modes of the checks: 1 write (the file will be created or written), anything else read.
inline constexpr int kFileAccessWrite = 1;
inline constexpr int kFileAccessRead = 2;

// Result codes of the pre-transfer access check.
enum AccessCheckResult : int {
    kAccessOk = 0,
    kAccessNoFolder = 5,
    kAccessNoFileName = 6,
    kAccessNewFile = 7,
    kAccessWildcardWrite = 8,
    kAccessWildcardRead = 9,
    kAccessNoFileWritePermission = -1,
    kAccessNoFileReadPermission = -2,
    kAccessFileNotFound = -3,
    kAccessNoFolderWritePermission = -4,
    kAccessFileEmpty = -5,
    kAccessReadBusy = -6,
    kAccessWriteBusy = -7,
    kAccessNotRegularFile = -8,  // a folder, a FIFO, a device or a socket
};
// Codes 0, 7, 8 and 9 let the transfer go on.
bool AccessCheckPasses(int code);

// Where a file name came from.
enum class NameOrigin {
    Operator,  // typed, chosen in a dialog or stored in the command's settings
    Outside,   // sent by the machine or a plug-in, or queued by a remote or external request
};

// The command's file settings, as one consistent snapshot.
struct CommandFileSettings {
    std::string startupDirectory;  // "Default Directory"
    std::string startupFile;       // "Default File"
    std::string backupDirectory;
    std::string defaultExtensions;  // "nc;tap"
    std::string excludeExtensions;
    bool searchSubdirectories = false;  // Flags1 bit 2
    bool sendAllFiles = false;          // Flags1 bit 3
};

// What a command's file work keeps between calls: its searches' state, the names that came from
// outside, and the activity events. Made on first use: most commands of a large document never
// search or transfer.
struct CommandFileState {
    // Set when a search is registered for the command / while one of its searches is registered.
    platform::Event searchRequestedEvent{platform::EventReset::Manual, false};
    platform::Event searchActiveEvent{platform::EventReset::Manual, false};
    // Set by the command's cancel; stops its searches at their next file or folder.
    platform::Event searchCancelEvent{platform::EventReset::Manual, false};
    std::atomic<int> filesVisited{0};
    std::atomic<int> foldersVisited{0};
    std::atomic<uint64_t> searchStart{0};     // tick count, ms
    std::atomic<uint64_t> searchProgress{0};  // tick count of the last progress line, ms
    // Requested-file-not-found switches: a search was needed; a name was found nowhere and is
    // searched anyway.
    std::atomic<bool> searchNeeded{false};
    std::atomic<bool> requestedFileNotFound{false};
    int sendingFromList = 0;
    std::string requestedFile;

    std::mutex outsideNamesLock;
    std::set<std::string> outsideNames;  // guarded by outsideNamesLock

    CommandActivity activity;
};

// Busy-file retry: tries of one open.
inline constexpr int kBusyFileTries = 4;

class CCommandFileServices {
public:
    CCommandFileServices() = default;
    virtual ~CCommandFileServices();
    CCommandFileServices(const CCommandFileServices&) = delete;
    CCommandFileServices& operator=(const CCommandFileServices&) = delete;

    // ---- Supplied by the command ------------------------------------------------------------
    virtual CCellNodeBase& CommandNode() = 0;
    virtual const CCellNodeBase& CommandNode() const = 0;
    virtual CommandFileSettings GetFileSettings() const = 0;
    // Under the send-list lock.
    virtual void ClearSendList() = 0;
    virtual void AppendToSendList(const std::string& path) = 0;
    // Under the receive-name lock.
    virtual void ClearReceiveQueue() = 0;
    virtual void AppendToReceiveQueue(const std::string& name) = 0;
    // Takes every name with an excluded extension out of the send list.
    virtual void RemoveExcludedFiles() = 0;
    // Opens a file to send (the send side's rule; this default resolves shortcuts and opens it
    // shared for reading): a descriptor, or -1 with error set. A non-empty `beneath` keeps the
    // file, shortcut targets included, in that folder (see OpenWithBusyRetry).
    virtual int OpenSendFile(std::string& name, int position, uint32_t& error, const std::string& beneath);
    // The send side's byte counter goes back to 0 before each found file.
    virtual void ResetBytesSent() {}
    // The pause between two tries of a busy file (a run may end it early on its stop event).
    virtual void WaitBusyRetryPause(uint32_t ms);

    // A line of the command's log (the node's LogMessage, severity 0).
    void LogLine(std::string_view text);

    // ---- Activity events --------------------------------------------------------------------
    void SetActivity(CommandActivityKind kind, bool active) const { FileState().activity.SetActivity(kind, active); }
    // True while the read side, the send side or the run is busy (never makes the file state).
    bool IsActive() const {
        const CommandFileState* state = m_FileState.Peek();
        return state != nullptr && state->activity.IsAnyBusy();
    }
    const CommandActivity& Activity() const { return FileState().activity; }

    // ---- Access checks and transfer paths ---------------------------------------------------
    // "<command name>: " when the command sits under a machine, else empty.
    std::string GetMessagePrefix() const;
    // Logs string stringId with %1 = prefix and %2 = "name (error e: text, user=u)"; nothing for 0.
    void ReportFileError(uint32_t stringId, std::string_view name, uint32_t error);
    // One step of the busy-file retry after an open that gave fd and error: the tries still
    // allowed (0 = stop). Logs the warnings and the giving-up line when name is given.
    int RetryBusyFile(int fd, const char* name, int triesLeft, uint32_t error);
    // The retry loop: opens path up to kBusyFileTries times while it is busy. fd or -1. With a
    // folder in `beneath` the file is opened within it, links and all (OpenTransferFileBeneath):
    // a path that leads out is refused with a log line, error = kTransferOutsideFolder.
    int OpenWithBusyRetry(const std::string& path, TransferFileMode mode, uint32_t& error,
                          const std::string& beneath = {});

    // The check with its code (and its log line for a failing code).
    int CheckFileAccessCode(std::string folder, std::string name, int mode);
    bool CheckFileAccess(const std::string& folder, const std::string& name, int mode) {
        return AccessCheckPasses(CheckFileAccessCode(folder, name, mode));
    }
    bool CheckPathAccess(const std::string& path, int mode);
    std::string RedirectToDefaultFolder(const std::string& name, bool noFolder);
    std::string GetTransferFolder(const std::string& name, int mode);
    std::string ResolveFileFolder(const std::string& path, int mode);
    // The full path of a transfer file; empty for an empty or refused name.
    std::string ResolveTransferPath(const std::string& name, int mode, bool addDefaultExtension,
                                    NameOrigin origin = NameOrigin::Operator);
    // An outside name stays within the command's folders (reads: StartupDirectory; writes: that
    // or the default data folder), judged after following links. When not, logs why and answers
    // false.
    bool AcceptOutsideName(const std::string& name, int mode);
    // True when a full path lies in the command's folders for the mode once links are followed.
    bool IsWithinCommandFolders(const std::string& path, int mode);
    // Copies a sent file into BackupDirectory (replacing a copy there); path := the copy. False
    // (nothing copied) when the backup folder holds the file itself.
    bool BackupFile(std::string& path);

    // ---- File search --------------------------------------------------------------------------
    // FindFileToSend and OpenSearchFile report why the last open failed in error (0 when found).
    void ResetSearchProgress();
    // The names of a sending request: starts one background search per name. False when a name
    // was refused (searches started for other names go on).
    bool QueueSendNames(std::vector<std::string>& names, NameOrigin origin);
    // The names of a receiving request: each name whose transfer path resolves goes to the
    // receive-name queue unchanged.
    void QueueReceiveNames(std::vector<std::string>& names, NameOrigin origin);
    // Paths that come from outside names (the matches of an outside request's searches, the
    // resolved names a machine or a plug-in asked for): when they are opened to be sent, they
    // are opened within the command's folder, so a link put there after the check leads nowhere.
    void MarkOutsideName(const std::string& path);
    void AppendOutsideToSendList(const std::string& path);
    bool IsOutsideName(const std::string& path) const;
    // Synchronous search for the next file to send: an open descriptor (name := its path) or -1.
    int FindFileToSend(std::string& name, int position, uint32_t* error = nullptr);
    // FindFileToSend for the send loop: 2 when nothing was found (file = -1), else 0.
    uint32_t OpenSearchFile(std::string* name, int* file, int position, uint32_t* error = nullptr);
    // The matches of a search for mask with the spellings of one name in one folder narrowed by the
    // any-case rule; the log names each ambiguous request and its files, which are left out.
    std::vector<std::string> OneSpellingEach(const std::vector<std::string>& matches, const std::string& mask);

    // ---- Search state -------------------------------------------------------------------------
    // The search state and activity events, made on first use (safe from any thread).
    CommandFileState& FileState() const { return m_FileState.Get(); }
    // The state when it was made, else null (a command without it never searched).
    CommandFileState* PeekFileState() const { return m_FileState.Peek(); }
    // What the send side reads and resets of the search state.
    bool IsSendingFromList() const {
        const CommandFileState* state = m_FileState.Peek();
        return state != nullptr && state->sendingFromList == 1;
    }
    void SetSendingFromList(bool fromList) { FileState().sendingFromList = fromList ? 1 : 0; }
    // A search was needed, or its name was found nowhere: the machine hears of requestedFile.
    bool IsRequestedFileMissing() const {
        const CommandFileState* state = m_FileState.Peek();
        return state != nullptr && (state->searchNeeded.load() || state->requestedFileNotFound.load());
    }
    void ClearRequestedFileMissing() {
        if (CommandFileState* state = m_FileState.Peek()) {
            state->searchNeeded.store(false);
            state->requestedFileNotFound.store(false);
        }
    }
    // Pause between tries of a busy file.
    uint32_t m_BusyRetryPauseMs = 1000;

private:
    CMadeOnFirstUse<CommandFileState> m_FileState;

    // Logs "ERROR: File name <name> refused (<reason>)"; answers false.
    bool RefuseOutsideName(const std::string& name, const char* reason);
    // The first of names that exists in another case only, opened to be sent (opened := its path); -1 when none.
    // A name with several spellings is ambiguous: nothing is opened, the log names the files and
    // ambiguous is set.
    int OpenNameOfAnyCase(const std::vector<std::string>& names, int position, const std::string& beneath,
                          std::string& opened, bool& ambiguous);
};

// ---- Free helpers of the checks -------------------------------------------------------------

// The system's text for a result code, trailing blanks and line ends removed.
std::string GetSystemErrorText(uint32_t code);
// The login name of the user the program runs as (at most 256 characters).
std::string GetCurrentLoginName();
// Copies source over target (a backup copy) by platform::ReplaceWithCopy's rules: a failed copy
// leaves the target as it was, and the copy is never set-ID nor wider than the source. 0 or a
// result code.
uint32_t CopyFileReplacing(const std::string& source, const std::string& target);
// The default data folder for received files: $XDG_DATA_HOME/zorvanta-dnc (default
// ~/.local/share/zorvanta-dnc); not created here.
std::string DefaultDataFolder();
// Splits at the last separator: no separator gives an empty folder and the whole text as file;
// a separator at the end gives the file "*"; a separator only at the front gives no folder.
void SplitFolderAndFile(const std::string& path, std::string& folder, std::string& file);
// 1 readable non-empty file, -1 exists but cannot be read, -2 empty, -3 locked or busy, -4 not a
// regular file (a folder, a FIFO, a device, a socket), 0 missing.
int TestReadFile(const std::string& path);
// 1 existing writable file (not opened), 2 a new file can be created in the folder (tried with a
// scratch file of our own, the name itself is never created), -1 locked or busy, 0 cannot be
// written (error says why: a name with wildcards gives 123). Never touches an existing file.
int TestWriteFile(const std::string& path);
int TestWriteFile(const std::string& path, uint32_t& error);
// name + the first default extension (wildcards removed) when apply is set, the list is not
// empty and the name does not already end with it (without regard to case).
std::string AppendDefaultExtension(const std::string& name, bool apply, const std::vector<std::string>& extensions);
