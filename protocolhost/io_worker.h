#pragma once
// The read and write workers: each runs one plug-in call at a time (ProtocolRead or
// ProtocolWrite) on a thread of its own, so a read and a write can run at once while other
// requests reach the plug-in from their connection threads.

#include "protocolhost/error_text.h"
#include "protocolhost/host_state.h"
#include "vexa/plugin.h"

#include <memory>

struct HostReply;

class IoWorker {
public:
    IoWorker(std::shared_ptr<ShutdownSignal> shutdown, std::shared_ptr<const ErrorPipe> errors);

    // Starts the thread; on failure sets the shutdown signal (the host will end) and returns false.
    bool Start();

    // Hands one message to the worker and waits for the call to finish. A request that finds
    // the worker busy waits until it is idle; the shutdown signal ends either wait with 995.
    // Status 87 when there is no entry point to call. With status 0 the reply payload is the
    // message as the plug-in left it.
    HostReply Run(PFN_ProtocolRead entry, ProtocolHandle handle, const ProtocolMessage& message);

    struct State; // shared with the thread, so an abandoned call never touches freed memory

private:
    std::shared_ptr<State> m_state;
};
