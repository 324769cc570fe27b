// How many heaps (arenas) the C library's allocator may keep.
#pragma once

#include <cstddef>

namespace platform {

// The allocator's default gives each new thread its own arena, up to eight per core. A shop's
// runs start and end threads all the time, so the process gathers dozens of arenas whose free
// space stays scattered among them: resident memory keeps creeping while the heap in use is flat.
// A few shared arenas keep it level; the runs spend their time waiting on devices, not in malloc.
inline constexpr int kMallocArenaLimit = 4;

// Bounds the allocator to kMallocArenaLimit arenas unless the user chose a bound
// (MALLOC_ARENA_MAX, or arena_max in GLIBC_TUNABLES). Call once at start, before other threads.
// True when the bound was set here.
bool BoundMallocArenas();

// How many arenas the allocator holds now (0 when it cannot tell).
size_t MallocArenaCount();

}  // namespace platform
