// The process's limit of open files (descriptors).
#pragma once

#include <cstdint>

namespace platform {

// Raises the soft limit of open files to the hard one, as servers do: a desktop session's soft
// limit (1,024 on Debian) is below what a shop's runs need at once. Call once at start. True
// when the soft limit now equals the hard one (raised or already there). The soft limit found is
// remembered: programs this process starts get it back (StartedProgramOpenFileLimit).
bool RaiseOpenFileLimit();

// The soft limit of open files now (0 when it cannot be read, UINT64_MAX when unlimited).
uint64_t OpenFileLimit();

// The soft limit a started program gets: the user's own, as this process found it before it
// raised it; 0 when nothing was raised (the program inherits the limit as it is). A program
// built around select() fails once it holds descriptor 1,024, so it must not inherit the raise.
uint64_t StartedProgramOpenFileLimit();

}  // namespace platform
