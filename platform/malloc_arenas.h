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
// (MALLOC_ARENA_MAX, or glibc.malloc.arena_max in GLIBC_TUNABLES). Call once at start, before
// other threads. True when the bound was set here.
bool BoundMallocArenas();

// Whether these values of MALLOC_ARENA_MAX and GLIBC_TUNABLES (null when unset) choose a bound
// the C library takes: only a set, valid one is the user's choice (an empty or malformed value
// is ignored by the library, and would leave the arenas unbounded).
bool MallocArenaBoundChosen(const char* arenaMax, const char* tunables);

// How many arenas the allocator holds now (0 when it cannot tell).
size_t MallocArenaCount();

}  // namespace platform
