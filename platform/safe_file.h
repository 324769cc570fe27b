// Files written where other users may reach: log files appended to, and the target of a write
// that replaces a file through symbolic links. A folder can be shared with others, and a document
// names its own log path, so neither may lead a write to a file of the planter's choosing.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace platform {

// Opens a log file for appending, created 0600 when missing. The last component is never followed
// as a symbolic link (ELOOP), and only a regular file is taken (EINVAL otherwise): a FIFO or a
// device is refused without blocking on its open. -1 with errno set when refused or failed.
// Async-signal-safe.
int OpenLogFileForAppend(const char* path) noexcept;

// Why OpenLogFileForAppend failed, for a message: "it is a symbolic link", "it is not a regular
// file" or the system's text.
std::string LogFileOpenErrorText(int error);

// A log file of this program whose path a document names. Besides OpenLogFileForAppend's rules the
// file must belong to the user and be empty or begin with kLogFileFirstLine (the line every log of
// ours starts with): a document can name any file of the user's, and appending to a shell's start-up
// file or a file another user made first would run the document's text or show it to that user.
struct ProgramLogFile {
    int fd = -1;          // open for appending, or -1
    bool empty = false;   // holds nothing yet: the caller begins it with kLogFileFirstLine
    std::string refusal;  // why it was not opened, for a message naming the file
};
ProgramLogFile OpenProgramLogForAppend(const std::string& path);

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
