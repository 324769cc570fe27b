// Temporary files a killed writer left behind. Every writer of ours names its temporary file
// "<prefix><pid>-<anything>" beside the file it replaces; a leftover is one whose process is gone,
// or whose process started after the file was last written (the number was used again).
#pragma once

#include <string>

namespace platform {

// The prefix of the temporary files that replace `path`: ".<name>.tmp-" in the same folder for
// hidden ones, "<name>.tmp-" otherwise.
std::string TemporaryFilePrefix(const std::string& path, bool hidden);

// Removes the leftovers named "<prefix><pid>-..." in the folder of `prefix` (never following a
// link, only regular files). Returns how many went.
int RemoveLeftoverTemporaries(const std::string& prefix);

}  // namespace platform
