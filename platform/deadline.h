// A point in time on the monotonic clock that every wait and poll loop counts down to, and the
// millisecond tick counters that replace the system tick count.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Time-out value meaning "wait for ever" wherever a time-out in ms is taken.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // Never expires.
    Deadline() = default;
    static Deadline Never() { return Deadline(); }
    static Deadline At(Clock::time_point when) { return Deadline(when); }
    static Deadline After(std::chrono::milliseconds span) { return Deadline(Clock::now() + span); }
    // kInfinite gives a deadline that never expires; 0 one that has already expired.
    static Deadline AfterMs(uint32_t timeoutMs) {
        return timeoutMs == kInfinite ? Deadline() : After(std::chrono::milliseconds(timeoutMs));
    }

    bool IsInfinite() const { return m_Infinite; }
    bool Expired() const { return !m_Infinite && Clock::now() >= m_When; }
    Clock::time_point When() const { return m_Infinite ? Clock::time_point::max() : m_When; }

    // Time left, never negative; Clock::duration::max() when infinite.
    Clock::duration Remaining() const {
        if (m_Infinite)
            return Clock::duration::max();
        const auto left = m_When - Clock::now();
        return left.count() > 0 ? left : Clock::duration::zero();
    }
    // Milliseconds left rounded up (so a wait never ends just before the deadline), kInfinite
    // when infinite, at most kInfinite - 1 otherwise.
    uint32_t RemainingMs() const;
    // The time-out argument for poll(): -1 when infinite, else the rounded-up ms left (clamped).
    int PollTimeoutMs() const;

private:
    explicit Deadline(Clock::time_point when) : m_Infinite(false), m_When(when) {}

    bool m_Infinite = true;
    Clock::time_point m_When{};
};

// Milliseconds of the monotonic clock (since boot), the 64-bit tick count.
uint64_t TickCount64Ms();
// The same truncated to 32 bits: wraps after about 49.7 days; subtract as uint32_t.
inline uint32_t TickCountMs() { return static_cast<uint32_t>(TickCount64Ms()); }

}  // namespace platform
