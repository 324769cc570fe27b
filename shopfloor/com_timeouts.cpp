/*
 * Stores and loads the serial time-outs through one pointer list, so both directions keep the same
 * order, and copies five of them to and from the dialog's struct.
 */
#include "shopfloor/com_timeouts.h"

#include "celltree/cell_node_base.h"

namespace {
constexpr uint32_t kTimeoutRecordVersion = 0;
}

void CComTimeouts::Serialize(platform::Archive& ar) {
    // This order is the stored layout: moving an entry would load existing records into the wrong
    // fields.
    uint32_t* values[] = {&ReceiveInterval, &ReceiveMultiplier, &ReceiveConstant, &SendMultiplier,
                          &SendConstant,    &ReceiveStopWait,   &SendStopWait};
    if (ar.IsStoring()) {
        ar.WriteU32(kTimeoutRecordVersion);
        for (uint32_t* value : values)
            ar.WriteU32(*value);
        return;
    }
    const uint32_t version = ar.ReadU32();
    CheckRecordVersion(version, kTimeoutRecordVersion);
    for (uint32_t* value : values)
        *value = ar.ReadU32();
}

ComTimeoutDialogValues ToDialogValues(const CComTimeouts& t) {
    // Filled by position in ComTimeoutDialogValues' order; all five share one type, so a swap
    // would compile unnoticed.
    return {t.ReceiveConstant, t.ReceiveInterval, t.ReceiveMultiplier, t.SendConstant, t.SendMultiplier};
}

void FromDialogValues(const ComTimeoutDialogValues& v, CComTimeouts& t) {
    t.ReceiveConstant = v.ReceiveConstant;
    t.ReceiveInterval = v.ReceiveInterval;
    t.ReceiveMultiplier = v.ReceiveMultiplier;
    t.SendConstant = v.SendConstant;
    t.SendMultiplier = v.SendMultiplier;
}
