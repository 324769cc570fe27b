/*
 * Runs queued tasks one after another on a worker thread made on demand, and tries to give each a
 * watchdog thread that shows a box when a task of a remotely connected owner takes too long.
 * QueueTask ensures the worker, appends and signals; WorkerBody takes the front task and runs it
 * between StartWatchdog and StopWatchdog. Both threads share State through a shared_ptr, so an
 * abandoned one keeps what it uses. m_Lock guards which State is current and its worker's start
 * and stop, listLock its list and pointers; m_Lock is taken first.
 */
#include "celltree/command_task_queue.h"

#include <atomic>
#include <deque>
#include <utility>

#include "celltree/not_responding_box.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "platform/worker_thread.h"
#include "resources/window_strings.h"

namespace {

// One watchdog thread's events: fresh for every task, so a watchdog that was let go never sees
// the events of a later one.
struct WatchdogRun {
    platform::Event started;
    platform::Event stopped{platform::EventReset::Manual, false};
    platform::Event stop;
    platform::Event boxClosed;
    platform::Event boxEnded{platform::EventReset::Manual, true};
    std::mutex lock;  // the showing flag
    bool showing = false;
    platform::WorkerThread thread;
};

// what needs one %s for the exception text. Swallowing the exception lets the steps after a failed
// task run, such as setting taskDone.
void CallSafely(const char* what, const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        WriteTraceText(what, e.what());
    } catch (...) {
        WriteTraceText(what, "unknown exception");
    }
}

}  // namespace

struct CCommandTaskQueue::State {
    platform::Event started;
    platform::Event stopped{platform::EventReset::Manual, true};
    platform::Event stop;
    platform::Event work;
    platform::Event busy;
    platform::Event taskDone;
    // Set when the user pressed Cancel in a box; kept until the watchdog has told the task.
    platform::Event userCancel;

    mutable std::mutex listLock;  // tasks, current, owner, watchdog
    std::deque<CCommandTask> tasks;
    CCommandTask current;
    std::shared_ptr<ICommandTaskOwner> owner;
    std::shared_ptr<WatchdogRun> watchdog;
    std::atomic<uint32_t> timeoutMs{kWatchdogTimeoutMs};

    platform::WorkerThread worker;

    std::shared_ptr<ICommandTaskOwner> Owner() const {
        std::lock_guard guard(listLock);
        return owner;
    }
    CCommandTask Current() const {
        std::lock_guard guard(listLock);
        return current;
    }
};

namespace {

using State = CCommandTaskQueue::State;

// Asks a shown box to close and waits (bounded) until it is gone.
void CloseBox(WatchdogRun& run) {
    {
        std::lock_guard guard(run.lock);
        if (!run.showing)
            return;
        // Set under the lock and only while showing: ShowNotResponding resets this event before it
        // raises the flag, so that reset can't wipe out the request.
        run.boxClosed.Set();
    }
    // The lock is free by now, as the box's thread needs it to set boxEnded.
    if (run.boxEnded.Wait(CCommandTaskQueue::kCloseBoxWaitMs) != platform::kWaitObject0)
        WriteTrace("Remote Folder box did not close in time");
}

// The signalling half of a cancel, safe on any thread (the watchdog's Cancel button): stop
// events, box, private command. Joining the worker is left to the owner's thread.
void SignalCancel(State& state) {
    std::shared_ptr<WatchdogRun> run;
    {
        std::lock_guard guard(state.listLock);
        run = state.watchdog;
    }
    if (run) {
        run->stop.Set();
        if (!run->thread.IsCallingThread())
            CloseBox(*run);
    }
    // stop goes first, so a task whose private command is cancelled below already finds it set.
    state.stop.Set();
    if (auto owner = state.Owner())
        CallSafely("CCommandTaskQueue: cancel of the private command failed: %s",
                   [&] { owner->CancelPrivateCommand(); });
}

// Calls the running task's function a second time, on the watchdog's thread, with true in the call
// where the worker passes false. The worker may still be inside the same function, so a task must
// allow both at once.
void CallCurrentFromWatchdog(State& state) {
    const CCommandTask task = state.Current();
    if (!task.task)
        return;
    CCommandTaskCall call{true, state.stop};
    CallSafely("CCommandTaskQueue: task exception: %s", [&] { task.task(call); });
}

void ShowNotResponding(State& state, WatchdogRun& run) {
    const auto owner = state.Owner();
    INotRespondingBox& box = CurrentNotRespondingBox();
    NotRespondingBoxRequest request;
    request.caption = LoadResourceString(window_string::kRemoteFolderSilentCaption);
    request.text =
        FormatResourceString(window_string::kRemoteFolderSilentText, {owner ? owner->GetOwnerName() : std::string()});
    run.boxClosed.Reset();
    int height = 15;
    CallSafely("CCommandTaskQueue: font height: %s", [&] { height = box.GetMessageFontHeight(); });
    const NotRespondingBoxPosition place = OpenNotRespondingBoxPlace(height);
    request.x = place.x;
    request.y = place.y;
    request.boxClosed = run.boxClosed;
    request.userCancel = state.userCancel;
    // taskDone is not among these. A task that ends with the box open closes it through
    // StopWatchdog: by boxClosed if it already shows, otherwise by stop.
    request.endEvents = {run.stop, run.boxClosed, state.userCancel, state.stop};
    {
        std::lock_guard guard(run.lock);
        run.showing = true;
        run.boxEnded.Reset();
    }
    bool shown = false;
    CallSafely("CCommandTaskQueue: box exception: %s", [&] { shown = box.ShowAndWait(request); });
    {
        std::lock_guard guard(run.lock);
        run.showing = false;
        run.boxEnded.Set();
    }
    if (shown && state.userCancel.IsSet()) {
        SignalCancel(state);
        CommandTaskCancelFunction cancel;
        {
            std::lock_guard guard(state.listLock);
            // Taken out under the lock and called outside it, so the cancel function runs at most
            // once for a task.
            cancel = std::exchange(state.current.cancel, {});
        }
        if (cancel)
            CallSafely("CCommandTaskQueue: cancel function exception: %s", cancel);
    }
    CloseNotRespondingBoxPlace();
}

uint32_t WatchdogBody(const std::shared_ptr<State>& state, const std::shared_ptr<WatchdogRun>& run) {
    run->started.Set();
    if (const auto owner = state->Owner()) {
        // A Cancel that an earlier watchdog did not pass on may still be set, since EnsureWorker
        // leaves this event alone; the current task is told first.
        if (state->userCancel.IsSet()) {
            CallCurrentFromWatchdog(*state);
            state->userCancel.Reset();
        }
        bool remote = false;
        CallSafely("CCommandTaskQueue: owner exception: %s", [&] { remote = owner->IsRemoteConnected(); });
        if (remote) {
            // There is no loop, so a task gets the box at most once. An owner that isn't connected
            // remotely isn't watched.
            const uint32_t result = platform::WaitAny(
                {&run->boxClosed, &state->userCancel, &run->stop, &state->taskDone}, state->timeoutMs.load());
            if (result == platform::kWaitTimeout)
                ShowNotResponding(*state, *run);
            if (state->userCancel.IsSet()) {
                CallCurrentFromWatchdog(*state);
                state->userCancel.Reset();
            }
        }
    }
    run->stopped.Set();
    return 0;
}

void StartWatchdog(const std::shared_ptr<State>& state) {
    auto run = std::make_shared<WatchdogRun>();
    platform::WorkerThreadOptions options;
    options.stackSize = CCommandTaskQueue::kWatchdogStackSize;
    options.name = "folder-watchdog";
    const uint32_t created = run->thread.Create(
        [state, run](const platform::Event&) { return WatchdogBody(state, run); }, run->stop, options);
    if (created != 0) {
        run->stopped.Set();
        return;
    }
    {
        std::lock_guard guard(state->listLock);
        state->watchdog = run;
    }
    run->thread.Resume();
    const platform::Event ended = run->thread.EndedEvent();
    // Waiting for the end as well keeps this from hanging if the thread ends without setting
    // started.
    platform::WaitAny({&run->started, &ended});
}

void StopWatchdog(State& state) {
    std::shared_ptr<WatchdogRun> run;
    {
        std::lock_guard guard(state.listLock);
        run = std::move(state.watchdog);
    }
    if (!run)
        return;
    CloseBox(*run);
    // Also ends a box that opened just after CloseBox found none showing.
    run->stop.Set();
    // The waits add up: kStopWaitMs first, then the socket close time-out. An abandoned watchdog
    // goes on with its own run and State.
    if (!run->thread.Join(CCommandTaskQueue::kStopWaitMs) && !run->thread.Join(GetSocketCloseTimeout())) {
        WriteTrace("CCommandTaskQueue: watchdog did not stop, left to end on its own");
        run->thread.Abandon();
    }
}

uint32_t WorkerBody(const std::shared_ptr<State>& state) {
    state->started.Set();
    for (;;) {
        // Index 1 is work; any other result leaves the loop. Tasks not yet started stay in the
        // list and, unless Stop clears them, run first once the next QueueTask wakes a new worker.
        if (platform::WaitAny({&state->stop, &state->work}) != 1)
            break;
        state->busy.Set();
        CCommandTask task;
        {
            std::lock_guard guard(state->listLock);
            state->current = {};
            if (!state->tasks.empty()) {
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
                state->current = task;
            }
            // Cleared under the lock that QueueTask pushes and signals under, so a task added at
            // this moment can't be left without a signal.
            if (state->tasks.empty())
                state->work.Reset();
        }
        if (task.task) {
            // Must come before the watchdog starts, which would otherwise see the end of the
            // previous task and stop watching at once.
            state->taskDone.Reset();
            StartWatchdog(state);
            CCommandTaskCall call{false, state->stop};
            CallSafely("CCommandTaskQueue: task exception: %s", [&] { task.task(call); });
            state->taskDone.Set();
            StopWatchdog(*state);
            std::lock_guard guard(state->listLock);
            // Emptied after the watchdog is stopped, which may still need the function to pass on
            // a Cancel.
            state->current = {};
        }
        state->busy.Reset();
    }
    state->stopped.Set();
    return 0;
}

}  // namespace

CCommandTaskQueue::CCommandTaskQueue() : m_State(std::make_shared<State>()) {}

CCommandTaskQueue::~CCommandTaskQueue() {
    std::shared_ptr<State> state;
    {
        std::lock_guard guard(m_Lock);
        state = m_State;
    }
    StopWatchdog(*state);
    Stop(static_cast<int>(kStopWaitMs));
}

bool CCommandTaskQueue::EnsureWorker(std::shared_ptr<ICommandTaskOwner> owner) {
    std::unique_lock guard(m_Lock);
    State& state = *m_State;
    if (state.worker.IsCreated()) {
        if (!state.worker.HasEnded() && !state.stop.IsSet()) {
            std::lock_guard list(state.listLock);
            // The queue has one owner, not one per task: tasks already waiting run under the new
            // one too.
            state.owner = std::move(owner);
            return true;
        }
        // Ended, or stopping after a cancel from the box: finish that worker first.
        guard.unlock();
        // StopWorker takes m_Lock itself and may put a new State in place, so m_State is read
        // again below and the reference above is not used any more.
        StopWorker(static_cast<int>(kStopWaitMs));
        guard.lock();
    }
    std::shared_ptr<State> shared = m_State;
    shared->stopped.Set();
    for (const platform::Event* event : {&shared->started, &shared->stop, &shared->work, &shared->busy})
        event->Reset();
    platform::WorkerThreadOptions options;
    options.stackSize = kWorkerStackSize;
    options.name = "folder-tasks";
    if (shared->worker.Create([shared](const platform::Event&) { return WorkerBody(shared); }, shared->stop, options) !=
        0)
        return false;
    shared->stopped.Reset();
    {
        std::lock_guard list(shared->listLock);
        shared->owner = std::move(owner);
    }
    shared->worker.Resume();
    const platform::Event ended = shared->worker.EndedEvent();
    platform::WaitAny({&shared->started, &ended});
    return true;
}

bool CCommandTaskQueue::QueueTask(std::shared_ptr<ICommandTaskOwner> owner, CommandTaskFunction task,
                                  CommandTaskCancelFunction cancel) {
    if (!task)
        return false;
    try {
        if (!EnsureWorker(std::move(owner)))
            return false;
        std::lock_guard guard(m_Lock);
        std::lock_guard list(m_State->listLock);
        m_State->tasks.push_back({std::move(task), std::move(cancel)});
        m_State->work.Set();
        return true;
    } catch (const std::exception& e) {
        WriteTraceText("CCommandTaskQueue::QueueTask: %s", e.what());
        return false;
    }
}

// The sign of ms is dropped, so -5000 waits like 5000. Unlike Cancel, this also closes the owner's
// private command, marks the owner disconnected and drops the waiting tasks.
void CCommandTaskQueue::Stop(int ms) {
    Cancel(ms < 0 ? -ms : ms);
    std::shared_ptr<State> state;
    {
        std::lock_guard guard(m_Lock);
        // Read again, because Cancel may have replaced the State; the owner and tasks have then
        // moved to the new one.
        state = m_State;
    }
    if (const auto owner = state->Owner()) {
        CallSafely("CCommandTaskQueue: close of the private command failed: %s", [&] {
            owner->ClosePrivateCommand();
            owner->SetDisconnected();
        });
    }
    std::lock_guard list(state->listLock);
    state->tasks.clear();
}

void CCommandTaskQueue::Cancel(int ms) {
    std::shared_ptr<State> state;
    {
        std::lock_guard guard(m_Lock);
        state = m_State;
    }
    SignalCancel(*state);
    StopWorker(ms);
}

bool CCommandTaskQueue::StopWorker(int ms) {
    std::lock_guard guard(m_Lock);
    State& state = *m_State;
    bool hadWorker = false;
    bool abandoned = false;
    if (state.worker.IsCreated()) {
        hadWorker = true;
        state.stop.Set();
        const uint32_t grace = static_cast<uint32_t>(ms < 0 ? -ms : ms);
        // ms comes on top of the fixed wait: with -2000 a stuck worker gets kStopWaitMs and then
        // 2000 ms more before it is abandoned.
        if (!state.worker.Join(kStopWaitMs) && !state.worker.Join(grace)) {
            WriteTrace("CCommandTaskQueue: worker did not stop, left to end on its own");
            state.worker.Abandon();
            abandoned = true;
        } else {
            state.worker = platform::WorkerThread();
        }
    }
    if (abandoned) {
        ReplaceAbandonedState();
        return true;
    }
    // Reached when the worker has ended or there was none. An abandoned worker's events must not
    // be reset, since its stop signal has to last.
    state.stopped.Set();
    for (const platform::Event* event : {&state.started, &state.stop, &state.work, &state.busy})
        event->Reset();
    return hadWorker;
}

// The caller holds m_Lock. current and watchdog stay behind, as they belong to the task the old
// worker is still in.
void CCommandTaskQueue::ReplaceAbandonedState() {
    // The old worker keeps its own state (its stop event stays set); queued tasks and the owner
    // move on to the next worker.
    auto fresh = std::make_shared<State>();
    {
        std::lock_guard list(m_State->listLock);
        fresh->tasks = std::move(m_State->tasks);
        fresh->owner = m_State->owner;
    }
    fresh->timeoutMs.store(m_State->timeoutMs.load());
    m_State = std::move(fresh);
}

bool CCommandTaskQueue::IsWorkerRunning() const {
    std::lock_guard guard(m_Lock);
    return m_State->worker.IsCreated() && !m_State->worker.HasEnded() && !m_State->stop.IsSet();
}

std::size_t CCommandTaskQueue::GetQueuedTaskCount() const {
    std::lock_guard guard(m_Lock);
    std::lock_guard list(m_State->listLock);
    return m_State->tasks.size();
}

platform::Event CCommandTaskQueue::GetStopEvent() const {
    std::lock_guard guard(m_Lock);
    // Belongs to the State in use now; after a worker was abandoned the event has to be fetched
    // again.
    return m_State->stop;
}

platform::Event CCommandTaskQueue::GetBusyEvent() const {
    std::lock_guard guard(m_Lock);
    return m_State->busy;
}

void CCommandTaskQueue::SetWatchdogTimeout(uint32_t ms) {
    std::lock_guard guard(m_Lock);
    // WatchdogBody reads this when its wait begins, so a task already being watched keeps the old
    // limit.
    m_State->timeoutMs.store(ms);
}
