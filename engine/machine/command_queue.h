#pragma once
// CCommandNode: one request in a machine's command queue (the command to start, its files and
// parameters); CCommandNodeList: an owning list of them that deletes what it still holds.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "celltree/cell_node_base.h"

// Request flags.
inline constexpr uint32_t CMDNODE_MESSAGE = 0x10;   // made by a message-triggered command
inline constexpr uint32_t CMDNODE_EXTERNAL = 0x20;  // made by a remote command or the request pipe
inline constexpr uint32_t CMDNODE_REQUEUED = 0x40;  // a run stopped for a request that went first

// Dependency words of a command's next queued start (m_DependsOn).
inline constexpr uint32_t DEPEND_MACHINE_IDLE = 0;
inline constexpr uint32_t DEPEND_NO_TRANSFER = 257;

class CCommandNode {
public:
    // The command to start while it exists; null once it was deleted (the request waits in the
    // queue for an unknown time, so it names the command by handle).
    CCellNodeBase* GetCommand() const { return m_Command.Resolve(); }
    NodeHandle GetCommandHandle() const { return m_Command; }
    void SetCommand(const CCellNodeBase* command) { m_Command = NodeHandle::Of(command); }

    uint32_t m_Delay = 0;  // send delay in milliseconds
    uint32_t m_Flags = 0;
    uint32_t m_RunLimit = 0;              // further requests the same dispatcher pass may start
    CellFileList m_Files;                 // files to send or names to receive
    std::list<std::string> m_Parameters;  // further parameters

private:
    NodeHandle m_Command;
};

class CCommandNodeList {
public:
    bool IsEmpty() const { return m_Entries.empty(); }
    std::size_t GetCount() const { return m_Entries.size(); }
    void AddHead(std::unique_ptr<CCommandNode> entry) { m_Entries.push_front(std::move(entry)); }
    void AddTail(std::unique_ptr<CCommandNode> entry) { m_Entries.push_back(std::move(entry)); }
    // Null when empty.
    std::unique_ptr<CCommandNode> RemoveHead();
    CCommandNode* GetHead() const { return m_Entries.empty() ? nullptr : m_Entries.front().get(); }
    CCommandNode* GetTail() const { return m_Entries.empty() ? nullptr : m_Entries.back().get(); }
    void RemoveAll() { m_Entries.clear(); }

private:
    std::list<std::unique_ptr<CCommandNode>> m_Entries;
};
