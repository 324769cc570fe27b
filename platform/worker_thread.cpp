#include "platform/worker_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/trace_hook.h"

namespace platform {

namespace {

enum class Gate { Closed, Open, Cancelled };

// A real-time signal with a handler that does nothing, installed without SA_RESTART: delivered
// to a thread blocked in a system call, it makes that call fail with EINTR.
int InterruptSignal() { return SIGRTMIN + 3; }

void InstallInterruptHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(InterruptSignal(), &action, nullptr);
    });
}

size_t EffectiveStackSize(size_t requested) {
    if (requested == 0)
        return 0;
    size_t size = std::max(requested, kMinimumWorkerStackSize);
    size = std::max(size, static_cast<size_t>(PTHREAD_STACK_MIN));
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    return (size + pageSize - 1) / pageSize * pageSize;
}

std::atomic<size_t> g_WorkerThreadsHeld{0};

// Linux keeps a nice value per thread: the calling thread's own one is changed, not the process's.
// The steps count from the main thread's value, so a thread started by a lowered one is lowered
// no further; a value already lower stays.
void LowerCallingThreadPriority() {
    constexpr int kLowestPriority = 19;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    const int main = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        return;
    const int lowered = std::max(current, std::min(main + kBelowNormalNiceSteps, kLowestPriority));
    if (lowered != current && setpriority(PRIO_PROCESS, self, lowered) != 0)
        ReportTrace("Worker thread: its priority could not be lowered");
}

}  // namespace

size_t WorkerThreadsHeld() { return g_WorkerThreadsHeld.load(); }

struct WorkerThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    Gate gate = Gate::Closed;
    bool bodyRunning = false;
    bool ranBody = false;
    bool ended = false;
    bool joinable = false;   // owner side: a pthread to join or detach
    bool abandoned = false;  // owner side: left to finish on its own
    bool releaseWhenEnded = false;
    uint32_t exitCode = kStillActive;
    uint32_t threadId = 0;
    pthread_t thread{};
    Body body;
    Event stopEvent;
    Event endedEvent{EventReset::Manual};
    std::string name;
    ThreadPriority priority = ThreadPriority::Normal;

    static void* Run(void* argument);
    void RunOnThread();
};

void* WorkerThread::State::Run(void* argument) {
    auto* handed = static_cast<std::shared_ptr<State>*>(argument);
    std::shared_ptr<State> state = std::move(*handed);
    delete handed;
    state->RunOnThread();
    return nullptr;
}

void WorkerThread::State::RunOnThread() {
    if (!name.empty())
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    if (priority == ThreadPriority::BelowNormal)
        LowerCallingThreadPriority();
    Body ownBody;
    {
        std::unique_lock<std::mutex> lock(mutex);
        threadId = CurrentThreadId();
        changed.notify_all();
        changed.wait(lock, [this] { return gate != Gate::Closed; });
        if (gate == Gate::Open) {
            bodyRunning = true;
            ranBody = true;
            ownBody = std::move(body);
        }
        body = nullptr;
    }
    uint32_t result = kWorkerStoppedBeforeStartExitCode;
    if (ownBody) {
        try {
            result = ownBody(stopEvent);
        } catch (const std::exception& error) {
            result = kWorkerExceptionExitCode;
            ReportTrace("Worker thread " + name + " ended by an exception: " + error.what());
        } catch (...) {
            result = kWorkerExceptionExitCode;
            ReportTrace("Worker thread " + name + " ended by an unknown exception");
        }
        try {
            ownBody = nullptr;  // the body's captures go on this thread
        } catch (...) {
            ReportTrace("Worker thread " + name + ": exception while releasing the body");
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        bodyRunning = false;
        exitCode = result;
        ended = true;
        // Under the lock Join and Abandon read joinable with: neither joins nor detaches it again.
        if (releaseWhenEnded && joinable) {
            joinable = false;
            pthread_detach(pthread_self());
            g_WorkerThreadsHeld.fetch_sub(1);
        }
        changed.notify_all();
    }
    endedEvent.Set();
}

WorkerThread::~WorkerThread() {
    if (!m_State)
        return;
    bool waitForEnd = false;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        if (m_State->gate == Gate::Closed) {
            m_State->gate = Gate::Cancelled;
            m_State->changed.notify_all();
        }
        // A thread whose gate never opened exits at once; one that ran is only waited for when done.
        waitForEnd = !m_State->abandoned && (m_State->ended || m_State->gate == Gate::Cancelled);
    }
    if (waitForEnd && !IsCallingThread()) {
        Join(kInfinite);
    }
    Abandon();
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept : m_State(std::move(other.m_State)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        WorkerThread old(std::move(*this));
        m_State = std::move(other.m_State);
    }
    return *this;
}

uint32_t WorkerThread::Create(Body body, const WorkerThreadOptions& options) {
    return Create(std::move(body), Event(EventReset::Manual), options);
}

uint32_t WorkerThread::Create(Body body, const Event& stopEvent, const WorkerThreadOptions& options) {
    if (m_State || !body)
        return kErrorInvalidParameter;
    InstallInterruptHandler();
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    state->stopEvent = stopEvent;
    state->name = options.name;
    state->releaseWhenEnded = options.releaseWhenEnded;
    state->priority = options.priority;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return kErrorNotEnoughMemory;
    if (const size_t stack = EffectiveStackSize(options.stackSize); stack != 0) {
        if (pthread_attr_setstacksize(&attributes, stack) != 0) {
            pthread_attr_destroy(&attributes);
            return kErrorInvalidParameter;
        }
    }
    auto* handed = new std::shared_ptr<State>(state);
    pthread_t thread{};
    const int error = pthread_create(&thread, &attributes, &State::Run, handed);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete handed;
        return error == EAGAIN ? kErrorNotEnoughMemory : ResultCodeFromErrno(error, ErrnoContext::Other);
    }
    // The thread cannot reach its end before this: its gate opens only once Create has returned.
    std::unique_lock<std::mutex> lock(state->mutex);
    state->thread = thread;
    state->joinable = true;
    g_WorkerThreadsHeld.fetch_add(1);
    state->changed.wait(lock, [&] { return state->threadId != 0; });
    lock.unlock();
    m_State = std::move(state);
    return kErrorSuccess;
}

bool WorkerThread::Resume() {
    if (!m_State)
        return false;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (m_State->gate != Gate::Closed)
        return false;
    m_State->gate = Gate::Open;
    m_State->changed.notify_all();
    return true;
}

void WorkerThread::RequestStop() {
    if (!m_State)
        return;
    m_State->stopEvent.Set();
    CancelStart();
}

Event WorkerThread::StopEvent() const { return m_State ? m_State->stopEvent : Event(EventReset::Manual); }

Event WorkerThread::EndedEvent() const { return m_State ? m_State->endedEvent : Event(EventReset::Manual, true); }

bool WorkerThread::HasEnded() const {
    if (!m_State)
        return true;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->ended;
}

bool WorkerThread::RanBody() const {
    if (!m_State)
        return false;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->ranBody;
}

uint32_t WorkerThread::ExitCode() const {
    if (!m_State)
        return kStillActive;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->ended ? m_State->exitCode : kStillActive;
}

uint32_t WorkerThread::ThreadId() const {
    if (!m_State)
        return 0;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->threadId;
}

bool WorkerThread::IsCallingThread() const { return m_State && ThreadId() == CurrentThreadId(); }

bool WorkerThread::Join(uint32_t timeoutMs) {
    if (!m_State)
        return true;
    if (IsCallingThread())
        return false;
    if (m_State->endedEvent.Wait(timeoutMs) != kWaitObject0)
        return false;
    pthread_t thread{};
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        if (!m_State->joinable)
            return true;
        m_State->joinable = false;
        thread = m_State->thread;
    }
    // The thread has only its return left to do, so this does not block for long.
    pthread_join(thread, nullptr);
    g_WorkerThreadsHeld.fetch_sub(1);
    return true;
}

void WorkerThread::Abandon() {
    if (!m_State)
        return;
    // The state stays: other holders of this object may still ask it whether the thread ended.
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (m_State->joinable) {
        pthread_detach(m_State->thread);
        m_State->joinable = false;
        g_WorkerThreadsHeld.fetch_sub(1);
    }
    m_State->abandoned = true;
}

bool WorkerThread::IsAbandoned() const {
    if (!m_State)
        return false;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->abandoned;
}

void WorkerThread::CancelStart() {
    if (!m_State)
        return;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (m_State->gate == Gate::Closed) {
        m_State->gate = Gate::Cancelled;
        m_State->changed.notify_all();
    }
}

uint32_t WorkerThread::InterruptBlockingCall() {
    if (!m_State)
        return kErrorInvalidHandle;
    std::lock_guard<std::mutex> lock(m_State->mutex);
    // While the body runs (checked under the lock it clears the flag under) the thread exists.
    if (!m_State->bodyRunning)
        return kErrorNotFound;
    const int error = pthread_kill(m_State->thread, InterruptSignal());
    return error == 0 ? kErrorSuccess : ResultCodeFromErrno(error, ErrnoContext::Other);
}

}  // namespace platform
