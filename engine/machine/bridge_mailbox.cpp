/*
 * Passes messages between two pumps through single-message slots, each guarded by a pair of
 * opposite events.
 */
#include "engine/machine/bridge_mailbox.h"

#include <cstring>

CBridgeMailbox::CBridgeMailbox() = default;

void CBridgeMailbox::ResetSlots() {
    for (BridgeSlot& slot : m_Slots) {
        slot.posted.Reset();
        slot.free.Set();
    }
}

int CBridgeMailbox::PutBridgeMessage(const ProtocolMessage& msg, int slot, const platform::Event& commandStop) {
    if (slot < 0 || slot >= kSlotCount)
        return kBadSlot;
    BridgeSlot& s = m_Slots[static_cast<size_t>(slot)];
    // The index follows the list: 0 is the slot, 1 the pumps' stop, anything else counts as the
    // command's stop.
    const uint32_t which = platform::WaitAny({&s.free, &m_PumpsStop, &commandStop});
    if (which == 1)
        return kPumpsStopped;
    if (which != 0)
        return kCommandStopped;
    std::memcpy(&s.message, &msg, sizeof(ProtocolMessage));
    // Cleared before posting: otherwise a fast reader could set free first and this reset would
    // erase it, leaving both sides waiting.
    s.free.Reset();
    s.posted.Set();
    return kSlotDone;
}

int CBridgeMailbox::TakeBridgeMessage(ProtocolMessage& out, int slot, const platform::Event& commandStop) {
    if (slot < 0 || slot >= kSlotCount)
        return kBadSlot;
    BridgeSlot& s = m_Slots[static_cast<size_t>(slot)];
    const uint32_t which = platform::WaitAny({&s.posted, &m_PumpsStop, &commandStop});
    if (which == 1)
        return kPumpsStopped;
    if (which != 0)
        return kCommandStopped;
    std::memcpy(&out, &s.message, sizeof(ProtocolMessage));
    // Cleared before free is set, for the mirrored reason.
    s.posted.Reset();
    s.free.Set();
    return kSlotDone;
}
