// Thread identities as 32-bit numbers, for trace lines and "is this the calling thread" tests.
#pragma once

#include <cstdint>

namespace platform {

// The kernel thread id of the calling thread (never 0).
uint32_t CurrentThreadId();

}  // namespace platform
