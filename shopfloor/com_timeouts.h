#pragma once
// The serial port's five line time-outs and the two waits for stopping its threads (ms).

#include <cstdint>

#include "platform/archive.h"

class CComTimeouts {
public:
    uint32_t ReceiveInterval = 0;
    uint32_t ReceiveMultiplier = 0;
    uint32_t ReceiveConstant = 2000;
    uint32_t SendMultiplier = 100;
    uint32_t SendConstant = 2000;
    uint32_t ReceiveStopWait = 60000;
    uint32_t SendStopWait = 60000;

    void Copy(const CComTimeouts& other) { *this = other; }
    // Record: u32 version 0, then the seven values.
    void Serialize(platform::Archive& ar);

    bool operator==(const CComTimeouts&) const = default;
};

// The five values the time-out dialog edits, in its member order, and the way the shop-floor
// document moves them between the dialog and the port (the two stop waits stay as they are).
struct ComTimeoutDialogValues {
    uint32_t ReceiveConstant = 0;
    uint32_t ReceiveInterval = 0;
    uint32_t ReceiveMultiplier = 0;
    uint32_t SendConstant = 0;
    uint32_t SendMultiplier = 0;
};
ComTimeoutDialogValues ToDialogValues(const CComTimeouts& timeouts);
void FromDialogValues(const ComTimeoutDialogValues& values, CComTimeouts& timeouts);
