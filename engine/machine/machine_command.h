#pragma once
// What a machine asks of the commands below it (node type 7) beyond the common node interface:
// the activity test and bounded wait of the run engine, the forced end of a run, and the
// settings the Task menu, the display state and the dispatcher read. The command node class
// implements it; tests use stand-in commands.

#include <cstdint>
#include <string>

class CCellNodeBase;
class CCommandNode;
namespace platform {
class Event;
}

class IMachineCommand {
public:
    virtual ~IMachineCommand() = default;

    // True while the command's read side, send side or run is busy (looked at without waiting).
    virtual bool IsActive() const = 0;
    // Tests the three idle events for up to timeoutMs (0: once). 0 idle, 1 still busy, -1 when
    // hCancel (may be null) is set.
    virtual int WaitForIdle(const platform::Event* hCancel, int timeoutMs) = 0;
    // The forced end of a run: whatever state the run is in, it is idle afterwards.
    virtual void TerminateRun() = 0;
    // Brings the run's idle event in line with its busy event before a machine-wide cancel.
    virtual void SyncRunIdleWithBusy() = 0;

    // Takes a queued request into the command and starts or extends its run. False when a name
    // of the request was refused (nothing is started then).
    virtual bool StartCommand(CCommandNode& request) = 0;
    // The current run's transfer flags (send, receive, serving sides...).
    virtual uint32_t GetTransferFlags() const = 0;
    // The user cancelled the command's last run.
    virtual bool IsUserCancelled() const = 0;
    // PROTMSG_IOCTL_CLOSEPORT to the last protocol of the chain; false without one.
    virtual bool CloseLastPort() = 0;

    // Stored settings: 1 send, 2 receive, 0 other.
    virtual uint32_t GetInitialTransferFlags() const = 0;
    // Value 1: no Task menu entry.
    virtual uint32_t GetFlags2() const = 0;
    // Value 1: a separator before the Task menu entry.
    virtual uint32_t GetFlags3() const = 0;
    // 0 default, 1 green, 2 yellow, 3 red.
    virtual uint32_t GetCommandIcon() const = 0;
    // Option bits ("Send Machine Errors" is 0x2).
    virtual uint32_t GetFlags1() const = 0;
    // The keyword a machine's command program names this command by; empty for none.
    virtual std::string GetRemoteKeyword() const = 0;
};

// The command interface of a node of type 7; null for any other node.
IMachineCommand* AsMachineCommand(CCellNodeBase* node);
const IMachineCommand* AsMachineCommand(const CCellNodeBase* node);
