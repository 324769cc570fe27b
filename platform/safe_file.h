// Files written where other users may reach: log files appended to, and the target of a write
// that replaces a file through symbolic links. A folder can be shared with others, and a document
// names its own log path, so neither may lead a write to a file of the planter's choosing.
#pragma once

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
// Async-signal-safe: the trace log and the fault report use it.
OwnLogFile OpenOwnLogForAppend(const char* path, bool create = true) noexcept;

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
// ours is appended to whatever its name.
struct ProgramLogFile {
    int fd = -1;          // open for appending, or -1
    bool empty = false;   // holds nothing yet: the caller begins it with kLogFileFirstLine
    std::string refusal;  // why it was not opened, for a message naming the file
};
ProgramLogFile OpenProgramLogForAppend(const std::string& path, std::string_view ownFolder = {});

// The mode of a file written in place of old: old's own (its bits within mask) when it is the
// user's file, else fresh narrowed by old's mode. A mode another user chose for a file they
// planted (0666, say) is not taken over, and another user's file is never made wider.
mode_t ReplacementMode(const struct stat& old, mode_t fresh, mode_t mask);

// Where a write that replaces `path` lands: `path` itself, or the end of its chain of symbolic
// links when the writing user owns every link of it (the kernel's rule for links in sticky
// folders). A link of anyone else ends the walk: `refusedLink` names it and nothing may be written.
struct WriteTarget {
    std::string path;
    std::string refusedLink;
};
// 0, or the errno of a failed walk (ELOOP for a chain too long).
int ResolveWriteTarget(const std::string& path, WriteTarget& target);

// The refusal of a link owned by someone else, naming it.
std::string RefusedLinkText(const std::string& link);

}  // namespace platform
