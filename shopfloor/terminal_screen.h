#pragma once
// The terminal's text screen without its window: 80 x 25 cells, a caret, the area waiting to be
// repainted (in cells), and what typing sends.

#include <array>
#include <functional>
#include <string>
#include <string_view>

class CTerminalScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    struct CellRect {
        int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
        bool IsEmpty() const { return right <= left || bottom <= top; }
    };

    CTerminalScreen();

    // Puts text on the screen at the caret: bell, backspace, line feed (scrolling at the last
    // row), carriage return; every other byte is stored.
    void Write(const std::string& text);
    // Typing: the character repeated, each CR followed by LF; echoed, and handed to `send` when the
    // current machine's port is open.
    std::string Type(char character, int repeat, bool portOpen, const std::function<void(const std::string&)>& send);
    // Shortens text waiting to be written to a screen so that writing it shows the same on any
    // screen: the head of a long burst that would scroll away unseen becomes its bells, the
    // scrolling and the caret column it leaves. Unchanged when there is no such head.
    static void CompactText(std::string& text);
    // Ctrl + a letter gives the control characters 1 to 26; 0 for any other key.
    static char ControlCharacterFor(char letter);

    char At(int column, int row) const { return m_Cells[static_cast<size_t>(row * kColumns + column)]; }
    std::string Row(int row) const { return std::string(&m_Cells[static_cast<size_t>(row * kColumns)], kColumns); }
    int CaretColumn() const { return m_CaretColumn; }
    int CaretRow() const { return m_CaretRow; }
    int Bells() const { return m_Bells; }
    // The area to repaint; TakePending empties it.
    CellRect Pending() const { return m_Pending; }
    CellRect TakePending();

private:
    static size_t HiddenHeadLength(std::string_view text);
    void WriteAll(std::string_view text);
    void Join(const CellRect& rect);

    std::array<char, kColumns * kRows> m_Cells;
    int m_CaretColumn = 0;
    int m_CaretRow = 0;
    int m_Bells = 0;
    CellRect m_Pending;
};

// The terminal window's vertical scroll position, in pixels, over the screen's 25 rows.
// After the window's height changed: when the caret row is no longer wholly in view, or the
// window grew, the position moves by the change in height; then, and in any case within 0 and
// the new range, the caret row is brought into view. `hScrollBar` is the height a horizontal
// scroll bar takes from the visible part (0 when it lies outside the client area).
int TerminalScrollAfterResize(int position, int oldHeight, int newHeight, int lineHeight, int caretRow,
                              int hScrollBar = 0);
// The position that shows the caret row wholly (as far as the height allows); unchanged while
// it is in view.
int TerminalScrollShowingRow(int position, int height, int lineHeight, int caretRow);
