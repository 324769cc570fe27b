/*
 * Stops worker threads in stages and offers a few thread helpers. The stop calls for workers with
 * a running flag and stop event all end in the StopWorkerThreads overload taking whileWaiting: it
 * signals every worker, interrupts blocking calls, waits against one deadline, abandons what is
 * left and clears the owners' handles and flags. StopWinThread and StopThreadByHandle share
 * StopOneThread, which sets no event and so relies on the caller having asked the thread to stop.
 * The rest copies a handle, measures free stack and reads the tick counter.
 */
#include "foundation/thread_utils.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "foundation/trace_log.h"
#include "platform/deadline.h"
#include "platform/result_codes.h"

namespace {

// The tests run left to right, so each pointer is checked before it is followed. The calling
// thread is left out because it would otherwise wait for its own end.
bool TakesPart(const WorkerStopEntry& entry) {
    return entry.running != nullptr && entry.running->load() && entry.thread != nullptr && *entry.thread != nullptr &&
           entry.stopEvent != nullptr && (*entry.thread)->ThreadId() != 0 && !(*entry.thread)->IsCallingThread();
}

// Closes the owner's handle (an ended thread is reaped) and clears its running flag.
void Release(const WorkerStopEntry& entry) {
    // The handle is emptied before the flag falls, so whoever sees this store of false finds the
    // handle already cleared.
    entry.thread->reset();
    entry.running->store(false);
}

// Leaves a thread that did not end in time to finish on its own.
void AbandonThread(platform::WorkerThread& thread, uint32_t exitCode) {
    if (IsTraceEnabled()) {
        char line[128];
        std::snprintf(line, sizeof line, "Thread %u did not stop in time and is abandoned (exit code %u)",
                      thread.ThreadId(), exitCode);
        WriteTrace(line);
    }
    thread.Abandon();
}

// Interrupts, waits, abandons: the common tail of StopWinThread and StopThreadByHandle.
int StopOneThread(WorkerThreadHandle& handle, uint32_t timeoutMs, uint32_t exitCode) {
    // Taking the handle over first leaves the owner's variable empty on every return, while this
    // local reference keeps the thread object alive during the stop.
    WorkerThreadHandle thread = std::move(handle);
    handle.reset();
    if (thread == nullptr || !thread->IsCreated())
        return kStopNoThread;
    // Also the result when the handle is the calling thread's own: it is neither interrupted nor
    // joined.
    int result = kStopEnded;
    try {
        if (thread->ExitCode() == platform::kStillActive && !thread->IsCallingThread()) {
            result = kStopEndedAfterCancel;
            thread->CancelStart();  // a thread never resumed exits without running its body
            thread->InterruptBlockingCall();
            // A failed Join alone does not abandon: a thread that ended just after the time-out no
            // longer reports kStillActive and counts as ended.
            if (!thread->Join(timeoutMs) && thread->ExitCode() == platform::kStillActive) {
                result = kStopAbandoned;
                AbandonThread(*thread, exitCode);
            }
        }
    } catch (...) {
        // Nothing of a stop escapes to the owner.
    }
    return result;
}

}  // namespace

int StopWorkerThreads(std::span<const WorkerStopEntry> workers, uint32_t timeoutMs, uint32_t exitCode) {
    return StopWorkerThreads(workers, timeoutMs, exitCode, nullptr);
}

int StopWorkerThreads(std::span<const WorkerStopEntry> workers, uint32_t timeoutMs, uint32_t exitCode,
                      const std::function<void()>& whileWaiting) {
    const size_t count = std::min(workers.size(), kMaximumStopThreads);
    std::vector<const WorkerStopEntry*> stopSet;
    for (size_t i = 0; i < count; ++i) {
        const WorkerStopEntry& entry = workers[i];
        if (!TakesPart(entry))
            continue;
        // Workers found already ended are released but not counted, so a call that meets only such
        // workers returns kStopNoThread.
        if ((*entry.thread)->HasEnded()) {
            Release(entry);
            continue;
        }
        // Every event is set before any waiting starts, so the workers wind down side by side.
        entry.stopEvent->Set();
        (*entry.thread)->CancelStart();  // a thread never resumed exits without running its body
        stopSet.push_back(&entry);
    }
    if (stopSet.empty())
        return kStopNoThread;

    auto allEnded = [&stopSet] {
        return std::all_of(stopSet.begin(), stopSet.end(),
                           [](const WorkerStopEntry* e) { return (*e->thread)->HasEnded(); });
    };
    int result = kStopEnded;
    if (!allEnded()) {
        // From here even a worker that ends on its event alone yields this result; kStopEnded
        // needs all of them to have ended by the check above.
        result = kStopEndedAfterCancel;
        for (const WorkerStopEntry* entry : stopSet) {
            platform::WorkerThread& thread = **entry->thread;
            if (thread.HasEnded() || !entry->interruptBlockingCall)
                continue;
            const uint32_t interrupted = thread.InterruptBlockingCall();
            // A failed interrupt does not cut the stop short: the wait still follows, and an
            // abandoned thread later replaces this result.
            if (interrupted != platform::kErrorSuccess && interrupted != platform::kErrorNotFound)
                result = kStopCancelFailed;
        }
        // One shared deadline for the whole set.
        const platform::Deadline deadline = platform::Deadline::AfterMs(timeoutMs);
        bool timedOut = false;
        // With 5000 ms in total, a first worker that takes 3000 leaves about 2000 for the second.
        for (const WorkerStopEntry* entry : stopSet) {
            platform::WorkerThread& thread = **entry->thread;
            if (!whileWaiting) {
                if (!thread.Join(deadline.RemainingMs()))
                    timedOut = true;
                continue;
            }
            // The owner's nudge (asking a plug-in again to give a blocked call back) between waits.
            while (!thread.Join(std::min<uint32_t>(kStopNudgeIntervalMs, deadline.RemainingMs()))) {
                // A false Join may only mean that a slice ran out, so the deadline decides. With
                // 250 ms left the slices are 100, 100 and about 50, less the time the callback
                // takes.
                if (deadline.Expired()) {
                    timedOut = true;
                    break;
                }
                try {
                    whileWaiting();
                } catch (...) {
                }
            }
        }
        if (timedOut) {
            try {
                for (const WorkerStopEntry* entry : stopSet) {
                    platform::WorkerThread& thread = **entry->thread;
                    // Asked again because a worker whose own wait ran out may have ended while the
                    // others were waited for.
                    if (thread.ExitCode() != platform::kStillActive)
                        continue;
                    AbandonThread(thread, exitCode);
                    result = kStopAbandoned;
                }
            } catch (...) {
                // The handles are still released below.
            }
        }
    }
    for (const WorkerStopEntry* entry : stopSet)
        Release(*entry);
    return result;
}

int StopWorkerThread(std::atomic<bool>* running, WorkerThreadHandle* thread, const platform::Event* stopEvent,
                     uint32_t timeoutMs, uint32_t exitCode) {
    const WorkerStopEntry entry{running, thread, stopEvent};
    return StopWorkerThreads(std::span<const WorkerStopEntry>(&entry, 1), timeoutMs, exitCode);
}

int StopTwoWorkerThreads(std::atomic<bool>* running1, const platform::Event* stopEvent1, WorkerThreadHandle* thread1,
                         std::atomic<bool>* running2, const platform::Event* stopEvent2, WorkerThreadHandle* thread2,
                         uint32_t timeoutMs, uint32_t exitCode) {
    // The parameters name the event before the thread, the entry the thread before the event.
    const WorkerStopEntry entries[] = {{running1, thread1, stopEvent1}, {running2, thread2, stopEvent2}};
    return StopWorkerThreads(entries, timeoutMs, exitCode);
}

int StopWinThread(WorkerThreadHandle& thread, uint32_t timeoutMs, uint32_t exitCode) {
    return StopOneThread(thread, timeoutMs, exitCode);
}

int StopThreadByHandle(WorkerThreadHandle& thread, uint32_t timeoutMs, uint32_t exitCode) {
    return StopOneThread(thread, timeoutMs, exitCode);
}

void DuplicateThreadHandle(const WorkerThreadHandle& thread, WorkerThreadHandle& out, const platform::Event* event) {
    out = thread;
    if (event != nullptr)
        event->Reset();
}

size_t GetRemainingStackSize() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* low = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attributes, &low, &size);
    // Destroyed before rc is tested, so the attributes are freed on both paths.
    pthread_attr_destroy(&attributes);
    if (rc != 0 || low == nullptr)
        return 0;
    volatile char here = 0;
    const auto position = reinterpret_cast<uintptr_t>(&here);
    const auto base = reinterpret_cast<uintptr_t>(low);
    // The stack grows down towards its lowest address: base 0x10000 and position 0x18000 leave
    // 0x8000, or 32768 bytes.
    return position > base ? position - base : 0;
}

CTickCount& CTickClock::GetNow(CTickCount& out) {
    out.m_Milliseconds = platform::TickCountMs();
    return out;
}
