// A worker thread that is created suspended: its body runs only once Resume() opens the start
// gate, and a thread stopped before that exits without running the body. It has a stack size of
// its own, a stop event the body watches, a time-limited Join and, because a thread cannot be
// killed safely, Abandon(): the thread is left to finish on its own. Everything the thread
// touches of this object is reference counted, so an abandoned thread never uses freed memory;
// the body must hold its own data the same way (capture shared_ptrs, not raw pointers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/event.h"
#include "platform/result_codes.h"
#include "platform/thread_id.h"

namespace platform {

enum class ThreadPriority {
    Normal,
    // Below the process's other threads: background work that must not slow the user's.
    BelowNormal,
};

// How far a below-normal thread's nice value lies above the main thread's.
inline constexpr int kBelowNormalNiceSteps = 2;

struct WorkerThreadOptions {
    // Minimum stack size in bytes; 0 takes the system default. Small requests are raised to
    // kMinimumWorkerStackSize (stack pages are only used when touched).
    size_t stackSize = 0;
    // Shown in trace lines and, cut to 15 bytes, as the thread's name in the system.
    std::string name;
    // The thread gives its stack and system resources back as soon as its body has returned
    // instead of when it is joined: for threads whose handle may be kept long after their end
    // (until the owner's next use of it). Join then only waits for the end.
    bool releaseWhenEnded = false;
    // The thread lowers its own priority before its body runs.
    ThreadPriority priority = ThreadPriority::Normal;
};

inline constexpr size_t kMinimumWorkerStackSize = 256 * 1024;

// Exit code of a thread whose body ended by an exception (reported through the trace hook).
inline constexpr uint32_t kWorkerExceptionExitCode = kErrorUnhandledException;
// Exit code of a thread stopped before it was resumed.
inline constexpr uint32_t kWorkerStoppedBeforeStartExitCode = 0;

class WorkerThread {
public:
    // The body gets the thread's stop event and returns the thread's exit code.
    using Body = std::function<uint32_t(const Event& stopEvent)>;

    WorkerThread() = default;
    // A thread still running is left to run on its own (like closing a thread handle); a created
    // thread never resumed is stopped and joined (it exits at once without running its body).
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;

    // Starts the thread suspended. `stopEvent` is the event the body watches (a fresh manual-reset
    // event when omitted). 0, kErrorInvalidParameter (empty body or already created),
    // kErrorNotEnoughMemory or another code when the system refuses the thread.
    uint32_t Create(Body body, const WorkerThreadOptions& options = {});
    uint32_t Create(Body body, const Event& stopEvent, const WorkerThreadOptions& options = {});

    bool IsCreated() const { return m_State != nullptr; }
    // Opens the start gate. False when not created, already resumed or already stopped.
    bool Resume();
    // Sets the stop event. A thread not yet resumed then exits without running its body.
    void RequestStop();
    Event StopEvent() const;
    // Set once the thread has ended (the body returned, or it was stopped before it started).
    Event EndedEvent() const;

    bool HasEnded() const;
    bool RanBody() const;
    // kStillActive (259) while running, else the body's result.
    uint32_t ExitCode() const;
    // The thread's 32-bit id (0 when not created).
    uint32_t ThreadId() const;
    bool IsCallingThread() const;

    // Waits for the end and reaps the thread: true when it ended within the time-out (also when
    // already joined). Never call it from the thread itself (returns false).
    bool Join(uint32_t timeoutMs = kInfinite);
    // Lets the thread go: it keeps running (or exits) on its own and is never joined. The object
    // keeps answering (HasEnded, ExitCode...), so holders of a shared handle on other threads may
    // go on asking it while one of them abandons the thread.
    void Abandon();
    bool IsAbandoned() const;
    // Cancels the start gate of a thread not yet resumed: it exits without running its body. The
    // stop event is left alone (it may be shared with other threads).
    void CancelStart();

    // Interrupts a blocking system call of the body (read, write, accept, poll, sleep...): the
    // call fails with EINTR. 0 when the signal was sent, kErrorNotFound when the body is not
    // running. A body that gets EINTR should test its stop event.
    uint32_t InterruptBlockingCall();

    struct State;  // shared with the thread; defined in worker_thread.cpp

private:
    std::shared_ptr<State> m_State;
};

// Threads of this process whose stack and system resources are still held: created and neither
// joined, abandoned nor released at their end. An ended thread counts until one of those happens.
size_t WorkerThreadsHeld();

}  // namespace platform
