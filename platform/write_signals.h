// The signals a write can raise, ignored for the whole process.
#pragma once

namespace platform {

// A write to a pipe or socket whose reader has gone (SIGPIPE) and a write past the user's file
// size limit (SIGXFSZ, `ulimit -f`) then fail with EPIPE and EFBIG, and are reported and handled
// as the failures they are (the old file kept, the data kept beside it), instead of ending the
// program. Each program calls it once at its start, before any thread; started programs get the
// default handling back.
void IgnoreWriteSignals() noexcept;

}  // namespace platform
