#pragma once
// What a run asks of the machine above its command: the message-triggered commands, the remote
// commands, the restart rule, the machine's pause and its count of running tasks. The machine
// node implements it; a command under any other node has no machine, and then a notification
// answers 0 and a restart does nothing.
#include <cstdint>
#include <string>

class CCellNodeBase;

class IRunMachineProcessor {
public:
    virtual ~IRunMachineProcessor() = default;
    // Non-zero when a message-triggered command was queued.
    virtual int QueueMessageCommand(CCellNodeBase* command, int code, const std::string& text, bool isError) = 0;
    // 0 when the remote-command processor found nothing to do.
    virtual int ProcessRemoteCommands(CCellNodeBase* command, const unsigned char* data, uint32_t length,
                                      int param) = 0;
    // Puts every busy command of the machine back into its queue and stops them (MultipleTasks);
    // false when none was busy.
    virtual bool RequeueBusyCommands() = 0;
    // A command asks to be started again: with MultipleTasks every busy command is requeued and
    // stopped (true); otherwise the command is queued again at the back (false) and its caller
    // ends the current run.
    virtual bool RestartCommand(CCellNodeBase* command) = 0;
    // The machine's pause before each open and each file (ms).
    virtual uint32_t GetRunDelay() const = 0;
    // The machine counts its running tasks from a run's thread start to the run's end.
    virtual void IncrementRunningTasks() = 0;
    virtual void DecrementRunningTasks() = 0;
};
