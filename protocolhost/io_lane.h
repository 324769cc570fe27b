#pragma once
// The read lane and the write lane: each lets one plug-in call at a time (ProtocolRead or
// ProtocolWrite) through, so reads are serialised, writes are serialised, and a read and a write
// can run at once while other requests reach the plug-in from their connection threads.
//
// The call runs on the requesting connection thread itself: handing the message to a worker
// thread and back cost two thread wake-ups per request. What the plug-in sees is what a worker
// per direction gives it: never two reads (or two writes) at once, and no read or write that
// starts after the shutdown signal. A request waiting for its lane, or whose call returns after
// the signal, gets 995; the host answers a call still inside the plug-in with 995 itself.

#include <memory>

#include "protocolhost/host_state.h"
#include "vexa/plugin.h"

struct HostReply;
class ErrorPipe;

class IoLane {
public:
    IoLane(std::shared_ptr<ShutdownSignal> shutdown, std::shared_ptr<const ErrorPipe> errors);

    // Waits until the lane is free (or the shutdown signal: 995), then calls `entry` with a copy
    // of `message`. Status 87 when there is no entry point to call. With status 0 the reply
    // payload is the message as the plug-in left it. Exceptions of the plug-in give 574 and an
    // error text.
    HostReply Run(PFN_ProtocolRead entry, ProtocolHandle handle, const ProtocolMessage& message);

    struct State;  // shared with the shutdown wake-up, which may outlive this object

private:
    std::shared_ptr<State> m_State;
};
