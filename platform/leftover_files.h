// Temporary files a killed writer left behind. Every writer of ours names its temporary file
// "<prefix><host><boot>-<pid>-<anything>" beside the file it replaces, where <host> (8 hex digits)
// stands for this computer and <boot> (8 hex digits) for its current boot. Folders may be shared
// between users and computers, so a leftover is only a regular file of this user whose name says it
// comes from this computer, and whose writer is gone: written in an earlier boot, or its process
// has ended or started after the file was last written (the number was used again).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform {

// The prefix of the temporary files that replace `path`: ".<name>.tmp-" in the same folder for
// hidden ones, "<name>.tmp-" otherwise.
std::string TemporaryFilePrefix(const std::string& path, bool hidden);

// Who a sweep works for: the user, and the computer and boot tags temporaries carry.
struct TemporaryOwner {
    uid_t uid = 0;
    std::string host;  // 8 hex digits
    std::string boot;  // 8 hex digits
};
TemporaryOwner ThisTemporaryOwner();

// "<prefix><host><boot>-<pid>-" of this computer, this boot and the process `pid`: the start of a
// temporary file's name, to which the writer adds what makes it unique within its process.
std::string TemporaryFileStem(const std::string& prefix, pid_t pid = getpid());

// Removes the leftovers of `owner` named from `prefix` in the folder of `prefix` (never following a
// link, only regular files). Returns how many went.
int RemoveLeftoverTemporaries(const std::string& prefix);
int RemoveLeftoverTemporaries(const std::string& prefix, const TemporaryOwner& owner);
// The same in a folder already open (namePrefix without a folder).
int RemoveLeftoverTemporariesIn(int folderFd, const std::string& namePrefix);
// The same in `folder`, reached as a writer reaches it (FolderHandle: never through another
// user's link), for each of namePrefixes: what a killed writer left in a folder that may not be
// written again soon. A folder that cannot be reached is left alone.
int RemoveLeftoverTemporariesInFolder(const std::string& folder, const std::vector<std::string>& namePrefixes);
// The same in `folder` and the folders below it (never through a link), down to
// kLeftoverSweepDepth levels.
int RemoveLeftoverTemporariesBelow(const std::string& folder, const std::vector<std::string>& namePrefixes);
inline constexpr int kLeftoverSweepDepth = 64;

}  // namespace platform
