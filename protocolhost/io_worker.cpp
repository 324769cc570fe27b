#include "protocolhost/io_worker.h"

#include "protocolhost/host_frame.h"
#include "protocolhost/request_handler.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

// Each worker has a lock and wake-ups of its own: a hand-over wakes only the two threads it
// concerns, never the other worker or requests waiting elsewhere.
struct IoWorker::State {
    std::shared_ptr<ShutdownSignal> shutdown;
    std::shared_ptr<const ErrorPipe> errors;
    std::mutex mutex;
    std::condition_variable goOrShutdown; // the worker thread waits here
    std::condition_variable idleOrDone;   // requests wait here
    // Guarded by `mutex`.
    bool taken = false;    // a request owns the worker
    bool go = false;       // a call is waiting to run
    bool finished = false; // the call has returned
    PFN_ProtocolRead entry = nullptr;
    ProtocolHandle handle = nullptr;
    int result = 0;
    ProtocolMessage message{};
};

IoWorker::IoWorker(std::shared_ptr<ShutdownSignal> shutdown, std::shared_ptr<const ErrorPipe> errors)
    : m_state(std::make_shared<State>())
{
    m_state->shutdown = std::move(shutdown);
    m_state->errors = std::move(errors);
    m_state->shutdown->AddWakeUp([weak = std::weak_ptr<State>(m_state)] {
        auto state = weak.lock();
        if (!state)
            return;
        {
            // Whoever tests the flag under this lock has either seen it or is now waiting.
            std::lock_guard lock(state->mutex);
        }
        state->goOrShutdown.notify_all();
        state->idleOrDone.notify_all();
    });
}

namespace {

int CallGuarded(IoWorker::State& state, PFN_ProtocolRead entry, ProtocolHandle handle, ProtocolMessage* message)
{
    try {
        return entry(handle, message);
    } catch (const std::exception& error) {
        state.errors->WriteErrorText("Exception with IO operation: %.255s", error.what());
    } catch (...) {
        state.errors->WriteErrorText("Exception with IO operation: Generic Exception");
    }
    return static_cast<int>(kStatusException);
}

void WorkerLoop(std::shared_ptr<IoWorker::State> state)
{
    const ShutdownSignal& shutdown = *state->shutdown;
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->goOrShutdown.wait(lock, [&] { return shutdown.IsSet() || state->go; });
        if (shutdown.IsSet())
            return;
        state->go = false;
        PFN_ProtocolRead entry = state->entry;
        ProtocolHandle handle = state->handle;
        lock.unlock();
        // The message belongs to the worker while the call runs: the requester waits.
        int result = CallGuarded(*state, entry, handle, &state->message);
        lock.lock();
        state->result = result;
        state->finished = true;
        // Notified after the lock is given up, so the requester does not wake into a held lock.
        lock.unlock();
        state->idleOrDone.notify_all();
        lock.lock();
    }
}

} // namespace

bool IoWorker::Start()
{
    try {
        std::thread(WorkerLoop, m_state).detach();
        return true;
    } catch (...) {
        m_state->shutdown->Set();
        return false;
    }
}

HostReply IoWorker::Run(PFN_ProtocolRead entry, ProtocolHandle handle, const ProtocolMessage& message)
{
    State& state = *m_state;
    const ShutdownSignal& shutdown = *state.shutdown;
    std::unique_lock lock(state.mutex);
    // Waiting for the worker and taking it is one step under the lock, so two requests can never
    // both take it.
    state.idleOrDone.wait(lock, [&] { return shutdown.IsSet() || !state.taken; });
    if (shutdown.IsSet())
        return HostReply{kStatusAborted, {}};
    if (entry == nullptr)
        return HostReply{kStatusInvalidParameter, {}};
    state.taken = true;
    state.finished = false;
    state.entry = entry;
    state.handle = handle;
    state.message = message;
    state.go = true;
    lock.unlock();
    state.goOrShutdown.notify_one();
    lock.lock();
    state.idleOrDone.wait(lock, [&] { return shutdown.IsSet() || state.finished; });
    if (!state.finished)
        return HostReply{kStatusAborted, {}}; // the host is ending; the worker stays taken
    HostReply reply;
    reply.status = static_cast<uint32_t>(state.result);
    if (state.result == 0)
        reply.payload.assign(reinterpret_cast<const char*>(&state.message), sizeof state.message);
    state.taken = false;
    state.finished = false;
    lock.unlock();
    state.idleOrDone.notify_all(); // requests waiting for the worker
    return reply;
}
