// Bridges: the runs of a machine's BridgeIn and BridgeOut commands, which meet in the machine's
// mailbox. BridgeIn reads requests from its protocol and posts them (read requests to slot 0,
// write requests to slot 1, the end of an exchange as a restart to slot 2); BridgeOut's pumps
// carry slots 0 and 1 out through its own protocol, its run passes slot 2's control messages to
// the protocol's IOCTL entry, and every answer goes back through slot 3 to BridgeIn's reply
// pump, which writes it to BridgeIn's protocol.
//
// Pump threads hold the mailbox and the command's run state themselves and reach the command
// only through a lease per message, so a pump left to finish on its own never touches a
// destroyed node. Thread priorities are not raised (an unprivileged thread cannot on this
// system; the raise only guarded the creation).

#include "engine/machine/machine_bridge.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"
#include "foundation/registry_settings.h"
#include "foundation/text_utils.h"
#include "platform/worker_thread.h"

namespace {

constexpr int kExceptionAnswer = 574;
constexpr int kSendsMarker = -1111;
constexpr uint32_t kPumpStopWaitMs = 1000;
constexpr uint32_t kRestartWaitMs = 100000;
constexpr uint32_t kReadRetryPauseMs = 50;
constexpr int kHasClosedTries = 10;
constexpr size_t kPumpStackSize = 131072;
constexpr size_t kPreviewBytes = 40;

using MailboxPtr = std::shared_ptr<CBridgeMailbox>;
using RunPtr = std::shared_ptr<CCommandRun>;

int CallProtocol(CProtocolInstance* instance, int (CProtocolInstance::*call)(ProtocolMessage*), ProtocolMessage* msg) {
    if (instance == nullptr)
        return 1;
    try {
        return (instance->*call)(msg);
    } catch (...) {
        return kExceptionAnswer;
    }
}

void Log(IRunCommand& command, const std::string& text) { command.CommandNode().LogMessage(text, 0); }

// Posts an answer into the reply slot; the slot's three writers post one at a time.
int PostReply(CBridgeMailbox& mailbox, const ProtocolMessage& msg, const platform::Event& stop) {
    std::lock_guard<std::recursive_mutex> lock(mailbox.SlotLock());
    return mailbox.PutBridgeMessage(msg, CBridgeMailbox::kSlotReplies, stop);
}

}  // namespace

std::string FormatBridgeTraffic(const ProtocolMessage& msg, int ret) {
    std::string preview;
    const uint32_t length = ClampedDataLength(&msg);
    if (length != 0) {
        const size_t shown = std::min<size_t>(length, kPreviewBytes);
        preview = EscapeText(std::string_view(reinterpret_cast<const char*>(msg.Data), shown));
        if (length > kPreviewBytes)
            preview += "...";
        preview = " [" + preview + "...]";
    }
    const std::string name = GetProtocolMessageName(msg.Code);
    if (ret == kSendsMarker)
        return "BridgeOut sends " + name + preview;
    return "BridgeOut returns " + name + preview + " (ret=" + std::to_string(ret) + ")";
}

namespace {

// ---- Pumps -----------------------------------------------------------------------------------------

enum class PumpKind { OutRead, OutWrite, InReply };

struct Pump {
    platform::WorkerThread thread;
    platform::Event done{platform::EventReset::Manual, false};
};

uint32_t RunPump(PumpKind kind, const MailboxPtr& mailbox, const RunPtr& run, const platform::Event& stop,
                 const platform::Event& done) {
    const int slot = kind == PumpKind::OutRead    ? CBridgeMailbox::kSlotReadRequests
                     : kind == PumpKind::OutWrite ? CBridgeMailbox::kSlotWriteRequests
                                                  : CBridgeMailbox::kSlotReplies;
    ProtocolMessage msg{};
    while (mailbox->TakeBridgeMessage(msg, slot, stop) == CBridgeMailbox::kSlotDone) {
        CCommandRun::CommandLease lease(*run);
        if (!lease)
            break;
        IRunCommand& command = *lease;
        CProtocolInstance* first = command.GetFirstProtocol();
        if (kind == PumpKind::InReply) {
            command.CommandNode().LogMessage(std::string_view(), 0);
            const int ret = CallProtocol(first, &CProtocolInstance::Write, &msg);
            if (msg.Code == PROTMSG_WRITEDONE)
                Log(command, "BridgeIn reply finished on PROTMSG_WRITEDONE.");
            else if (msg.Code == PROTMSG_READDONE)
                Log(command, "BridgeIn reply finished on PROTMSG_READDONE.");
            else
                Log(command,
                    "BridgeIn replies " + GetProtocolMessageName(msg.Code) + " (ret=" + std::to_string(ret) + ")");
            continue;
        }
        Log(command, FormatBridgeTraffic(msg, kSendsMarker));
        int ret;
        if (kind == PumpKind::OutRead) {
            ret = CallProtocol(first, &CProtocolInstance::Read, &msg);
            run->OnReceiveMessage(&msg);
        } else {
            run->OnTransferMessage(&msg);
            ret = CallProtocol(first, &CProtocolInstance::Write, &msg);
        }
        if (ret == 0)
            PostReply(*mailbox, msg, stop);
        Log(command, FormatBridgeTraffic(msg, ret));
    }
    done.Set();
    return 0;
}

bool StartPumpThread(Pump& pump, PumpKind kind, const MailboxPtr& mailbox, const RunPtr& run,
                     const platform::Event& stop) {
    pump.thread = platform::WorkerThread();
    pump.done.Reset();
    platform::WorkerThreadOptions options;
    options.stackSize = kPumpStackSize;
    options.name = kind == PumpKind::InReply ? "bridge reply" : "bridge pump";
    const platform::Event done = pump.done;
    const uint32_t created = pump.thread.Create(
        [kind, mailbox, run, stop, done](const platform::Event&) {
            try {
                return RunPump(kind, mailbox, run, stop, done);
            } catch (...) {
                done.Set();
                return 0u;
            }
        },
        options);
    return created == 0 && pump.thread.Resume();
}

// Ends a pump: it was told to stop through the mailbox; one that does not end in time is left
// to finish on its own (it holds everything it touches).
void StopPumpThread(Pump& pump, uint32_t timeoutMs) {
    if (!pump.thread.IsCreated())
        return;
    pump.thread.RequestStop();
    if (!pump.thread.Join(timeoutMs))
        pump.thread.Abandon();
}

uint32_t SocketCloseTimeout() { return std::max<uint32_t>(GetSocketCloseTimeout(), 1); }

// ---- BridgeOut -------------------------------------------------------------------------------------

class BridgeOut {
public:
    BridgeOut(IRunCommand& command, RunPtr run, MailboxPtr mailbox, const platform::Event& stop)
        : m_Command(command), m_Mailbox(std::move(mailbox)), m_Stop(stop), m_Run(std::move(run)) {}

    void Run() {
        Log(m_Command, "BridgeOut Started. Opening protocol...");
        m_Command.BuildProtocolChain();
        m_Mailbox->m_Restarted.Reset();
        if (m_Command.OpenProtocolChain() == 0) {
            Log(m_Command, "BridgeOut Protocol Opened. Bridge working");
            StartPumps();
            while (!m_Stop.IsSet()) {
                Log(m_Command, "BridgeOut Waiting for messages from bridge");
                const int answer = PassControlMessages();
                if (answer == CBridgeMailbox::kPumpsStopped && !m_Mailbox->m_RestartRequest.IsSet()) {
                    // BridgeIn stopped the pumps as its run ended: wait, without spinning, for
                    // this run's stop or for a BridgeIn to come up again, then pump anew.
                    if (platform::WaitAny({&m_Stop, &m_Mailbox->m_BridgeInUp}) != 1)
                        break;
                    // The pumps ended on the stop; the new BridgeIn's pump must not see another.
                    StopPumpThread(m_Read, SocketCloseTimeout());
                    StopPumpThread(m_Write, SocketCloseTimeout());
                    StartPumps();
                    continue;
                }
                if (!m_Mailbox->m_RestartRequest.IsSet())
                    continue;
                Restart();
            }
            StopPumps();
        }
        m_Command.CloseRemoteTransfer(&m_Stop);
        Log(m_Command, "BridgeOut Finalized");
    }

private:
    // Slot 2 until a restart marker or a stop: IOCTL codes go to the protocol and their answers
    // back to BridgeIn. The last slot answer.
    int PassControlMessages() {
        ProtocolMessage msg{};
        for (;;) {
            const int taken = m_Mailbox->TakeBridgeMessage(msg, CBridgeMailbox::kSlotControl, m_Stop);
            if (taken != CBridgeMailbox::kSlotDone)
                return taken;
            Log(m_Command, FormatBridgeTraffic(msg, kSendsMarker));
            if (msg.Code == PROTMSG_IOCTL_RESTARTBRIDGE) {
                Log(m_Command, FormatBridgeTraffic(msg, 0));
                return taken;
            }
            int ret = 0;
            if (IsIoctlCode(msg.Code)) {
                ret = CallProtocol(m_Command.GetFirstProtocol(), &CProtocolInstance::Ioctl, &msg);
                if (ret == 0)
                    PostReply(*m_Mailbox, msg, m_Stop);
            }
            Log(m_Command, FormatBridgeTraffic(msg, ret));
        }
    }

    void Restart() {
        m_Command.CloseRemoteTransfer(&m_Stop);
        Log(m_Command, "BridgeOut Remotely Restarted");
        m_Mailbox->ResetSlots();
        if (m_Command.OpenProtocolChain() != 0) {
            Log(m_Command, "BridgeOut Protocol ReOpenfailed. Bridge is broken");
            m_Command.RunStopEvent().Set();
        } else {
            Log(m_Command, "BridgeOut Protocol Restarted. Bridge working");
        }
        m_Mailbox->m_RestartRequest.Reset();
        m_Mailbox->m_Restarted.Set();
    }

    void StartPumps() {
        m_Mailbox->ResetSlots();
        m_Mailbox->m_PumpsStop.Reset();
        StartPumpThread(m_Read, PumpKind::OutRead, m_Mailbox, m_Run, m_Stop);
        StartPumpThread(m_Write, PumpKind::OutWrite, m_Mailbox, m_Run, m_Stop);
        m_Mailbox->m_BridgeOutUp.Set();
    }

    void StopPumps() {
        m_Mailbox->m_BridgeOutUp.Reset();
        m_Mailbox->m_PumpsStop.Set();
        platform::WaitAll({&m_Read.done, &m_Write.done}, kPumpStopWaitMs);
        try {
            m_Command.ClosePort();
        } catch (...) {
        }
        StopPumpThread(m_Read, SocketCloseTimeout());
        StopPumpThread(m_Write, SocketCloseTimeout());
    }

    IRunCommand& m_Command;
    MailboxPtr m_Mailbox;
    const platform::Event& m_Stop;
    RunPtr m_Run;
    Pump m_Read;
    Pump m_Write;
};

// ---- BridgeIn --------------------------------------------------------------------------------------

class BridgeIn {
public:
    BridgeIn(IRunCommand& command, RunPtr run, MailboxPtr mailbox, const platform::Event& stop)
        : m_Command(command), m_Mailbox(std::move(mailbox)), m_Stop(stop), m_Run(std::move(run)) {}

    void Run() {
        CBridgeMailbox& box = *m_Mailbox;
        box.m_RestartRequest.Reset();
        box.m_Restarted.Reset();
        Log(m_Command, "BridgeIn Started. Opening Protocol...");
        m_Command.BuildProtocolChain();
        if (m_Command.OpenProtocolChain() == 0) {
            Log(m_Command, "BridgeIn Protocol Opened.");
            StartPump();
            // BridgeIn serves only once BridgeOut is up.
            platform::WaitAny({&m_Stop, &box.m_BridgeOutUp});
            while (!m_Stop.IsSet()) {
                box.m_RestartRequest.Reset();
                ReadLoop();
                platform::WaitAny({&m_Stop, &box.m_BridgeOutUp}, 1000);
                box.m_RestartRequest.Wait(1000);
                platform::WaitAny({&m_Stop, &box.m_Restarted}, kRestartWaitMs);
                box.m_Restarted.Reset();
            }
            StopPump();
        }
        m_Command.CloseRemoteTransfer(&m_Stop);
        Log(m_Command, "BridgeIn Finalized");
    }

private:
    void ReadLoop() {
        CBridgeMailbox& box = *m_Mailbox;
        ProtocolMessage msg{};
        while (!m_Stop.IsSet()) {
            const int ret = CallProtocol(m_Command.GetFirstProtocol(), &CProtocolInstance::Read, &msg);
            if (ret != 0 || msg.Code == 0) {
                // A failing protocol is asked again, but never in a busy loop.
                m_Stop.Wait(kReadRetryPauseMs);
                msg = ProtocolMessage{};
                continue;
            }
            Log(m_Command, "BridgeIn receives " + GetProtocolMessageName(msg.Code));
            if (IsWriteCode(msg.Code)) {
                m_Run->OnTransferMessage(&msg);
                box.PutBridgeMessage(msg, CBridgeMailbox::kSlotWriteRequests, m_Stop);
            } else if (IsReadCode(msg.Code)) {
                m_Run->OnReceiveMessage(&msg);
                box.PutBridgeMessage(msg, CBridgeMailbox::kSlotReadRequests, m_Stop);
            } else if (msg.Code >= PROTMSG_CANCEL && msg.Code <= PROTMSG_QUITANDCLOSE) {
                // The exchange ended: BridgeOut restarts its protocol, this side tells its own.
                box.m_RestartRequest.Set();
                msg.Code = PROTMSG_IOCTL_RESTARTBRIDGE;
                box.PutBridgeMessage(msg, CBridgeMailbox::kSlotControl, m_Stop);
                TellHasClosed();
                return;
            } else {
                return;
            }
        }
    }

    void TellHasClosed() {
        for (int i = 0; i < kHasClosedTries; ++i) {
            ProtocolMessage msg{};
            msg.Code = PROTMSG_IOCTL_HASCLOSED;
            msg.BufferSize = PROTOCOL_MESSAGE_DATA_SIZE;
            const int ret = CallProtocol(m_Command.GetFirstProtocol(), &CProtocolInstance::Ioctl, &msg);
            if (ret != 0 || m_Stop.Wait(100) == platform::kWaitObject0)
                return;
        }
    }

    void StartPump() {
        m_Mailbox->m_PumpsStop.Reset();
        StartPumpThread(m_Reply, PumpKind::InReply, m_Mailbox, m_Run, m_Stop);
        m_Mailbox->m_BridgeInUp.Set();
    }

    void StopPump() {
        m_Mailbox->m_BridgeInUp.Reset();
        // BridgeOut's pumps end too; BridgeOut brings them back for the next BridgeIn.
        m_Mailbox->m_BridgeOutUp.Reset();
        m_Mailbox->m_PumpsStop.Set();
        if (m_Reply.done.Wait(SocketCloseTimeout()) != platform::kWaitObject0)
            StopPumpThread(m_Reply, m_Command.GetCloseTimeout(0));
        else
            StopPumpThread(m_Reply, SocketCloseTimeout());
    }

    IRunCommand& m_Command;
    MailboxPtr m_Mailbox;
    const platform::Event& m_Stop;
    RunPtr m_Run;
    Pump m_Reply;
};

}  // namespace

void RunMachineBridge(IRunCommand& command, const std::shared_ptr<CCommandRun>& run, bool bridgeIn,
                      const std::string& /*name*/, const platform::Event& stop) {
    auto* machine = dynamic_cast<CMachineNode*>(command.CommandNode().GetParent());
    if (machine == nullptr || command.GetChainCount() == 0 || command.GetFirstProtocol() == nullptr || run == nullptr)
        return;
    if (bridgeIn)
        BridgeIn(command, run, machine->GetSharedBridgeMailbox(), stop).Run();
    else
        BridgeOut(command, run, machine->GetSharedBridgeMailbox(), stop).Run();
}
