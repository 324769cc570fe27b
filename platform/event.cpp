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
    bool autoReset = false;
    bool set = false;
    std::vector<Waiter*> waiters;  // guarded by EventLock()
};

Event::Event(EventReset reset, bool initiallySet) : m_State(std::make_shared<State>()) {
    m_State->autoReset = reset == EventReset::Auto;
    m_State->set = initiallySet;
}

void Event::Set() const {
    std::lock_guard<std::mutex> lock(EventLock());
    m_State->set = true;
    // Notify under the lock: a waiter unregisters under it, so each Waiter is still alive here.
    for (Waiter* waiter : m_State->waiters)
        waiter->wake.notify_one();
}

void Event::Reset() const {
    std::lock_guard<std::mutex> lock(EventLock());
    m_State->set = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(EventLock());
    return m_State->set;
}

bool Event::IsAutoReset() const { return m_State->autoReset; }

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
    std::vector<std::shared_ptr<Event::State>> keepAlive;
    std::vector<Event::State*> states;
    keepAlive.reserve(events.size());
    for (const Event* event : events) {
        if (event == nullptr)
            return kWaitFailed;
        keepAlive.push_back(event->m_State);
        states.push_back(event->m_State.get());
    }
    return WaitForEvents(states, WaitMode::Any, deadline);
}

uint32_t WaitAll(const std::vector<const Event*>& events, const Deadline& deadline) {
    if (events.empty() || events.size() > kMaximumWaitObjects)
        return kWaitFailed;
    std::vector<std::shared_ptr<Event::State>> keepAlive;
    std::vector<Event::State*> states;
    for (const Event* event : events) {
        if (event == nullptr)
            return kWaitFailed;
        if (std::find(states.begin(), states.end(), event->m_State.get()) != states.end())
            return kWaitFailed;
        keepAlive.push_back(event->m_State);
        states.push_back(event->m_State.get());
    }
    return WaitForEvents(states, WaitMode::All, deadline);
}

uint32_t WaitAny(std::initializer_list<const Event*> events, uint32_t timeoutMs) {
    return WaitAny(std::vector<const Event*>(events), Deadline::AfterMs(timeoutMs));
}

uint32_t WaitAll(std::initializer_list<const Event*> events, uint32_t timeoutMs) {
    return WaitAll(std::vector<const Event*>(events), Deadline::AfterMs(timeoutMs));
}

}  // namespace platform
