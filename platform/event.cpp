#include "platform/event.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform {

// All events share one lock: a wait on several events then sees and consumes their states in
// one step, which is what WaitAll needs, and no lock order between events can deadlock. Each
// waiter has its own condition variable, registered with the events it waits on, so a Set wakes
// only the threads waiting on that event.
namespace {

struct Waiter {
    std::condition_variable wake;
};

std::mutex& EventLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

struct Event::State {
    State(bool autoReset, bool set) : autoReset(autoReset), set(set) {}
    std::atomic<uint32_t> references{1};
    const bool autoReset;
    bool set;                      // guarded by EventLock()
    std::vector<Waiter*> waiters;  // guarded by EventLock()
};

namespace {

void Hold(Event::State* state) { state->references.fetch_add(1, std::memory_order_relaxed); }

void Release(Event::State* state) {
    if (state != nullptr && state->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete state;
}

// States held for the length of a wait, so the events may go meanwhile.
struct HeldStates {
    std::vector<Event::State*> states;
    HeldStates() = default;
    HeldStates(const HeldStates&) = delete;
    HeldStates& operator=(const HeldStates&) = delete;
    ~HeldStates() {
        for (Event::State* state : states)
            Release(state);
    }
    void Add(Event::State* state) {
        Hold(state);
        states.push_back(state);
    }
};

}  // namespace

Event::State* Event::Made() const {
    State* state = m_State.load(std::memory_order_acquire);
    if (state != nullptr)
        return state;
    auto* made = new State(m_AutoReset, m_InitiallySet);
    if (m_State.compare_exchange_strong(state, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made;
    delete made;  // another thread made it first; state holds theirs
    return state;
}

Event::Event(const Event& other) : m_AutoReset(other.m_AutoReset), m_InitiallySet(other.m_InitiallySet) {
    State* state = other.Made();
    Hold(state);
    m_State.store(state, std::memory_order_release);
}

Event& Event::operator=(const Event& other) {
    if (this == &other)
        return *this;
    State* state = other.Made();
    Hold(state);
    Release(m_State.exchange(state, std::memory_order_acq_rel));
    m_AutoReset = other.m_AutoReset;
    m_InitiallySet = other.m_InitiallySet;
    return *this;
}

Event::~Event() { Release(m_State.load(std::memory_order_acquire)); }

bool Event::operator==(const Event& other) const {
    if (this == &other)
        return true;
    State* mine = m_State.load(std::memory_order_acquire);
    return mine != nullptr && mine == other.m_State.load(std::memory_order_acquire);
}

void Event::Set() const {
    // Not made yet and set from the start: nothing changes and nobody waits.
    if (m_InitiallySet && m_State.load(std::memory_order_acquire) == nullptr)
        return;
    State* state = Made();
    std::lock_guard<std::mutex> lock(EventLock());
    state->set = true;
    // Notify under the lock: a waiter unregisters under it, so each Waiter is still alive here.
    for (Waiter* waiter : state->waiters)
        waiter->wake.notify_one();
}

void Event::Reset() const {
    if (!m_InitiallySet && m_State.load(std::memory_order_acquire) == nullptr)
        return;
    State* state = Made();
    std::lock_guard<std::mutex> lock(EventLock());
    state->set = false;
}

bool Event::IsSet() const {
    State* state = m_State.load(std::memory_order_acquire);
    if (state == nullptr)
        return m_InitiallySet;
    std::lock_guard<std::mutex> lock(EventLock());
    return state->set;
}

bool Event::IsAutoReset() const { return m_AutoReset; }

uint32_t Event::Wait(uint32_t timeoutMs) const { return Wait(Deadline::AfterMs(timeoutMs)); }

uint32_t Event::Wait(const Deadline& deadline) const { return WaitAny({this}, deadline); }

namespace {

enum class WaitMode { Any, All };

uint32_t WaitForEvents(const std::vector<Event::State*>& states, WaitMode mode, const Deadline& deadline) {
    // Returns the result when the wait is satisfied now, consuming auto-reset events; else nullopt.
    auto trySatisfy = [&]() -> std::optional<uint32_t> {
        if (mode == WaitMode::Any) {
            for (size_t i = 0; i < states.size(); ++i) {
                if (states[i]->set) {
                    if (states[i]->autoReset)
                        states[i]->set = false;
                    return static_cast<uint32_t>(i);
                }
            }
            return std::nullopt;
        }
        for (Event::State* state : states) {
            if (!state->set)
                return std::nullopt;
        }
        for (Event::State* state : states) {
            if (state->autoReset)
                state->set = false;
        }
        return kWaitObject0;
    };

    std::unique_lock<std::mutex> lock(EventLock());
    if (auto result = trySatisfy())
        return *result;
    if (deadline.Expired())
        return kWaitTimeout;

    Waiter waiter;
    for (Event::State* state : states)
        state->waiters.push_back(&waiter);
    uint32_t result = kWaitTimeout;
    for (;;) {
        if (deadline.IsInfinite()) {
            waiter.wake.wait(lock);
        } else {
            waiter.wake.wait_until(lock, deadline.When());
        }
        if (auto satisfied = trySatisfy()) {
            result = *satisfied;
            break;
        }
        if (deadline.Expired())
            break;
    }
    for (Event::State* state : states) {
        auto& list = state->waiters;
        list.erase(std::find(list.begin(), list.end(), &waiter));
    }
    return result;
}

}  // namespace

uint32_t WaitAny(const std::vector<const Event*>& events, const Deadline& deadline) {
    if (events.empty() || events.size() > kMaximumWaitObjects)
        return kWaitFailed;
    HeldStates held;
    held.states.reserve(events.size());
    for (const Event* event : events) {
        if (event == nullptr)
            return kWaitFailed;
        held.Add(event->Made());
    }
    return WaitForEvents(held.states, WaitMode::Any, deadline);
}

uint32_t WaitAll(const std::vector<const Event*>& events, const Deadline& deadline) {
    if (events.empty() || events.size() > kMaximumWaitObjects)
        return kWaitFailed;
    HeldStates held;
    held.states.reserve(events.size());
    for (const Event* event : events) {
        if (event == nullptr)
            return kWaitFailed;
        Event::State* state = event->Made();
        if (std::find(held.states.begin(), held.states.end(), state) != held.states.end())
            return kWaitFailed;
        held.Add(state);
    }
    return WaitForEvents(held.states, WaitMode::All, deadline);
}

uint32_t WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs) {
    return WaitAny(std::vector<const Event*>(events), Deadline::AfterMs(timeoutMs));
}

uint32_t WaitAll(std::initializer_list<const Event*> events, uint32_t timeoutMs) {
    return WaitAll(std::vector<const Event*>(events), Deadline::AfterMs(timeoutMs));
}

}  // namespace platform
