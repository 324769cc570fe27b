#pragma once
// The activity events of one command: for its read side, its send side and its run, a busy event
// and an idle event (manual reset; idle starts set, busy starts clear). The thread that owns a
// side switches its pair; any thread may look at them without a lock, so what it sees is the
// state of some recent moment, a hint rather than a promise.
#include <cstdint>

#include "platform/event.h"

enum class CommandActivityKind { ReadSide, SendSide, Run };

struct ActivityPair {
    platform::Event busy{platform::EventReset::Manual, false};
    platform::Event idle{platform::EventReset::Manual, true};

    // active: idle reset, busy set; inactive: idle set, busy reset.
    void Set(bool active) const;
    bool IsBusy() const { return !idle.IsSet(); }
};

class CommandActivity {
public:
    void SetActivity(CommandActivityKind kind, bool active) const { Pair(kind).Set(active); }
    const ActivityPair& Pair(CommandActivityKind kind) const;

    // True unless the read side, the send side and the run are all idle (looked at without waiting).
    bool IsAnyBusy() const;

    // Results of the waits below.
    static constexpr uint32_t kReached = 0;  // the awaited state holds
    static constexpr uint32_t kStopped = 1;  // the stop event was set first
    static constexpr uint32_t kTimedOut = platform::kWaitTimeout;

    // Waits until the read side, the send side and the run are idle at one moment, the stop event
    // (optional) is set, or the time-out passes.
    uint32_t WaitForIdle(uint32_t timeoutMs, const platform::Event* stop = nullptr) const;
    // Waits until one side is idle (or busy), the stop event is set, or the time-out passes.
    uint32_t WaitUntilIdle(CommandActivityKind kind, uint32_t timeoutMs, const platform::Event* stop = nullptr) const;
    uint32_t WaitUntilBusy(CommandActivityKind kind, uint32_t timeoutMs, const platform::Event* stop = nullptr) const;

private:
    ActivityPair m_Read;
    ActivityPair m_Send;
    ActivityPair m_Run;
};
