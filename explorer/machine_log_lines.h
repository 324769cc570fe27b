#pragma once
// The message log of a machine information tab: the node's recent messages, newest on top. A new
// log line goes on top; once the log edit holds 80 lines (the empty line after the last line
// break counts) the bottom line goes first, so the log never grows past the length it had on
// reaching 80 lines.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class CCellGroupNode;

class MachineLogLines {
public:
    // Lines the edit may hold, the empty last line included.
    static constexpr int kMaxEditLines = 80;
    // The read size of one message (longer messages are cut).
    static constexpr unsigned kMessageBufferSize = 256;

    // The node's kept messages, newest first, read under its message lock.
    void Fill(CCellGroupNode& node);
    // The node's messages logged since the newest one shown, put on top in the order they were
    // logged (a log-line hint may arrive after the hint of a line logged later, or after the
    // line was read with an earlier one); false when there were none.
    bool AddNewLines(CCellGroupNode& node);
    // A log line on top, the bottom line dropped first when the edit is full.
    void AddLine(std::string_view text);
    void Clear() {
        m_Lines.clear();
        m_Newest = 0;
    }

    // Newest first.
    const std::deque<std::string>& GetLines() const { return m_Lines; }
    // The edit's text: every line as DisplayName shows it, followed by a line break.
    std::string GetText(std::string_view lineBreak = "\n") const;

private:
    std::deque<std::string> m_Lines;
    uint64_t m_Newest = 0;  // the number of the newest message shown (CCellGroupNode)
};

// The messages of a group node, newest first, each cut to what a buffer of bufferSize holds.
std::deque<std::string> ReadNodeMessages(CCellGroupNode& node, unsigned bufferSize);
// The same for the messages numbered above after only; newest, when given, receives the number
// of the node's newest message.
std::deque<std::string> ReadNodeMessagesAfter(CCellGroupNode& node, uint64_t after, unsigned bufferSize,
                                              uint64_t* newest);
