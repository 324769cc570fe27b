#pragma once
// CCellGroupNode: the base of the nodes that show a message log in their information tab (the
// root, cells and machines). Log lines sent up the parent chain end here: the node keeps the
// newest 80 lines and tells the views about each one with a log-line hint. Readers walk the kept
// lines under the node's message lock, newest first.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "celltree/cell_parent_node.h"

class CCellGroupNode : public CCellParentNodeBase {
public:
    static constexpr int kMaxMessages = 80;
    // A place in the kept lines; 0 is "no position".
    using MessagePosition = std::size_t;

    std::string_view GetArchiveClassName() const override { return "CCellGroupNode"; }

    std::unique_ptr<CCellTabDialog> CreateTabDialog(CellParentWindow pParent) override;
    // Keeps a non-empty line and posts a log-line hint (also for an empty line); nothing without
    // a document. The line goes no further up.
    int LogMessage(std::string_view text, int severity) override;

    // Makes the line the newest (an empty line is kept as an empty entry).
    void AddMessage(std::string_view text);
    // Drops the oldest line when 80 or more are kept.
    void TrimMessages();

    // Readers hold the lock for a whole walk. Both answer 1.
    int LockMessages();
    int UnlockMessages();
    // The newest line; 0 when none is kept.
    MessagePosition GetFirstMessagePosition() const;
    // Copies at most length - 1 bytes of the line at pos into buffer (always zero-terminated,
    // the rest of the buffer zero-filled) and moves pos to the next older line. False for a null
    // buffer or no position.
    bool GetNextMessage(MessagePosition& pos, char* buffer, unsigned length) const;
    int GetMessageCount() const;
    // Every kept line has a number, one more than the line kept before it, given under the
    // message lock: the order the lines were logged in, whatever order their hints arrive in.
    // The newest line's number (0 before the first line); the line at GetFirstMessagePosition
    // has it, and each older line one less.
    uint64_t GetNewestMessageSequence() const;

private:
    void TrimMessagesLocked();

    // Leaf lock: nothing else is locked while it is held. Re-entrant so that a reader on the GUI
    // thread that logs while walking does not block itself.
    mutable std::recursive_mutex m_MessageLock;
    std::deque<std::string> m_Messages;  // newest first
    uint64_t m_NewestSequence = 0;       // under m_MessageLock
};
