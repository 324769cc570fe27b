// How every writer of ours puts a new version of a file in place of the old one. The new file is
// made exclusively in the folder already held open, never through a link, private until it is
// complete; it is flushed to disk and only then renamed over the name. A write that failed or was
// short never replaces anything: the data stay for the caller to keep under a name that replaces
// nothing (with their real size) or to drop. The file takes the permission bits of the user's own
// regular file at the name (read without following a link), else the new-file mode, never the
// set-user-ID, set-group-ID or sticky bit, and never more than maxMode.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/safe_file.h"

namespace platform {

struct ReplacementOptions {
    // The temporary file's name begins with it (TemporaryFileStem follows); a prefix too long for the
    // name to fit gives way to kShortReplacementPrefix, so a name as long as the file system allows works.
    std::string temporaryPrefix;
    mode_t newFileMode = 0;  // 0: NewFileMode()
    mode_t maxMode = 0777;   // narrows further: a private source, data that hold a secret
    bool keepOwner = false;  // root rewriting another user's file gives it back to its owner
    bool sweepLeftovers = true;
    // Permission bits the file has whatever it replaces (within maxMode): an extracted program is
    // the user's to edit.
    mode_t requiredMode = 0;
    // Data an end of the program at once must not lose (a receive's): KeepUnfinishedReplacements
    // puts them beside the name under this suffix, as Keep does. Empty: they are left as they are.
    std::string keepSuffixAtEnd;
};

inline constexpr const char* kShortReplacementPrefix = ".dnc-new-";

// The mode a file written in place of `name` in folderFd takes (see above).
mode_t ReplacingFileMode(int folderFd, const std::string& name, mode_t newFileMode, mode_t maxMode);

// Gives permission bits (within 0777) to the user's own file or folder held open as fd, by the same
// rule as a replacement's mode: never a set-ID or sticky bit, never on what a name leads to by then,
// never on another user's. 0, or an errno (EPERM for another user's).
int AddOwnModeBits(int fd, mode_t bits) noexcept;

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Discard(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens a copy of folder and makes the temporary file (0600) in it. 0 or an errno.
    int Begin(const FolderHandle& folder, const std::string& name, const ReplacementOptions& options = {});

    bool IsOpen() const { return m_Fd >= 0; }
    int Fd() const { return m_Fd; }
    const FolderHandle& Folder() const { return m_Folder; }
    const std::string& Name() const { return m_Name; }
    const std::string& TemporaryName() const { return m_TempName; }
    std::string TemporaryPath() const;
    const std::string& KeepSuffixAtEnd() const { return m_Options.keepSuffixAtEnd; }
    // True while data wait to be committed, kept or dropped.
    bool HasData() const { return !m_TempName.empty(); }

    // Writes all bytes. After the first failure (a short write counts) nothing more is written and
    // Commit refuses: the file has a gap.
    bool Write(const void* data, size_t size);
    // Records a failure of a write made through Fd() by the caller.
    void SetWriteError(int error);
    int WriteError() const { return m_WriteError; }
    uint64_t BytesWritten() const { return m_Written; }

    // Sets the mode (and owner), syncs, renames over the name and syncs the folder. beforeReplace
    // runs just before the rename; an errno it returns stops the replace. 0 or an errno (the write
    // error when a write failed); on failure the data stay for Keep or Discard.
    int Commit(const std::function<int()>& beforeReplace = {});

    struct Kept {
        std::string name;  // in the folder
        std::string path;
        uint64_t size = 0;  // what the file really holds
    };
    // Puts the data, readable by the user only, under name + suffix ("<suffix>1"... when that is
    // taken; the name part shortened to fit), replacing nothing. 0 or an errno (the data are then
    // dropped).
    int Keep(const std::string& suffix, Kept& kept);
    // Drops the temporary file; the old file stays untouched.
    void Discard();

private:
    void CloseFd();

    int m_Fd = -1;
    FolderHandle m_Folder;
    std::string m_Name;
    std::string m_TempName;
    ReplacementOptions m_Options;
    int m_WriteError = 0;
    uint64_t m_Written = 0;
};

// Copies what sourceFd holds (from its offset on) over `name` in folder through a FileReplacement:
// the copy is never wider than the source's own permission bits. 0 or an errno; nothing is left
// behind on failure.
int ReplaceWithCopy(int sourceFd, const FolderHandle& folder, const std::string& name,
                    const std::string& temporaryPrefix = kShortReplacementPrefix);

// For an end of the program at once (it goes right after): the data of every replacement begun with
// keepSuffixAtEnd and neither committed, kept nor dropped are put beside their names as Keep puts
// them, whatever thread is writing them. How many were kept.
int KeepUnfinishedReplacements();

// The text of what Keep kept, for a message: "<path> (<n> bytes)".
std::string KeptFileText(const FileReplacement::Kept& kept);

}  // namespace platform
