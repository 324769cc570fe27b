#pragma once
// CBridgeMailbox: the four one-message slots through which a machine's BridgeIn and BridgeOut
// commands exchange protocol messages: 0 read requests, 1 write requests, 2 control messages
// (to BridgeOut), 3 replies (to BridgeIn). Each slot has a posted event (clear: empty) and a free
// event (set: may be written); one writer side and one reader side per slot, except slot 3,
// whose writers post under the slot lock.

#include <array>
#include <mutex>

#include "platform/event.h"
#include "vexa/plugin.h"

class CBridgeMailbox {
public:
    static constexpr int kSlotCount = 4;
    static constexpr int kSlotReadRequests = 0;
    static constexpr int kSlotWriteRequests = 1;
    static constexpr int kSlotControl = 2;
    static constexpr int kSlotReplies = 3;

    // Answers of PutBridgeMessage / TakeBridgeMessage.
    static constexpr int kSlotDone = 1;
    static constexpr int kPumpsStopped = 2;
    static constexpr int kCommandStopped = 3;
    static constexpr int kBadSlot = 0;

    CBridgeMailbox();

    // Empties every slot (posted clear, free set); a message still posted is lost.
    void ResetSlots();
    // Waits for the slot to be free, the pumps' stop or the command's stop; copies the message in.
    int PutBridgeMessage(const ProtocolMessage& msg, int slot, const platform::Event& commandStop);
    // The mirror: waits for a posted message and copies it out.
    int TakeBridgeMessage(ProtocolMessage& out, int slot, const platform::Event& commandStop);

    std::recursive_mutex& SlotLock() { return m_SlotLock; }

    platform::Event m_RestartRequest;  // BridgeIn asked BridgeOut to restart its protocol
    platform::Event m_Restarted;       // BridgeOut has restarted (or tried to)
    platform::Event m_BridgeOutUp;     // BridgeOut's pumps are running
    platform::Event m_PumpsStop;       // the pumps must stop; wakes every slot wait
    platform::Event m_BridgeInUp;      // BridgeIn's reply pump is running

private:
    struct BridgeSlot {
        ProtocolMessage message{};
        platform::Event posted{platform::EventReset::Manual, false};
        platform::Event free{platform::EventReset::Manual, true};
    };
    std::array<BridgeSlot, kSlotCount> m_Slots;
    std::recursive_mutex m_SlotLock;
};
