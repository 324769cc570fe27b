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

void CTerminalScreen::Write(const std::string& text) {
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
