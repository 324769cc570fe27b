/*
 * Switches and watches the busy and idle events of a command's read side, send side and run.
 * SetActivity picks a pair through Pair and flips it; the waits block on the same events, for one
 * side or for all three, and report reached, stopped or timed out. No lock is held, so a state can
 * change again right after a wait returns.
 */
#include "engine/files/command_activity.h"

#include <algorithm>

void ActivityPair::Set(bool active) const {
    if (active) {
        // Idle goes first because IsBusy reads only idle: a thread woken by busy then already
        // finds IsBusy true. In the other branch, a thread woken by idle likewise finds it false.
        idle.Reset();
        busy.Set();
    } else {
        idle.Set();
        busy.Reset();
    }
}

const ActivityPair& CommandActivity::Pair(CommandActivityKind kind) const {
    switch (kind) {
    case CommandActivityKind::ReadSide: return m_Read;
    case CommandActivityKind::SendSide: return m_Send;
    // Run leaves the switch for the final return, which also serves a value outside the
    // enumeration.
    case CommandActivityKind::Run: break;
    }
    return m_Run;
}

// The three events are read one after another, so the answer is not a snapshot of a single moment.
bool CommandActivity::IsAnyBusy() const { return !(m_Send.idle.IsSet() && m_Read.idle.IsSet() && m_Run.idle.IsSet()); }

uint32_t CommandActivity::WaitForIdle(uint32_t timeoutMs, const platform::Event* stop) const {
    const auto deadline = platform::Deadline::AfterMs(timeoutMs);
    if (stop == nullptr)
        return platform::WaitAll({&m_Read.idle, &m_Send.idle, &m_Run.idle}, deadline) == platform::kWaitObject0
                   ? kReached
                   : kTimedOut;
    // A wait-all cannot also end on a stop event: wait in short slices and look at the stop event
    // between them.
    constexpr uint32_t kSliceMs = 50;
    // With a time-out of 120 ms the slices are 50, 50 and 20 ms. A time-out of 0 still looks once
    // at the idle events. A stop that is already set wins over idle, and one set during a slice
    // may be noticed up to 50 ms late.
    for (;;) {
        if (stop->IsSet())
            return kStopped;
        const uint32_t slice = std::min(kSliceMs, deadline.RemainingMs());
        if (platform::WaitAll({&m_Read.idle, &m_Send.idle, &m_Run.idle}, slice) == platform::kWaitObject0)
            return kReached;
        // Looks at stop once more, so that a stop set during the last slice is not reported as a
        // time-out.
        if (deadline.Expired())
            return stop->IsSet() ? kStopped : kTimedOut;
    }
}

namespace {

uint32_t WaitForEvent(const platform::Event& event, uint32_t timeoutMs, const platform::Event* stop) {
    if (stop == nullptr)
        return event.Wait(timeoutMs) == platform::kWaitObject0 ? CommandActivity::kReached : CommandActivity::kTimedOut;
    // The result is the position in the list: 0 for the event, 1 for stop. Anything else, a failed
    // wait included, counts as timed out.
    switch (platform::WaitAny({&event, stop}, timeoutMs)) {
    case 0: return CommandActivity::kReached;
    case 1: return CommandActivity::kStopped;
    default: return CommandActivity::kTimedOut;
    }
}

}  // namespace

uint32_t CommandActivity::WaitUntilIdle(CommandActivityKind kind, uint32_t timeoutMs,
                                        const platform::Event* stop) const {
    return WaitForEvent(Pair(kind).idle, timeoutMs, stop);
}

uint32_t CommandActivity::WaitUntilBusy(CommandActivityKind kind, uint32_t timeoutMs,
                                        const platform::Event* stop) const {
    return WaitForEvent(Pair(kind).busy, timeoutMs, stop);
}
