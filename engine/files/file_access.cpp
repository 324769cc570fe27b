// Access checks, transfer paths, busy-file retry and backup copies of a command.
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "celltree/cell_node_base.h"
#include "celltree/cell_node_type.h"
#include "engine/files/command_file_services.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "platform/file_replacement.h"
#include "platform/result_codes.h"
#include "platform/runtime_dir.h"
#include "platform/safe_file.h"

namespace {

constexpr uint32_t kStringUnableToCreateDirectory = 263;
constexpr uint32_t kStringUnableToMoveToBackup = 348;
constexpr uint32_t kStringShortcutExtensionFailed = 20143;

// The first snprintf, given no buffer, measures the text, and the extra byte takes the terminator
// that the second one writes; pop_back then removes it from the string. With "abc" for "%s" that
// is 3 + 1 bytes, cut back to 3. No length is assumed, so long paths come through whole. The
// format must hold exactly as many %s as there are arguments.
std::string Format(const char* format, const std::string& a) {
    std::string out(std::snprintf(nullptr, 0, format, a.c_str()) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, a.c_str());
    out.pop_back();
    return out;
}

std::string Format(const char* format, const std::string& a, const std::string& b) {
    std::string out(std::snprintf(nullptr, 0, format, a.c_str(), b.c_str()) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, a.c_str(), b.c_str());
    out.pop_back();
    return out;
}

// The two errors taken for a passing state: RetryBusyFile tries again on these and gives up at
// once on others, and the file tests report them with a code of their own.
bool IsBusyError(uint32_t error) {
    return error == platform::kErrorSharingViolation || error == platform::kErrorLockViolation;
}

// The size comparison has to come first: with a tail longer than the text the subtraction would
// wrap around and substr would throw.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// The path with '\' turned into '/', "." components and repeated separators dropped.
std::string LexicalPath(std::string_view path) {
    // ".." components stay in, as they cannot be dropped by text alone when links are involved.
    // For example "/a//./b\c/" becomes "/a/b/c", while "a/b" stays relative.
    std::string out;
    size_t i = 0;
    // Running up to and including path.size() gives the last component its pass; an empty one
    // after a trailing separator is dropped like other empty parts.
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && !IsPathSeparator(path[j]))
            ++j;
        const std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            // A separator goes before each part except the first one of a relative path, so "a/b"
            // does not turn into "/a/b".
            if (!out.empty() || IsFullPath(path))
                out += '/';
            out += part;
        }
        i = j + 1;
    }
    // A full path made of separators and dots alone leaves no parts; it stands for the root, not
    // for an empty path.
    if (out.empty() && IsFullPath(path))
        out = "/";
    return out;
}

// Compares whole components, with either separator, so "a/../b" and "a\..\b" are found while a
// name such as "a..b" is not.
bool HasParentComponent(std::string_view path) {
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && !IsPathSeparator(path[j]))
            ++j;
        if (path.substr(i, j - i) == "..")
            return true;
        i = j + 1;
    }
    return false;
}

// The path with every link of its existing part followed: the deepest existing folder (or the
// file itself) resolved, the components below it that do not exist yet kept as they are. The path
// is full and free of ".." (callers refuse those first).
std::string ResolvedPath(const std::string& path) {
    // Works upward from the full path. Say /data/in is a link to /srv/in and "new" does not exist:
    // for /data/in/new/x.nc the rest grows to "x.nc", then "new/x.nc", until realpath succeeds on
    // /data/in and the result is /srv/in/new/x.nc.
    std::string existing = LexicalPath(path);
    std::string rest;
    for (;;) {
        // With a null second argument realpath allocates its result, so it is copied into a string
        // and freed here.
        if (char* real = realpath(existing.c_str(), nullptr)) {
            std::string out = real;
            free(real);
            // The root already ends in '/', so adding another one would give "//x" and spoil the
            // prefix comparison in IsInsideFolder.
            if (!rest.empty())
                out += (out == "/" ? "" : "/") + rest;
            return out;
        }
        const size_t slash = existing.find_last_of('/');
        // Nothing is left to cut off, so the loop has to end here; the answer is then the path
        // cleaned up by text alone.
        if (slash == std::string::npos || existing == "/")
            return LexicalPath(path);
        // The component just cut off goes in front of those cut off earlier, which keeps them in
        // their original order.
        rest = rest.empty() ? existing.substr(slash + 1) : existing.substr(slash + 1) + "/" + rest;
        existing = slash == 0 ? std::string("/") : existing.substr(0, slash);
    }
}

// True when path lies below folder once both are resolved: a linked folder inside the folder
// that points elsewhere does not count as inside.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
    // Relative paths are turned down because resolving them would depend on the process's current
    // folder.
    if (folder.empty() || !IsFullPath(folder) || !IsFullPath(path))
        return false;
    const std::string root = ResolvedPath(folder);
    const std::string candidate = ResolvedPath(path);
    // The root needs its own case: below, the character after the prefix "/" would be the first
    // letter of a name, not a separator.
    if (root == "/")
        return true;
    // The separator after the prefix is what tells a subfolder from a longer name: with root
    // /srv/in (7 characters), /srv/in/x has '/' at index 7 and is inside, /srv/in2/x has '2' there
    // and is not. The folder itself does not count as inside either.
    return candidate.size() > root.size() && candidate.compare(0, root.size(), root) == 0 &&
           candidate[root.size()] == '/';
}

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    // For "/a.nc" the separator is at index 0, and cutting there would leave an empty folder
    // instead of the root.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Tells apart scratch names made within one process, while the process id in the name tells
// processes apart. It is atomic so that two threads asking at once get different numbers.
std::atomic<uint32_t> g_ScratchCounter{0};

// A short hidden name in folder for a file of our own (a copy in the making, a write probe): the
// final name may be as long as a name can be, so the scratch name never derives from it.
std::string ScratchName(const std::string& folder, const char* kind) {
    return folder + "/.dnc-" + kind + "-" + std::to_string(getpid()) + "-" +
           std::to_string(g_ScratchCounter.fetch_add(1));
}

// Compares device and inode, which stay the same under another spelling, a symbolic link or a hard
// link. If either path cannot be examined the answer is false, so a backup that does not exist yet
// counts as a different file.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

// ---- Free helpers --------------------------------------------------------------------------

uint32_t CopyFileReplacing(const std::string& source, const std::string& target) {
    // Returns 0 or a platform result code. The source is opened before the target's folder is
    // touched, so a source that cannot be read leaves an existing target as it was.
    TransferFile in;
    if (const uint32_t e = in.Open(source, TransferFileMode::ReadShared); e != 0)
        return e;
    // The target's folder is reached once, never through another user's link, and the copy is
    // made and put in place through it, by the rules every replaced file follows.
    std::string folderPath;
    std::string name;
    platform::SplitFolderAndName(target, folderPath, name);
    platform::FolderHandle folder;
    if (const int error = folder.Open(folderPath); error != 0)
        return platform::ResultCodeFromErrno(error, platform::ErrnoContext::Path);
    if (const int error = platform::ReplaceWithCopy(in.Get(), folder, name, ".dnc-copy-"); error != 0)
        return platform::ResultCodeFromErrno(error, platform::ErrnoContext::Path);
    return 0;
}

// The codes for which CheckFileAccessCode returns without logging. The two wildcard codes pass on
// folder permissions alone, since no single file is named; a new code that means success has to be
// added here too.
bool AccessCheckPasses(int code) {
    return code == kAccessOk || code == kAccessNewFile || code == kAccessWildcardWrite || code == kAccessWildcardRead;
}

std::string GetSystemErrorText(uint32_t code) { return FormatSystemError(code); }

std::string GetCurrentLoginName() {
    std::string name;
    // Backs the strings that entry points to, so the name must be copied out before this function
    // returns.
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    // The lookup goes by the effective user, whose rights decide file access. getpwuid_r also
    // returns 0 when the user has no entry, and found is then null; the USER variable is the
    // fallback, and without it the name stays empty.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        name = found->pw_name;
    else if (const char* user = getenv("USER"))
        name = user;
    if (name.size() > 256)
        name.resize(256);
    return name;
}

std::string DefaultDataFolder() {
    // A relative XDG_DATA_HOME is ignored, as the data folder would otherwise move with the
    // current folder; the usual place below the home folder is used instead.
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return JoinPath(data, "zorvanta-dnc");
    return JoinPath(platform::HomeFolder(), ".local/share/zorvanta-dnc");
}

// Three outcomes: "/data/in/a.nc" gives "/data/in" and "a.nc"; "/data/in/" keeps the folder as
// written and gives "*" for its files; a bare name goes whole into file with an empty folder. A
// separator at index 0 is treated like no separator, so callers must be ready for an empty folder.
void SplitFolderAndFile(const std::string& path, std::string& folder, std::string& file) {
    const int i = FindLastPathSeparator(path);
    if (i < 1) {
        file = path;
        folder.clear();
    } else if (static_cast<size_t>(i) + 1 == path.size()) {
        file = "*";
        folder = path;
    } else {
        file = path.substr(static_cast<size_t>(i) + 1);
        folder = path.substr(0, static_cast<size_t>(i));
    }
}

// Results, which CheckFileAccessCode turns into its codes: 1 at least one byte was read, 0 the
// file is not there, -1 it exists but cannot be opened, -2 it opens but gives no byte, -3 it is
// busy, -4 it is not a regular file.
int TestReadFile(const std::string& path) {
    // Only regular files are read, by the one rule for named files: a folder is no file, and a pipe
    // would block the open.
    if (const int fd = platform::OpenNamedFileForReading(path.c_str()); fd >= 0) {
        ::close(fd);
    } else if (errno == EISDIR || errno == EINVAL || errno == ENXIO) {
        return -4;
    }
    // Looked up before the open so that a failure can be told apart later: an existing file gives
    // -1, a path that cannot be examined gives 0.
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    TransferFile file;
    const uint32_t error = file.Open(path, TransferFileMode::ReadShared);
    if (!file.IsOpen()) {
        if (IsBusyError(error))
            return -3;
        return exists ? -1 : 0;
    }
    char byte = 0;
    // Opening alone does not show that there is data, so one byte is read. A signal can interrupt
    // the read, which then is simply repeated; an empty file returns 0 bytes and ends up as -2.
    ssize_t n;
    do
        n = read(file.Get(), &byte, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? 1 : -2;
}

int TestWriteFile(const std::string& path) {
    uint32_t error = 0;
    return TestWriteFile(path, error);
}

// Results: 1 an existing regular file may be written, 2 there is no such file but its folder
// accepts a new one, 0 not possible, with the reason in error, -1 the trial file was busy. An
// existing file is judged by its permissions and never opened here, so its content and times stay
// untouched.
int TestWriteFile(const std::string& path, uint32_t& error) {
    error = 0;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode) && access(path.c_str(), W_OK) == 0)
            return 1;
        error = platform::kErrorAccessDenied;  // a folder, a pipe, or a file this user cannot write
        return 0;
    }
    // For failures other than "no such file", such as a folder on the way that may not be
    // searched, it is unknown whether the file exists, so no new file is tried.
    if (errno != ENOENT) {
        error = platform::ResultCodeFromErrno(errno, platform::ErrnoContext::Path);
        return 0;
    }
    // Names with wildcards name no single file: they are never created.
    if (HasWildcards(GetPathFileName(path))) {
        error = platform::kErrorInvalidName;
        return 0;
    }
    // Whether the folder takes a new file is tried with a scratch file of our own: the final name
    // never appears before the file does (watchers of the folder would take it for the file).
    const std::string probe = ScratchName(FolderOf(path), "probe");
    // CreateNew is meant for a name nobody uses yet; the name from ScratchName keeps this probe
    // from meeting the one of another thread or process.
    TransferFile file;
    error = file.Open(probe, TransferFileMode::CreateNew);
    if (!file.IsOpen())
        return IsBusyError(error) ? -1 : 0;
    const bool written = write(file.Get(), "test", 4) == 4;
    (void)written;
    file = TransferFile();
    unlink(probe.c_str());
    return 2;
}

// Takes the first extension of the list, without its wildcards. With ".nc" left over, "part"
// becomes "part.nc" and "PART.NC" stays. As a name that already has the ending is returned as it
// is, a second call does no harm, which ResolveTransferPath relies on.
std::string AppendDefaultExtension(const std::string& name, bool apply, const std::vector<std::string>& extensions) {
    if (!apply || extensions.empty())
        return name;
    std::string extension = extensions.front();
    RemoveWildcards(extension);
    if (extension.empty() || EndsWithNoCase(name, extension))
        return name;
    return name + extension;
}

// ---- Members -------------------------------------------------------------------------------

CCommandFileServices::~CCommandFileServices() = default;

void CCommandFileServices::LogLine(std::string_view text) { CommandNode().LogMessage(text, 0); }

// Blocks the calling thread for the whole pause; RetryBusyFile calls it between two attempts.
void CCommandFileServices::WaitBusyRetryPause(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns an open descriptor that the caller has to close, or -1 with a nonzero error when a
// reason is known. The name is first followed as a shortcut and opened; if that fails, the same
// name with ".lnk" is tried, so "part" can be reached through "part.lnk". On success name is
// changed to the path really opened, on failure it keeps its value. A nonempty beneath confines
// both opens to that folder.
int CCommandFileServices::OpenSendFile(std::string& name, int position, uint32_t& error, const std::string& beneath) {
    std::string work = name;
    if (std::string target; GetShortcutTarget(work, target))
        work = target;
    // The check reads the file: one that must stay in its folder is only ever opened confined.
    if (beneath.empty())
        CheckPathAccess(work, kFileAccessRead);
    ResetBytesSent();
    int fd = OpenWithBusyRetry(work, TransferFileMode::ReadShared, error, beneath);
    if (fd < 0) {
        // Kept because the second open overwrites error; the report below falls back to it if no
        // error is left.
        const uint32_t firstError = error;
        // A name refused as lying outside is not given a second chance through a shortcut.
        if (std::string target; error != kTransferOutsideFolder && GetShortcutTarget(work + ".lnk", target)) {
            work = target;
            if (beneath.empty())
                CheckPathAccess(work, kFileAccessRead);
            fd = OpenWithBusyRetry(work, TransferFileMode::ReadShared, error, beneath);
        }
        // kTransferOutsideFolder is a marker between the open functions and this one; callers get
        // an ordinary access error in its place.
        if (error == kTransferOutsideFolder)
            error = platform::kErrorAccessDenied;  // refused with its own line
        if (fd < 0) {
            ReportFileError(kStringShortcutExtensionFailed, work, error != 0 ? error : firstError);
            if (error == 0)
                error = firstError;
            return -1;
        }
    }
    // Sending resumes at this byte offset. A new descriptor already stands at the start, so 0
    // needs no seek.
    if (position > 0)
        lseek(fd, position, SEEK_SET);
    name = work;
    return fd;
}

// Gives "name: " when the command sits directly below a machine node and an empty string
// otherwise, so callers can put it in front of a message without asking.
std::string CCommandFileServices::GetMessagePrefix() const {
    const CCellNodeBase& node = CommandNode();
    const CCellNodeBase* parent = node.GetParent();
    if (parent != nullptr && parent->GetNodeType() == CELLNODE_MACHINE)
        return node.GetName() + ": ";
    return {};
}

// Builds a detail such as "a.nc (error N: text, user=name)" and puts it, with the prefix, into the
// two places of the resource string. An error of 0 logs nothing, so callers need not test for
// success first.
void CCommandFileServices::ReportFileError(uint32_t stringId, std::string_view name, uint32_t error) {
    if (error == 0)
        return;
    const std::string detail = std::string(name) + " (error " + std::to_string(error) + ": " +
                               GetSystemErrorText(error) + ", user=" + GetCurrentLoginName() + ")";
    std::string line;
    CResourceStringCache::GetInstance().FormatString2(line, stringId, GetMessagePrefix(), detail);
    LogLine(line);
}

// Returns how many attempts remain, and 0 ends the caller's loop: after a successful open, after
// an error that waiting cannot cure, or when the attempts are used up. Starting from 5, the values
// 5 to 2 each log a retry (numbered 0 to 3) and pause, and 1 gives up without a pause: five opens
// and four pauses. A null name keeps the log quiet but changes nothing else.
int CCommandFileServices::RetryBusyFile(int fd, const char* name, int triesLeft, uint32_t error) {
    if (fd >= 0)
        return 0;
    if (!IsBusyError(error))
        return 0;
    if (triesLeft >= 2) {
        if (name != nullptr) {
            // A fixed buffer is enough for this line: snprintf cuts off a very long path instead
            // of writing past the end.
            char line[1200];
            std::snprintf(line, sizeof line, "WARNING: Busy or locked file %s (rtry %d ...)", name, 5 - triesLeft);
            LogLine(line);
        }
        WaitBusyRetryPause(m_BusyRetryPauseMs);
    } else if (name != nullptr) {
        LogLine(Format("ERROR: Busy or locked file %s (giving up)", name));
    }
    return triesLeft - 1;
}

// Returns the descriptor, or -1 with the error of the last attempt. RetryBusyFile does the logging
// and waiting and decides whether the loop goes on.
int CCommandFileServices::OpenWithBusyRetry(const std::string& path, TransferFileMode mode, uint32_t& error,
                                            const std::string& beneath) {
    int fd = -1;
    int tries = kBusyFileTries;
    do {
        // With a beneath folder each attempt goes through the confined open, not just the first,
        // so a link changed during a pause is judged again.
        error = beneath.empty() ? OpenTransferFile(path, mode, fd) : OpenTransferFileBeneath(beneath, path, mode, fd);
        // Leaves before the retry logic, because waiting does not bring a name back inside the
        // folder.
        if (error == kTransferOutsideFolder) {
            RefuseOutsideName(path, "outside the command's folders");
            return -1;
        }
        tries = RetryBusyFile(fd, path.c_str(), tries, error);
    } while (tries > 0);
    return fd;
}

// Marks are kept as exact strings: IsOutsideName finds a name only under the spelling used here.
// The lock guards the set, which both functions reach.
void CCommandFileServices::MarkOutsideName(const std::string& path) {
    CommandFileState& state = FileState();
    std::lock_guard<std::mutex> lock(state.outsideNamesLock);
    state.outsideNames.insert(path);
}

// The mark is set before the name enters the list, so whoever picks the name up from there already
// finds it marked.
void CCommandFileServices::AppendOutsideToSendList(const std::string& path) {
    MarkOutsideName(path);
    AppendToSendList(path);
}

bool CCommandFileServices::IsOutsideName(const std::string& path) const {
    // Peek is used so that a mere question does not need the file state to exist.
    CommandFileState* state = m_FileState.Peek();
    if (state == nullptr)
        return false;  // no name was ever marked
    std::lock_guard<std::mutex> lock(state->outsideNamesLock);
    return state->outsideNames.count(path) != 0;
}

// Returns a kAccess code and logs one line for failures that have a message below. Folder and name
// come by value because they are joined and split anew: "/data" with "sub/a.nc" is checked as
// "/data/sub" and "a.nc". A full name replaces the folder given.
int CCommandFileServices::CheckFileAccessCode(std::string folder, std::string name, int mode) {
    // Remembered before the split below, which can produce a file part from the folder alone;
    // without this an omitted file name could go unnoticed.
    const bool nameGiven = !name.empty();
    if (IsFullPath(name))
        folder.clear();
    // A relative name without a folder names nothing on this system (no current drive).
    std::string full = folder.empty() && !IsFullPath(name) ? name : JoinPath(folder, name);
    if (!folder.empty() || IsFullPath(name))
        SplitFolderAndFile(full, folder, name);
    else
        folder.clear();

    int code;
    if (folder.empty()) {
        code = kAccessNoFolder;
    } else if (!nameGiven || name.empty()) {
        code = kAccessNoFileName;
    } else {
        struct stat info {};
        // The folder is examined first since its rights decide wildcard names and help to choose
        // the message. Search permission is asked for in both cases: without it, files in the
        // folder can be neither opened nor created.
        const bool folderOk = stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        const bool readable = folderOk && access(folder.c_str(), R_OK | X_OK) == 0;
        const bool writable = folderOk && access(folder.c_str(), W_OK | X_OK) == 0;
        if (mode == kFileAccessWrite) {
            // A wildcard name gives no file to try, so a writable folder is enough. In a folder
            // that cannot be written the name goes on to TestWriteFile, which refuses it, and the
            // folder gets the blame.
            if (writable && HasWildcards(name)) {
                code = kAccessWildcardWrite;
            } else {
                switch (TestWriteFile(full)) {
                case -1: code = kAccessWriteBusy; break;
                case 1: code = kAccessOk; break;
                case 2: code = kAccessNewFile; break;
                // TestWriteFile's 0 covers both causes; if the folder itself is writable, the
                // obstacle must be put down to the file.
                default: code = writable ? kAccessNoFileWritePermission : kAccessNoFolderWritePermission; break;
                }
            }
        } else {
            if (readable && HasWildcards(name)) {
                code = kAccessWildcardRead;
            } else {
                switch (TestReadFile(full)) {
                case 1: code = kAccessOk; break;
                case -3: code = kAccessReadBusy; break;
                case -2: code = kAccessFileEmpty; break;
                case -1: code = kAccessNoFileReadPermission; break;
                case -4: code = kAccessNotRegularFile; break;
                default: code = kAccessFileNotFound; break;
                }
            }
        }
    }
    // Codes that pass leave here without a log line; from here on there are only failures to
    // explain.
    if (AccessCheckPasses(code))
        return code;

    const std::string user = GetCurrentLoginName();
    switch (code) {
    case kAccessNoFolder: LogLine("ERROR: No folder defined (empty folder)"); break;
    case kAccessNoFileName: LogLine("ERROR: No filename defined (empty filename)"); break;
    case kAccessNoFileWritePermission:
        LogLine(Format("ERROR: Cannot write to file %s (no file write permission, user=%s)", full, user));
        break;
    case kAccessNoFileReadPermission:
        LogLine(Format("ERROR: Cannot read from file %s (no file read permission, user=%s)", full, user));
        break;
    case kAccessFileNotFound: LogLine(Format("ERROR: Cannot find file to read %s (file not found)", full)); break;
    case kAccessNotRegularFile: {
        // TestReadFile's -4 does not say what the path is, so it is looked up again to let the
        // message tell a folder from other things that are not regular files.
        struct stat info {};
        const int why = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        LogLine(Format("ERROR: Cannot read from file %s (%s)", full, platform::NamedFileOpenErrorText(why)));
        break;
    }
    case kAccessNoFolderWritePermission:
        LogLine(Format("ERROR: Cannot write to file %s (no folder write permission, user=%s)", full, user));
        break;
    case kAccessFileEmpty:
        LogLine(Format("ERROR: Cannot read from file %s (file can be opened but can't read: file empty?)", full));
        break;
    case kAccessReadBusy: LogLine(Format("WARNING: Cannot open file for reading %s (locked or busy)", full)); break;
    case kAccessWriteBusy: LogLine(Format("WARNING: Cannot open file for writing %s (locked or busy)", full)); break;
    default: break;
    }
    return code;
}

// A path ending in a separator is checked as that folder with the name "*", by the rule of
// SplitFolderAndFile.
bool CCommandFileServices::CheckPathAccess(const std::string& path, int mode) {
    std::string folder, file;
    SplitFolderAndFile(path, folder, file);
    return CheckFileAccess(folder, file, mode);
}

// Creates the data folder if needed, open to its owner alone, and returns it whatever the check
// says. The check is always for writing, even when the caller wants to read; a later open may
// still fail and must be handled there.
std::string CCommandFileServices::RedirectToDefaultFolder(const std::string& name, bool noFolder) {
    const std::string folder = DefaultDataFolder();
    if (!IsDirectory(folder))
        platform::CreateFolders(folder, 0700);  // failures show in the check below
    const char* format =
        noFolder ? "%s No default folder, redirecting to %s" : "%s Cannot find the folder specified, redirecting to %s";
    LogLine(Format(format, GetMessagePrefix(), folder));
    CheckFileAccess(folder, name, kFileAccessWrite);
    return folder;
}

// The test covers the folder and this name together, so the startup folder can be good in itself
// and still be passed over because of the file.
std::string CCommandFileServices::GetTransferFolder(const std::string& name, int mode) {
    const std::string startup = GetFileSettings().startupDirectory;
    if (CheckFileAccess(startup, name, mode))
        return startup;
    return RedirectToDefaultFolder(name, startup.empty());
}

// Returns the path itself if the check passes, otherwise the same file name in the data folder:
// "/gone/a.nc" becomes "a.nc" there. Subfolders of the original path are not carried over, and the
// result is not a promise that the file exists.
std::string CCommandFileServices::ResolveFileFolder(const std::string& path, int mode) {
    std::string folder, file;
    SplitFolderAndFile(path, folder, file);
    if (CheckFileAccess(folder, file, mode))
        return folder.empty() ? file : JoinPath(folder, file);
    folder = RedirectToDefaultFolder(file, folder.empty());
    const std::string moved = JoinPath(folder, file);
    LogLine(Format("%sCannot read the file specified, reverting to %s", GetMessagePrefix(), moved));
    return moved;
}

// Writing also allows the data folder because RedirectToDefaultFolder can send a file there.
// Reading does not, in line with the confined lookup in ResolveTransferPath.
bool CCommandFileServices::IsWithinCommandFolders(const std::string& path, int mode) {
    return IsInsideFolder(path, GetFileSettings().startupDirectory) ||
           (mode == kFileAccessWrite && IsInsideFolder(path, DefaultDataFolder()));
}

// First of two checks on a name from outside, made before folders are created or files probed for
// it. ".." is refused before the folders are compared, as ResolvedPath requires. A relative name
// without a usable startup folder is let through here, and ResolveTransferPath judges the path it
// finally gets.
bool CCommandFileServices::AcceptOutsideName(const std::string& name, int mode) {
    const char* reason = nullptr;
    if (HasParentComponent(name)) {
        reason = "a '..' component is not allowed";
    } else {
        const std::string startup = GetFileSettings().startupDirectory;
        // A relative name lies in the command's folder; where it really lands is checked after
        // following the links on the way.
        const std::string where =
            IsFullPath(name) ? name : (IsFullPath(startup) ? JoinPath(startup, name) : std::string());
        if (IsFullPath(name) || (!where.empty() && IsDirectory(startup))) {
            if (!IsWithinCommandFolders(where, mode))
                reason = "outside the command's folders";
        }
    }
    // RefuseOutsideName logs and yields false, so this one expression covers both answers.
    return reason == nullptr || RefuseOutsideName(name, reason);
}

// The result is false in every case, so a caller can log the refusal and return it in one
// statement.
bool CCommandFileServices::RefuseOutsideName(const std::string& name, const char* reason) {
    LogLine(Format("ERROR: File name %s refused (%s)", name, reason));
    return false;
}

// Returns the path to open, or an empty string for an empty or refused name, which callers must
// test. The order is: refuse bad outside names, pick a folder for a relative name, add the
// extension, redirect if access fails, and check the final path again. Names that are not from
// outside skip both confinement checks.
std::string CCommandFileServices::ResolveTransferPath(const std::string& name, int mode, bool addDefaultExtension,
                                                      NameOrigin origin) {
    if (name.empty())
        return {};
    const bool outside = origin == NameOrigin::Outside;
    if (outside && !AcceptOutsideName(name, mode))
        return {};
    // An outside name to read is looked for in the command's folder only: the shared data folder
    // holds what other commands received.
    const bool confinedRead = outside && mode != kFileAccessWrite;
    std::vector<std::string> extensions;
    ParseExtensionList(GetFileSettings().defaultExtensions, extensions);
    std::string path;
    if (!IsFullPath(name)) {
        // The folder is chosen with the extension already on the name, so that the file tested is
        // the one that will be opened. The path itself gets its extension further down, together
        // with full names.
        const std::string base = AppendDefaultExtension(name, addDefaultExtension, extensions);
        std::string folder;
        if (confinedRead) {
            folder = GetFileSettings().startupDirectory;
            // Without a full startup folder there is nothing to confine the name to, so reading is
            // refused rather than redirected.
            if (!IsFullPath(folder)) {
                RefuseOutsideName(name, "no folder defined");
                return {};
            }
        } else {
            folder = GetTransferFolder(base, mode);
        }
        // Folder and name are simply strung together below, so the folder has to end in a
        // separator.
        AddTrailingBackslash(folder, false);
        // A wildcard "Default File" names no folder: it adds nothing to a transfer path.
        path = folder + name;
    } else {
        path = name;
    }
    path = AppendDefaultExtension(path, addDefaultExtension, extensions);
    if (confinedRead) {
        CheckPathAccess(path, mode);  // says why the file cannot be read; the name stays where it is
    } else {
        path = ResolveFileFolder(path, mode);
    }
    // Confined once more after resolving: the redirections above and the links on the way.
    if (outside && !IsWithinCommandFolders(path, mode)) {
        RefuseOutsideName(name, "outside the command's folders");
        return {};
    }
    return path;
}

// On success path is changed to the copy's path and true is returned; the original file stays
// where it is. With false, path is unchanged and still names the original, so callers must look at
// the result before they treat path as a copy.
bool CCommandFileServices::BackupFile(std::string& path) {
    const std::string backup = GetFileSettings().backupDirectory;
    // An empty backup folder means that no backup is wanted; this is not logged as an error.
    if (backup.empty())
        return false;
    std::string line;
    if (!CreateDirectoryPath(backup) || !IsDirectory(backup)) {
        CResourceStringCache::GetInstance().FormatString1(line, kStringUnableToCreateDirectory, backup);
        LogLine(line);
        return false;
    }
    std::string target = backup;
    AddTrailingBackslash(target, false);
    std::string fileName;
    GetFileNameFromPath(path, fileName);
    // Only the file name is carried over, so files of the same name from different folders share
    // one backup, and the newer copy replaces the older.
    target += fileName;
    // The backup folder may be the file's own folder, under another spelling or through a link:
    // the file is then its own backup, and is neither copied onto itself nor deleted as a copy.
    if (IsSameFile(path, target))
        return false;
    if (CopyFileReplacing(path, target) != 0) {
        CResourceStringCache::GetInstance().FormatString1(line, kStringUnableToMoveToBackup, path);
        LogLine(line);
        return false;
    }
    path = target;
    return true;
}
