#pragma once
// CCommandTaskQueue: the request queue of one dynamic folder. Listing a remote folder or
// fetching one of its files goes through a protocol chain and can take long or hang, so the
// views never run these requests themselves: they queue them here, and one worker thread per
// folder carries them out in order. While a task runs, a watchdog thread watches it: when a task
// of a connected remote folder gives no sign of life for the watchdog's time (5000 ms), the
// watchdog shows the "Remote Folder not responding" box (not_responding_box.h), whose Cancel
// aborts the request, stops the worker and closes the folder's protocol.
//
// Tasks. A task is a function called with a CCommandTaskCall. The worker calls it with
// fromWatchdog false and the worker's stop event, which a long task watches. After the user
// cancelled a silent request in the box, the watchdog calls the task's cancel function (once)
// and then the task function once more with fromWatchdog true, meaning "give up now"; that call
// runs on the watchdog thread while the worker may still be inside the same task, so a task
// function must tolerate it. Exceptions of task and cancel functions are caught.
//
// Stopping. Nothing is killed: a stop sets the worker's stop event, asks the owner to cancel and
// abort its private command (which is what blocks), waits for the worker a bounded time and
// then lets a worker that still does not end go on its own. Everything the worker, the watchdog
// and the owner share is reference counted, so a worker that comes back later touches no freed
// memory; it finds its stop event set and ends. The next start uses fresh state. Only the
// owner's (or the user-interface) thread stops, joins and starts; the watchdog only signals.
//
// Threads: QueueTask, EnsureWorker, Stop, Cancel, StopWorker and the destructor are called on
// the user-interface thread (or one thread at a time).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event.h"

// What the queue asks of the folder whose requests it runs. The folder's shared listing state
// implements it, so the queue's threads may keep it beyond the folder's life.
class ICommandTaskOwner {
public:
    virtual ~ICommandTaskOwner() = default;
    // Connected and holding a private command: only such a folder's requests can hang.
    virtual bool IsRemoteConnected() const = 0;
    // The folder's name, shown in the box.
    virtual std::string GetOwnerName() const = 0;
    // Cancels the private command (no event) and aborts its run; any thread.
    virtual void CancelPrivateCommand() = 0;
    // Closes the private command's protocol (a stopped queue leaves no connection open).
    virtual void ClosePrivateCommand() = 0;
    virtual void SetDisconnected() = 0;
};

struct CCommandTaskCall {
    // True when the watchdog calls after a cancel from the box: the task should give up.
    bool fromWatchdog = false;
    // The worker's stop event: set when the queue stops or the request is cancelled.
    platform::Event stop;
};

using CommandTaskFunction = std::function<void(const CCommandTaskCall&)>;
using CommandTaskCancelFunction = std::function<void()>;

struct CCommandTask {
    CommandTaskFunction task;
    CommandTaskCancelFunction cancel;  // may be empty
};

class CCommandTaskQueue {
public:
    static constexpr uint32_t kWatchdogTimeoutMs = 5000;
    static constexpr uint32_t kWorkerStackSize = 0x20000;
    static constexpr uint32_t kWatchdogStackSize = 0x10000;
    static constexpr uint32_t kCloseBoxWaitMs = 5000;
    static constexpr uint32_t kStopWaitMs = 1000;

    CCommandTaskQueue();
    // Stops the watchdog and then the queue (Stop with 1000 ms).
    ~CCommandTaskQueue();
    CCommandTaskQueue(const CCommandTaskQueue&) = delete;
    CCommandTaskQueue& operator=(const CCommandTaskQueue&) = delete;

    // Starts the worker when none runs (EnsureWorker) and appends the task. False when no worker
    // could be started (the task is not queued) or the task is empty.
    bool QueueTask(std::shared_ptr<ICommandTaskOwner> owner, CommandTaskFunction task,
                   CommandTaskCancelFunction cancel = {});
    // Starts the worker for owner unless one runs; true when a worker runs.
    bool EnsureWorker(std::shared_ptr<ICommandTaskOwner> owner);
    // Cancel(|ms|); then the owner's private command is closed and the owner disconnected;
    // every queued task is dropped without being called.
    void Stop(int ms);
    // Sets the stop events, closes the box, cancels and aborts the owner's private command, then
    // StopWorker(ms).
    void Cancel(int ms);
    // Asks the worker to stop and waits up to 1000 ms, then up to ms more; a worker that still
    // runs is let go. True when there was a worker.
    bool StopWorker(int ms);

    bool IsWorkerRunning() const;
    std::size_t GetQueuedTaskCount() const;
    // The stop event of the current worker (tasks get it in their call too).
    platform::Event GetStopEvent() const;
    // Set while the worker handles a wake-up.
    platform::Event GetBusyEvent() const;
    // The watchdog's time before it shows the box (tests shorten it).
    void SetWatchdogTimeout(uint32_t ms);

    struct State;  // shared with the worker and watchdog threads

private:
    void ReplaceAbandonedState();

    mutable std::mutex m_Lock;  // the state pointer and the start of the worker
    std::shared_ptr<State> m_State;
};
