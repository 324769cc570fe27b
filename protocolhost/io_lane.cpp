#include "protocolhost/io_lane.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "protocolhost/error_text.h"
#include "protocolhost/host_frame.h"
#include "protocolhost/request_handler.h"

struct IoLane::State {
    std::shared_ptr<ShutdownSignal> shutdown;
    std::shared_ptr<const ErrorPipe> errors;
    std::mutex mutex;
    std::condition_variable freeOrShutdown;
    bool taken = false;  // guarded by `mutex`
};

IoLane::IoLane(std::shared_ptr<ShutdownSignal> shutdown, std::shared_ptr<const ErrorPipe> errors)
    : m_State(std::make_shared<State>()) {
    m_State->shutdown = std::move(shutdown);
    m_State->errors = std::move(errors);
    m_State->shutdown->AddWakeUp([weak = std::weak_ptr<State>(m_State)] {
        auto state = weak.lock();
        if (!state)
            return;
        {
            // Whoever tests the flag under this lock has either seen it or is now waiting.
            std::lock_guard lock(state->mutex);
        }
        state->freeOrShutdown.notify_all();
    });
}

namespace {

int CallGuarded(const ErrorPipe& errors, PFN_ProtocolRead entry, ProtocolHandle handle, ProtocolMessage* message) {
    try {
        return entry(handle, message);
    } catch (const std::exception& error) {
        errors.WriteErrorText("Exception with IO operation: %.255s", error.what());
    } catch (...) {
        errors.WriteErrorText("Exception with IO operation: Generic Exception");
    }
    return static_cast<int>(kStatusException);
}

}  // namespace

HostReply IoLane::Run(PFN_ProtocolRead entry, ProtocolHandle handle, const ProtocolMessage& message) {
    State& state = *m_State;
    const ShutdownSignal& shutdown = *state.shutdown;
    {
        std::unique_lock lock(state.mutex);
        // Waiting for the lane and taking it is one step under the lock, so two requests can
        // never both take it.
        state.freeOrShutdown.wait(lock, [&] { return shutdown.IsSet() || !state.taken; });
        if (shutdown.IsSet())
            return HostReply{kStatusAborted, {}};
        if (entry == nullptr)
            return HostReply{kStatusInvalidParameter, {}};
        state.taken = true;
    }
    ProtocolMessage working = message;
    int result = CallGuarded(*state.errors, entry, handle, &working);
    {
        std::lock_guard lock(state.mutex);
        state.taken = false;
    }
    state.freeOrShutdown.notify_one();
    if (shutdown.IsSet())
        return HostReply{kStatusAborted, {}};  // the host is ending: the call's answer comes too late
    HostReply reply{static_cast<uint32_t>(result), {}};
    if (result == 0)
        reply.payload.assign(reinterpret_cast<const char*>(&working), sizeof working);
    return reply;
}
