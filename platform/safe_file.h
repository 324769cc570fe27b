// Files written where other users may reach: log files appended to, and the target of a write
// that replaces a file through symbolic links. A folder can be shared with others, and a document
// names its own log path, so neither may lead a write to a file of the planter's choosing.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace platform {

// Opens a log file for appending, created 0600 when missing. The last component is never followed
// as a symbolic link (ELOOP), and only a regular file is taken (EINVAL otherwise): a FIFO or a
// device is refused without blocking on its open. A file of the kernel's own is refused too
// (kKernelFileError). -1 with errno set when refused or failed. Async-signal-safe.
int OpenLogFileForAppend(const char* path) noexcept;

// The errno of a file that lies on one of the kernel's own file systems (procfs, sysfs and the
// like mounted below /sys, the /dev file system): such a file passes for an empty regular file of
// the user's, and writing it renames the process, writes its memory or sets the kernel's values.
inline constexpr int kKernelFileError = EMEDIUMTYPE;

// Why OpenLogFileForAppend failed, for a message: "it is a symbolic link", "it is not a regular
// file", "it is a file of the kernel's own ..." or the system's text.
std::string LogFileOpenErrorText(int error);

// Why OpenOwnLogForAppend refused a file.
enum class LogFileRefusal {
    kNone,
    kOpenFailed,   // OpenLogFileForAppend's rules or the system refused it: error holds the errno
    kAnotherUser,  // the file belongs to another user
    kNotOurLog,    // it holds text that does not begin with kLogFileFirstLine and a line end
};
struct OwnLogFile {
    int fd = -1;         // open for appending, or -1
    bool empty = false;  // holds nothing yet: the caller begins it with kLogFileFirstLine
    LogFileRefusal refusal = LogFileRefusal::kNone;
    int error = 0;
};
// A log file of ours in a folder others may reach: besides OpenLogFileForAppend's rules the file
// must belong to the user and be empty or begin with kLogFileFirstLine (the line every log of ours
// starts with), so a file another user planted first is neither appended to nor shown the user's
// lines. Created 0600 when missing and create is set; otherwise a missing file fails (ENOENT).
// refusedLink (PATH_MAX bytes, or null) names another user's link on the way when one refused it.
// Async-signal-safe: the trace log and the fault report use it.
OwnLogFile OpenOwnLogForAppend(const char* path, bool create = true, char* refusedLink = nullptr) noexcept;

// The name a log file must have to be created by the program: the file name ends in ".log" or
// ".txt" (any case), and no component of the path below ownFolder (the whole path when it does not
// lie there) begins with a dot. A shell, a desktop or a login reads files of other names (hidden
// ones, and any file in a hidden folder such as ~/.bashrc.d), and a log line would be run there.
// ownFolder is a folder of the program's own choosing (where a name with no folder goes).
bool IsNewLogFileName(std::string_view path, std::string_view ownFolder);

// A log file of this program whose path a document names: OpenOwnLogForAppend's rules, and a file
// that does not exist yet is created only under a log name (IsNewLogFileName): a document can name
// any file of the user's, and a shell's start-up file, an existing one or a new one, would run the
// document's text; a file another user made first would show it to that user. An existing log of
// ours is appended to whatever its name; an existing empty file only under a log name. Nothing is
// created on a kernel file system (/dev).
struct ProgramLogFile {
    int fd = -1;          // open for appending, or -1
    bool empty = false;   // holds nothing yet: the caller begins it with kLogFileFirstLine
    std::string refusal;  // why it was not opened, for a message naming the file
};
ProgramLogFile OpenProgramLogForAppend(const std::string& path, std::string_view ownFolder = {});

// Whether a symbolic link met on the way to a file written or read for the user may be followed:
// the user's own, or root's (the system's own links). Another user's link, in a folder she shares
// with the user, can be turned to any folder of the user's at any moment.
bool MayFollowLink(const struct stat& link) noexcept;

// A folder held open: files in it are made, read, renamed and removed relative to the descriptor,
// so a folder on the way that is swapped for a link afterwards redirects nothing. The folder is
// reached one component at a time, never through a link but by MayFollowLink's rule.
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle() { Close(); }
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // 0, or the errno of the walk: EACCES with RefusedLink() naming another user's link, ELOOP,
    // ENOTDIR, ENOENT... A relative folder is taken from the working folder.
    int Open(const std::string& folder);
    // A relative folder taken from base (an absolute one from the root).
    int OpenFrom(const FolderHandle& base, const std::string& folder);
    // Takes over fd, a folder its caller reached by a rule of its own; path is what it is shown as.
    void Adopt(int fd, std::string path);
    void Close() noexcept;

    bool IsOpen() const { return m_Fd >= 0; }
    int Fd() const { return m_Fd; }
    // The folder reached, with the links on the way followed.
    const std::string& Path() const { return m_Path; }
    const std::string& RefusedLink() const { return m_RefusedLink; }

private:
    int Walk(int startFd, const std::string& startPath, const std::string& folder);

    int m_Fd = -1;
    std::string m_Path;
    std::string m_RefusedLink;
};

// The folder part of a path ("." for a bare name, "/" for a name in the root) and its last
// component (empty when the path ends in '/').
void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name);

// Where a write that replaces `path` lands: `path` itself, or the end of its chain of symbolic
// links when every link on the way, in the folders and at the end, may be followed (MayFollowLink).
// Any other link ends the walk: `refusedLink` names it and nothing may be written. The folder of
// the target stays open: the write makes, renames and removes its files through it.
struct WriteTarget {
    std::string path;
    std::string refusedLink;
    FolderHandle folder;  // the folder of path, open when refusedLink is empty
    std::string name;     // path's last component
};
// 0, or the errno of a failed walk (ELOOP for a chain too long, ENOENT for a folder missing).
int ResolveWriteTarget(const std::string& path, WriteTarget& target);
// As ResolveWriteTarget, for `name` in a folder already open.
int ResolveWriteTargetIn(const FolderHandle& folder, const std::string& name, WriteTarget& target);

// Makes a new file `stem` + six random characters in folder, 0600 from its creation (the data
// written into it are nobody else's business). A descriptor opened with accessMode (O_WRONLY or
// O_RDWR), or -1 with errno; name := its name in the folder.
int CreateTemporaryFileIn(const FolderHandle& folder, const std::string& stem, std::string& name,
                          int accessMode = O_WRONLY);

// The mode a new file gets: 0666 less the umask.
mode_t NewFileMode();

// A step run each time a folder has been opened by the walk above: a test turns the folder into a
// link there, between the open and the write.
void SetFolderOpenedHookForTesting(void (*hook)());

// The refusal of a link owned by someone else, naming it.
std::string RefusedLinkText(const std::string& link);

// Opens a file that a document, a listing or a request names, to read it: the open never waits (a
// FIFO or a device would hold the window until a peer appears) and only a regular file is kept, its
// descriptor then reading as any file's. extraFlags adds open flags (O_NOFOLLOW, O_RDWR in place of
// the read-only access). -1 with errno set: EISDIR for a folder, EINVAL for any other file that is
// not a regular one. Async-signal-safe.
int OpenNamedFileForReading(const char* path, int extraFlags = 0) noexcept;
// The same, for name in a folder already open (AT_FDCWD: the working folder).
int OpenNamedFileForReadingIn(int folderFd, const char* name, int extraFlags = 0) noexcept;

// Why OpenNamedFileForReading failed, for a message naming the file: "it is a folder", "it is not
// a regular file (a FIFO, a device or a socket)" or the system's text.
std::string NamedFileOpenErrorText(int error);

// Reads an open file from where it stands to its end into text (replacing what text held). 0, the
// errno of a failed read, or EFBIG as soon as more than limit bytes arrive: a file that grew past
// its bound after it was sized is refused, never read whole nor cut.
int ReadOpenFileUpTo(int fd, size_t limit, std::string& text);

}  // namespace platform
