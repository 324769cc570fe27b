#include "shopfloor/terminal_screen.h"

#include <algorithm>
#include <cstring>

CTerminalScreen::CTerminalScreen() { m_Cells.fill(' '); }

void CTerminalScreen::Join(const CellRect& rect) {
    if (m_Pending.IsEmpty()) {
        m_Pending = rect;
        return;
    }
    m_Pending.left = std::min(m_Pending.left, rect.left);
    m_Pending.top = std::min(m_Pending.top, rect.top);
    m_Pending.right = std::max(m_Pending.right, rect.right);
    m_Pending.bottom = std::max(m_Pending.bottom, rect.bottom);
}

CTerminalScreen::CellRect CTerminalScreen::TakePending() {
    const CellRect pending = m_Pending;
    m_Pending = {};
    return pending;
}

namespace {

// Where the caret column ends after the text, starting at `column`.
int ColumnAfter(std::string_view text, int column) {
    const size_t lastCr = text.rfind('\r');
    if (lastCr != std::string_view::npos) {
        column = 0;
        text.remove_prefix(lastCr + 1);
    }
    for (const char c : text) {
        if (c == 8)
            column = column > 0 ? column - 1 : 0;
        else if (c != 7 && c != 10 && column < CTerminalScreen::kColumns - 1)
            ++column;
    }
    return column;
}

}  // namespace

// A burst of more than two screens of lines: once 2 x 25 line feeds have passed, every row shown
// was written after the text's 26th line feed from the end, onto a row that scrolled in blank.
// Only the caret column and the bells of what comes before matter. The end of that head; npos
// when the text is not such a burst.
size_t CTerminalScreen::HiddenHeadLength(std::string_view text) {
    size_t feeds = 0, cut = std::string_view::npos;
    for (size_t at = text.size(); at-- > 0;) {
        if (text[at] != '\n')
            continue;
        if (++feeds == static_cast<size_t>(kRows) + 1)
            cut = at + 1;
        if (feeds == 2 * static_cast<size_t>(kRows))
            return cut;
    }
    return std::string_view::npos;
}

void CTerminalScreen::Write(const std::string& text) {
    const size_t cut = HiddenHeadLength(text);
    if (cut == std::string_view::npos) {
        WriteAll(text);
        return;
    }
    const std::string_view skipped(text.data(), cut);
    m_Bells += static_cast<int>(std::count(skipped.begin(), skipped.end(), '\a'));
    m_CaretColumn = ColumnAfter(skipped, m_CaretColumn);
    m_Cells.fill(' ');
    m_CaretRow = kRows - 1;
    m_Pending = {0, 0, kColumns, kRows};
    WriteAll(std::string_view(text).substr(cut));
}

void CTerminalScreen::CompactText(std::string& text) {
    const size_t cut = HiddenHeadLength(text);
    if (cut == std::string_view::npos)
        return;
    const std::string_view head(text.data(), cut);
    // Without a carriage return the head's column depends on the screen it meets: kept whole.
    if (head.find('\r') == std::string_view::npos)
        return;
    std::string compact(static_cast<size_t>(std::count(head.begin(), head.end(), '\a')), '\a');
    compact.append(static_cast<size_t>(kRows), '\n');  // every row scrolled in blank, caret on the last
    compact += '\r';
    compact.append(static_cast<size_t>(ColumnAfter(head, 0)), ' ');  // blanks on a blank row
    compact.append(text, cut, std::string::npos);
    text = std::move(compact);
}

void CTerminalScreen::WriteAll(std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case 7: ++m_Bells; break;
        case 8:
            if (m_CaretColumn > 0)
                --m_CaretColumn;
            break;
        case 10:
            if (++m_CaretRow >= kRows) {
                std::memmove(m_Cells.data(), m_Cells.data() + kColumns, static_cast<size_t>(kColumns * (kRows - 1)));
                std::fill(m_Cells.end() - kColumns, m_Cells.end(), ' ');
                m_CaretRow = kRows - 1;
                m_Pending = {0, 0, kColumns, kRows};
            }
            break;
        case 13: m_CaretColumn = 0; break;
        default:
            m_Cells[static_cast<size_t>(m_CaretRow * kColumns + m_CaretColumn)] = c;
            Join({m_CaretColumn, m_CaretRow, m_CaretColumn + 1, m_CaretRow + 1});
            if (m_CaretColumn < kColumns - 1)
                ++m_CaretColumn;
            break;
        }
    }
}

std::string CTerminalScreen::Type(char character, int repeat, bool portOpen,
                                  const std::function<void(const std::string&)>& send) {
    std::string text;
    for (int i = 0; i < repeat; ++i) {
        text += character;
        if (character == '\r')
            text += '\n';
    }
    Write(text);
    if (portOpen && send)
        send(text);
    return text;
}

char CTerminalScreen::ControlCharacterFor(char letter) {
    if (letter >= 'A' && letter <= 'Z')
        return static_cast<char>(letter - 'A' + 1);
    if (letter >= 'a' && letter <= 'z')
        return static_cast<char>(letter - 'a' + 1);
    return 0;
}

namespace {

int ScrollRange(int height, int lineHeight) { return std::max(0, CTerminalScreen::kRows * lineHeight - height); }

}  // namespace

int TerminalScrollShowingRow(int position, int height, int lineHeight, int caretRow) {
    const int top = caretRow * lineHeight;
    if (top + lineHeight > position + height)
        position = top + lineHeight - height;
    if (top < position)
        position = top;
    return std::clamp(position, 0, ScrollRange(height, lineHeight));
}

int TerminalScrollAfterResize(int position, int oldHeight, int newHeight, int lineHeight, int caretRow,
                              int hScrollBar) {
    const int visible = std::max(0, newHeight - hScrollBar);
    const int caretTop = caretRow * lineHeight - position;
    if (caretTop + lineHeight > visible || newHeight > oldHeight)
        position += oldHeight - newHeight;
    position = std::clamp(position, 0, ScrollRange(newHeight, lineHeight));
    return TerminalScrollShowingRow(position, visible, lineHeight, caretRow);
}
