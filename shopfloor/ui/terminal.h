#pragma once
// The window of one terminal screen: paints the 80 x 25 cells in a fixed font with a caret while
// it has the focus, repaints what the screen marked at idle time (ringing its bells), and turns
// keys into typed characters (Ctrl + a letter gives the control characters 1 to 26). A pane shorter
// than the screen keeps the caret row in view as it sizes and as text arrives.

#include <wx/scrolwin.h>

#include <functional>

class CTerminalScreen;

class CTerminal : public wxScrolledWindow {
public:
    // `type` gets each typed character with its repeat count.
    CTerminal(wxWindow* parent, CTerminalScreen& screen, std::function<void(char, int)> type);

    CTerminalScreen& GetScreen() const { return m_Screen; }
    // Repaints the cells the screen marked since the last time.
    void FlushPending();
    wxSize CellSize() const { return m_Cell; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnClick(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void PlaceCaret();
    int ScrollPosition() const;
    void ScrollToPosition(int position);

    CTerminalScreen& m_Screen;
    std::function<void(char, int)> m_Type;
    wxFont m_Font;
    wxSize m_Cell{1, 1};
    bool m_RunsFitCells = false;  // the font draws printable characters exactly one cell apart
    int m_BellsRung = 0;
    int m_Height = 0;
    int m_ShownCaretRow = 0;  // the client height the scroll position was last fitted to
};
