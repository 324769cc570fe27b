#include "protocolhost/io_worker.h"

#include "protocolhost/host_frame.h"
#include "protocolhost/request_handler.h"

#include <cstring>
#include <exception>
#include <string>
#include <thread>

struct IoWorker::State {
    std::shared_ptr<ShutdownSignal> shutdown;
    std::shared_ptr<const ErrorPipe> errors;
    // Guarded by shutdown->Mutex().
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
    ShutdownSignal& shutdown = *state->shutdown;
    std::unique_lock lock(shutdown.Mutex());
    for (;;) {
        shutdown.Changed().wait(lock, [&] { return shutdown.IsSetLocked() || state->go; });
        if (shutdown.IsSetLocked())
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
        shutdown.Changed().notify_all();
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
    ShutdownSignal& shutdown = *state.shutdown;
    std::unique_lock lock(shutdown.Mutex());
    // Waiting for the worker and taking it is one step under the lock, so two requests can never
    // both take it.
    shutdown.Changed().wait(lock, [&] { return shutdown.IsSetLocked() || !state.taken; });
    if (shutdown.IsSetLocked())
        return HostReply{kStatusAborted, {}};
    if (entry == nullptr)
        return HostReply{kStatusInvalidParameter, {}};
    state.taken = true;
    state.finished = false;
    state.entry = entry;
    state.handle = handle;
    state.message = message;
    state.go = true;
    shutdown.Changed().notify_all();
    shutdown.Changed().wait(lock, [&] { return shutdown.IsSetLocked() || state.finished; });
    if (!state.finished)
        return HostReply{kStatusAborted, {}}; // the host is ending; the worker stays taken
    HostReply reply;
    reply.status = static_cast<uint32_t>(state.result);
    if (state.result == 0)
        reply.payload.assign(reinterpret_cast<const char*>(&state.message), sizeof state.message);
    state.taken = false;
    state.finished = false;
    shutdown.Changed().notify_all();
    return reply;
}
