/*
 * Each event is a function-local static, made unsignalled on first use by whichever thread comes
 * first; a registered reset callback clears both.
 */
#include "celltree/cell_task_events.h"

#include "foundation/process_state.h"

const platform::Event& GetStopRequestEvent() {
    static const platform::Event event{platform::EventReset::Manual, false};
    return event;
}

const platform::Event& GetAbortEvent() {
    static const platform::Event event{platform::EventReset::Manual, false};
    return event;
}

namespace {

const ProcessStateReset g_ResetTaskEvents("application task events", [] {
    GetStopRequestEvent().Reset();
    GetAbortEvent().Reset();
});

}  // namespace
