#pragma once
// CallAfter: the one way a worker thread gets something done on the user-interface thread.
// Any thread posts an action; the application's timer routine runs DrainCallAfters() on the
// user-interface thread, which runs the actions posted so far in posting order. Tests call the
// drain themselves. Nothing waits for an action: a worker that needs an answer posts an action
// that hands the answer back (an event, a queue of its own).
//
// An action must not assume that what it refers to still exists when it runs: name nodes by
// NodeHandle and documents through their gate, never by address. An exception an action throws
// is traced and the drain goes on with the next one.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "foundation/installed_service.h"

class CallAfterQueue {
public:
    CallAfterQueue() = default;
    CallAfterQueue(const CallAfterQueue&) = delete;
    CallAfterQueue& operator=(const CallAfterQueue&) = delete;

    // Any thread. An empty action is ignored.
    void Post(std::function<void()> action);
    // Runs the actions that were waiting when the call began (those they post wait for the next
    // drain, so a drain always ends). Returns how many ran.
    std::size_t Drain();
    // Drops what is waiting without running it; returns how many were dropped.
    std::size_t Discard();
    std::size_t GetPendingCount() const;

private:
    mutable std::mutex m_Lock;
    std::deque<std::function<void()>> m_Actions;
};

// Without an installed queue the process's own queue is used, drained by the same calls; the
// window program needs to install nothing, it only drains from its timer routine.
template <>
CallAfterQueue& NullServiceOf<CallAfterQueue>();

inline void CallAfter(std::function<void()> action) { InstalledService<CallAfterQueue>::Get().Post(std::move(action)); }
inline std::size_t DrainCallAfters() { return InstalledService<CallAfterQueue>::Get().Drain(); }

// A private queue for a test: what the code under test posts lands there, and is dropped at the
// end of the scope unless drained.
class ScopedCallAfterQueue {
public:
    ScopedCallAfterQueue() : m_Scope(m_Queue) {}
    CallAfterQueue& Queue() { return m_Queue; }

private:
    CallAfterQueue m_Queue;
    InstalledService<CallAfterQueue>::Scope m_Scope;
};
