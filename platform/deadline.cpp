/*
 * Converts a deadline's remaining time into clamped integer millisecond time-outs, and reads the
 * monotonic clock as a tick count.
 */
#include "platform/deadline.h"

#include <ctime>
#include <limits>

namespace platform {

uint32_t Deadline::RemainingMs() const {
    if (m_Infinite)
        return kInfinite;
    const auto left = Remaining();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // A finite wait this long must not come out as kInfinite, which means no deadline.
    if (ms >= static_cast<int64_t>(kInfinite))
        return kInfinite - 1;
    return static_cast<uint32_t>(ms);
}

int Deadline::PollTimeoutMs() const {
    if (m_Infinite)
        return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(Remaining()).count();
    // Checked before narrowing, since a negative result would make poll() wait for ever.
    if (ms > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

uint64_t TickCount64Ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Rounds down: 2 s and 1,999,999 ns give 2001.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace platform
