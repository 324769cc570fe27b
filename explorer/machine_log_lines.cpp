#include "explorer/machine_log_lines.h"

#include <vector>

#include "celltree/cell_group_node.h"
#include "foundation/text_utils.h"

namespace {
// A message cut by the buffer may end inside a UTF-8 sequence: the partial character goes.
std::string WithoutCutCharacter(std::string text) {
    size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return text;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > 1 && text.size() - (start - 1) < need)
        text.resize(start - 1);
    return text;
}
}  // namespace

std::deque<std::string> ReadNodeMessagesAfter(CCellGroupNode& node, uint64_t after, unsigned bufferSize,
                                              uint64_t* newest) {
    std::deque<std::string> lines;
    std::vector<char> buffer(bufferSize);
    node.LockMessages();
    uint64_t sequence = node.GetNewestMessageSequence();
    if (newest != nullptr)
        *newest = sequence;
    CCellGroupNode::MessagePosition pos = node.GetFirstMessagePosition();
    while (pos != 0 && sequence > after && node.GetNextMessage(pos, buffer.data(), bufferSize)) {
        lines.push_back(WithoutCutCharacter(buffer.data()));
        --sequence;
    }
    node.UnlockMessages();
    return lines;
}

std::deque<std::string> ReadNodeMessages(CCellGroupNode& node, unsigned bufferSize) {
    return ReadNodeMessagesAfter(node, 0, bufferSize, nullptr);
}

void MachineLogLines::Fill(CCellGroupNode& node) {
    m_Lines = ReadNodeMessagesAfter(node, 0, kMessageBufferSize, &m_Newest);
}

bool MachineLogLines::AddNewLines(CCellGroupNode& node) {
    const std::deque<std::string> lines = ReadNodeMessagesAfter(node, m_Newest, kMessageBufferSize, &m_Newest);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        AddLine(*line);
    return !lines.empty();
}

void MachineLogLines::AddLine(std::string_view text) {
    // The edit shows one line more than there are messages: the empty one after the last break.
    if (static_cast<int>(m_Lines.size()) + 1 >= kMaxEditLines && !m_Lines.empty())
        m_Lines.pop_back();
    m_Lines.emplace_front(text);
}

std::string MachineLogLines::GetText(std::string_view lineBreak) const {
    std::string text;
    for (const std::string& line : m_Lines) {
        // A message may carry a name from outside (a file a machine asked for): shown, never obeyed.
        text += DisplayName(line);
        text += lineBreak;
    }
    return text;
}
