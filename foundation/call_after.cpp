/*
 * Keeps posted actions in a deque under a mutex; Drain and Discard swap the whole batch into a
 * local deque and release the lock before they run or destroy it, so an action may itself call
 * Post without deadlocking on the non-recursive mutex.
 */
#include "foundation/call_after.h"

#include <exception>

#include "foundation/process_state.h"
#include "foundation/trace_log.h"

void CallAfterQueue::Post(std::function<void()> action) {
    if (!action)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Actions.push_back(std::move(action));
}

std::size_t CallAfterQueue::Drain() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ready.swap(m_Actions);
    }
    for (auto& action : ready) {
        try {
            action();
        } catch (const std::exception& e) {
            WriteTraceText("An action posted to the user-interface thread failed: %s", e.what());
        } catch (...) {
            WriteTrace("An action posted to the user-interface thread failed");
        }
    }
    // Counts actions that threw as well, since they too were taken off the queue.
    return ready.size();
}

std::size_t CallAfterQueue::Discard() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        dropped.swap(m_Actions);
    }
    return dropped.size();
}

std::size_t CallAfterQueue::GetPendingCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Actions.size();
}

namespace {
// Clears the process's own queue directly, so a queue installed by ScopedCallAfterQueue is left
// alone.
const ProcessStateReset g_ResetCallAfters("user-interface actions", [] { NullServiceOf<CallAfterQueue>().Discard(); });
}  // namespace

template <>
CallAfterQueue& NullServiceOf<CallAfterQueue>() {
    // Never destroyed: workers may still post while the process ends.
    static auto* queue = new CallAfterQueue;
    return *queue;
}
