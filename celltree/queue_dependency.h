#pragma once
// QueueDependency: what a command's next queued start waits for (a command's m_DependsOn): the
// machine idle (word 0), no send or receive command of the machine active (word 257), or one
// named command of the machine idle. The named command is kept by handle, so a command deleted
// meanwhile names no child and never holds the queue. Not stored.
#include <cstdint>

#include "celltree/node_handle.h"

class QueueDependency {
public:
    static constexpr uint32_t kMachineIdle = 0;
    static constexpr uint32_t kNoTransfer = 257;

    QueueDependency() = default;
    static QueueDependency NoTransfer() { return QueueDependency(kNoTransfer, NodeHandle()); }
    // Waits for command; a null command is the machine-idle rule.
    static QueueDependency OnCommand(const CCellNodeBase* command) {
        return command == nullptr ? QueueDependency() : QueueDependency(kNamedCommand, NodeHandle::Of(command));
    }

    bool IsMachineIdle() const { return m_Word == kMachineIdle; }
    bool IsNoTransfer() const { return m_Word == kNoTransfer; }
    bool IsNamedCommand() const { return m_Word == kNamedCommand; }
    // The named command's handle (empty for the two rules).
    NodeHandle Command() const { return m_Command; }

    friend bool operator==(const QueueDependency& a, const QueueDependency& b) {
        return a.m_Word == b.m_Word && a.m_Command == b.m_Command;
    }

private:
    static constexpr uint32_t kNamedCommand = 1;
    QueueDependency(uint32_t word, NodeHandle command) : m_Word(word), m_Command(command) {}
    uint32_t m_Word = kMachineIdle;
    NodeHandle m_Command;
};
