// Events with manual or automatic reset and waits on one or several of them, the way the
// system's threads signal each other (stop requests, "done", "go").
//
// An Event is a handle: copies refer to the same event, and the event lives as long as any copy,
// so a thread that outlives its owner still holds a valid event. Its shared state is made on first
// use (a large document holds many events that are never set or waited on).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/deadline.h"
#include "platform/result_codes.h"

namespace platform {

// Wait results: the index of the event that ended the wait (0 for a single event), or these.
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = kErrorWaitTimeout;  // 258
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
// At most this many events in one WaitAny/WaitAll.
inline constexpr size_t kMaximumWaitObjects = 64;

enum class EventReset {
    Manual,  // stays set until Reset(); releases every waiter
    Auto,    // a successful wait resets it; one Set releases one waiter
};

class Event {
public:
    explicit Event(EventReset reset = EventReset::Manual, bool initiallySet = false)
        : m_AutoReset(reset == EventReset::Auto), m_InitiallySet(initiallySet) {}
    Event(const Event& other);
    Event& operator=(const Event& other);
    ~Event();

    void Set() const;
    void Reset() const;
    // True when set; does not reset an auto-reset event.
    bool IsSet() const;
    bool IsAutoReset() const;

    // kWaitObject0 when the event was set (an auto-reset event is reset by this wait), or kWaitTimeout.
    uint32_t Wait(uint32_t timeoutMs = kInfinite) const;
    uint32_t Wait(const Deadline& deadline) const;

    // Same underlying event (a copy always shares a made state; an event without one is only itself).
    bool operator==(const Event& other) const;

    struct State;  // shared by the copies, reference-counted; defined in event.cpp

private:
    friend uint32_t WaitAny(const std::vector<const Event*>& events, const Deadline& deadline);
    friend uint32_t WaitAll(const std::vector<const Event*>& events, const Deadline& deadline);
    // The shared state, made when missing (safe from any thread).
    State* Made() const;

    mutable std::atomic<State*> m_State{nullptr};
    bool m_AutoReset;
    bool m_InitiallySet;
};

// Waits until one of the events is set: returns the lowest index among the set ones (resetting
// that one if it is auto-reset), kWaitTimeout, or kWaitFailed for an empty list, a null entry or
// more than kMaximumWaitObjects events.
uint32_t WaitAny(const std::vector<const Event*>& events, const Deadline& deadline);
uint32_t WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs = kInfinite);

// Waits until all the events are set at the same moment; then resets the auto-reset ones among
// them together and returns kWaitObject0. Otherwise kWaitTimeout (nothing reset) or kWaitFailed
// (as WaitAny; also for the same event listed twice).
uint32_t WaitAll(const std::vector<const Event*>& events, const Deadline& deadline);
uint32_t WaitAll(std::initializer_list<const Event*> events, uint32_t timeoutMs = kInfinite);

}  // namespace platform
