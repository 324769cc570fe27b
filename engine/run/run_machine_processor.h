#pragma once
// The machine's processors a run reports to (message-triggered commands, remote commands, the
// restart rule). A machine node that offers them implements this interface; without it a
// notification answers 0 and a restart queues the command again through the machine's queue.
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
};
