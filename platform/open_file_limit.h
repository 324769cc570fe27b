// The process's limit of open files (descriptors).
#pragma once

#include <cstdint>

namespace platform {

// Raises the soft limit of open files to the hard one, as servers do: a desktop session's soft
// limit (1,024 on Debian) is below what a shop's runs need at once. Call once at start. True
// when the soft limit now equals the hard one (raised or already there).
bool RaiseOpenFileLimit();

// The soft limit of open files now (0 when it cannot be read, UINT64_MAX when unlimited).
uint64_t OpenFileLimit();

}  // namespace platform
