#pragma once
// Stopping worker threads with the common policy, and small timing and locking helpers.
//
// Policy: ask the thread to stop through its stop event, interrupt the blocking call it sits in,
// wait a bounded time (as a rule a close time-out of the registry settings), then abandon it.
// A thread cannot be killed safely, so "terminate" means: the thread is left to finish on its
// own (it holds its own state by reference count), the stop reports 3 and the trace log says so.
// The stop functions never stop the calling thread itself.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "platform/event.h"
#include "platform/worker_thread.h"

// A worker as its owner holds it: the owner's handle variable.
using WorkerThreadHandle = std::shared_ptr<platform::WorkerThread>;

// Results of the stop functions.
inline constexpr int kStopNoThread = 0;          // no thread was running
inline constexpr int kStopEnded = 1;             // ended when asked
inline constexpr int kStopEndedAfterCancel = 2;  // ended after its blocking call was interrupted
inline constexpr int kStopAbandoned = 3;         // did not end within the time-out: abandoned
inline constexpr int kStopCancelFailed = -1;     // interrupting a blocking call failed
// StopWorkerThreads looks at no more workers than this.
inline constexpr size_t kMaximumStopThreads = 16;

// One worker of a stop call. A worker takes part only when all three are given, its running flag
// is set and its handle holds a created thread other than the calling one.
struct WorkerStopEntry {
    std::atomic<bool>* running = nullptr;
    WorkerThreadHandle* thread = nullptr;
    const platform::Event* stopEvent = nullptr;
    // Whether a blocking system call of the thread is interrupted by a signal (EINTR). Off for
    // threads that may sit inside code the program does not own (a plug-in).
    bool interruptBlockingCall = true;
};

// Sets the stop events, interrupts blocking calls, waits up to timeoutMs for all, abandons the
// rest; then clears the handles and running flags of the workers that took part. exitCode is the
// code reported for an abandoned thread.
// A thread created suspended and never resumed has its start gate cancelled: it exits at once
// without running its body, so it is never left waiting on its gate.
int StopWorkerThreads(std::span<const WorkerStopEntry> workers, uint32_t timeoutMs, uint32_t exitCode);
// The same; whileWaiting is called every kStopNudgeIntervalMs while some worker has not ended
// (for example to ask a plug-in once more to give a blocked call back).
int StopWorkerThreads(std::span<const WorkerStopEntry> workers, uint32_t timeoutMs, uint32_t exitCode,
                      const std::function<void()>& whileWaiting);
inline constexpr uint32_t kStopNudgeIntervalMs = 100;
int StopWorkerThread(std::atomic<bool>* running, WorkerThreadHandle* thread, const platform::Event* stopEvent,
                     uint32_t timeoutMs, uint32_t exitCode);
int StopTwoWorkerThreads(std::atomic<bool>* running1, const platform::Event* stopEvent1, WorkerThreadHandle* thread1,
                         std::atomic<bool>* running2, const platform::Event* stopEvent2, WorkerThreadHandle* thread2,
                         uint32_t timeoutMs, uint32_t exitCode);

// Stops a thread whose stop was already requested: interrupts its blocking call, waits up to
// timeoutMs, abandons it when still running. The handle is empty afterwards. 0 to 3.
int StopWinThread(WorkerThreadHandle& thread, uint32_t timeoutMs, uint32_t exitCode);
int StopThreadByHandle(WorkerThreadHandle& thread, uint32_t timeoutMs, uint32_t exitCode);

// out := a handle of its own to the thread (empty for an empty thread); then resets the event.
void DuplicateThreadHandle(const WorkerThreadHandle& thread, WorkerThreadHandle& out, const platform::Event* event);

// Bytes of stack left to the calling thread below the current position; 0 when unknown.
size_t GetRemainingStackSize();

// Holds a lock for a scope; a null lock is nothing.
class CScopedCriticalSection {
public:
    explicit CScopedCriticalSection(std::recursive_mutex* lock) : m_Lock(lock) {
        if (m_Lock != nullptr)
            m_Lock->lock();
    }
    ~CScopedCriticalSection() {
        if (m_Lock != nullptr)
            m_Lock->unlock();
    }
    CScopedCriticalSection(const CScopedCriticalSection&) = delete;
    CScopedCriticalSection& operator=(const CScopedCriticalSection&) = delete;

private:
    std::recursive_mutex* m_Lock;
};

// A reading of the 32-bit millisecond tick counter.
class CTickCount {
public:
    explicit CTickCount(uint32_t milliseconds = 0) : m_Milliseconds(milliseconds) {}
    uint32_t Milliseconds() const { return m_Milliseconds; }
    // this -= other, in unsigned 32-bit arithmetic: a wrap of the counter between the two
    // readings still gives the elapsed time.
    CTickCount& Subtract(const CTickCount& other) {
        m_Milliseconds -= other.m_Milliseconds;
        return *this;
    }

private:
    friend class CTickClock;
    uint32_t m_Milliseconds;
};

class CTickClock {
public:
    static CTickCount& GetNow(CTickCount& out);
    static uint32_t GetMilliseconds(const CTickCount& tick) { return tick.Milliseconds(); }
};
