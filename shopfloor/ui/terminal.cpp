#include "shopfloor/ui/terminal.h"

#include <wx/caret.h>
#include <wx/dcbuffer.h>

#include "shopfloor/terminal_screen.h"

namespace {
// Cells hold the line's 8-bit bytes; they are shown as Latin-1, one glyph each.
wxString CellText(const std::string& bytes) { return wxString(bytes.data(), wxConvISO8859_1, bytes.size()); }

bool IsPlainTerminalByte(char c) { return c >= ' ' && c < 0x7F; }

// Each byte stands in its own cell. A run of printable characters goes out as one text when the
// font puts them exactly on the cells; a control character's glyph is a box wider than a cell, so
// it is drawn alone and cut to its cell, and never pushes the characters after it out of their
// columns.
void DrawTerminalRow(wxDC& dc, const std::string& row, int y, const wxSize& cell, bool runsFitCells) {
    const size_t end = row.find_last_not_of(' ') + 1;
    size_t column = row.find_first_not_of(' ');
    while (column < end) {
        const wxPoint at(static_cast<int>(column) * cell.x, y);
        if (!IsPlainTerminalByte(row[column])) {
            wxDCClipper clip(dc, wxRect(at, cell));
            dc.DrawText(CellText(row.substr(column, 1)), at);
            ++column;
            continue;
        }
        size_t runEnd = column + 1;
        while (runsFitCells && runEnd < end && IsPlainTerminalByte(row[runEnd]))
            ++runEnd;
        dc.DrawText(wxString(row.data() + column, wxConvISO8859_1, runEnd - column), at);
        column = runEnd;
    }
}
}  // namespace

CTerminal::CTerminal(wxWindow* parent, CTerminalScreen& screen, std::function<void(char, int)> type)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxBORDER_SIMPLE | wxHSCROLL | wxVSCROLL | wxWANTS_CHARS),
      m_Screen(screen),
      m_Type(std::move(type)),
      m_Font(wxFontInfo().Family(wxFONTFAMILY_TELETYPE)) {
    SetBackgroundColour(*wxWHITE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxClientDC dc(this);
    dc.SetFont(m_Font);
    m_Cell = wxSize(std::max(1, dc.GetCharWidth()), std::max(1, dc.GetCharHeight()));
    std::string printable;
    for (char c = ' '; IsPlainTerminalByte(c); ++c)
        printable += c;
    m_RunsFitCells = dc.GetTextExtent(printable).x == static_cast<int>(printable.size()) * m_Cell.x;
    SetScrollRate(m_Cell.x, m_Cell.y);
    SetVirtualSize(m_Cell.x * CTerminalScreen::kColumns, m_Cell.y * CTerminalScreen::kRows);
    SetCaret(new wxCaret(this, m_Cell));
    Bind(wxEVT_PAINT, &CTerminal::OnPaint, this);
    Bind(wxEVT_CHAR, &CTerminal::OnChar, this);
    Bind(wxEVT_IDLE, &CTerminal::OnIdle, this);
    Bind(wxEVT_SET_FOCUS, &CTerminal::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CTerminal::OnFocus, this);
    Bind(wxEVT_LEFT_DOWN, &CTerminal::OnClick, this);
    Bind(wxEVT_LEFT_DCLICK, &CTerminal::OnClick, this);
    Bind(wxEVT_SIZE, &CTerminal::OnSize, this);
    m_Screen.TakePending();
}

void CTerminal::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DoPrepareDC(dc);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(m_Font);
    dc.SetTextForeground(*wxBLACK);
    dc.SetTextBackground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    for (int row = 0; row < CTerminalScreen::kRows; ++row)
        DrawTerminalRow(dc, m_Screen.Row(row), row * m_Cell.y, m_Cell, m_RunsFitCells);
}

void CTerminal::PlaceCaret() {
    if (wxCaret* caret = GetCaret()) {
        int x = 0, y = 0;
        CalcScrolledPosition(m_Screen.CaretColumn() * m_Cell.x, m_Screen.CaretRow() * m_Cell.y, &x, &y);
        caret->Move(x, y);
    }
}

int CTerminal::ScrollPosition() const {
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    return y * m_Cell.y;
}

// Positions come in pixels; the window scrolls by rows, rounded so the caret row stays whole.
void CTerminal::ScrollToPosition(int position) {
    const int row = (position + m_Cell.y - 1) / m_Cell.y;
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    if (row != y)
        Scroll(-1, row);
}

void CTerminal::OnSize(wxSizeEvent& event) {
    event.Skip();
    const int height = event.GetSize().y > 0 ? GetClientSize().y : 0;
    if (height <= 0 || height == m_Height)
        return;
    const int oldHeight = m_Height;
    m_Height = height;
    // The scroll bars take the new size after this handler.
    CallAfter([this, oldHeight, height] {
        ScrollToPosition(TerminalScrollAfterResize(ScrollPosition(), oldHeight, height, m_Cell.y, m_Screen.CaretRow()));
        PlaceCaret();
    });
}

void CTerminal::FlushPending() {
    if (m_Screen.Bells() != m_BellsRung) {
        m_BellsRung = m_Screen.Bells();
        wxBell();
    }
    const CTerminalScreen::CellRect cells = m_Screen.TakePending();
    // What was written shows the caret row; a pane the user scrolled stays put until then.
    const int height = GetClientSize().y;
    if (height > 0 && (!cells.IsEmpty() || m_Screen.CaretRow() != m_ShownCaretRow))
        ScrollToPosition(TerminalScrollShowingRow(ScrollPosition(), height, m_Cell.y, m_Screen.CaretRow()));
    m_ShownCaretRow = m_Screen.CaretRow();
    PlaceCaret();
    if (cells.IsEmpty())
        return;
    int x = 0, y = 0;
    CalcScrolledPosition(cells.left * m_Cell.x, cells.top * m_Cell.y, &x, &y);
    RefreshRect(wxRect(x, y, (cells.right - cells.left) * m_Cell.x, (cells.bottom - cells.top) * m_Cell.y), false);
}

void CTerminal::OnIdle(wxIdleEvent& event) {
    if (IsShownOnScreen())
        FlushPending();
    event.Skip();
}

void CTerminal::OnChar(wxKeyEvent& event) {
    int code = event.GetKeyCode();
    if (event.ControlDown() && event.GetUnicodeKey() != WXK_NONE) {
        const char control = CTerminalScreen::ControlCharacterFor(static_cast<char>(event.GetUnicodeKey()));
        if (control != 0)
            code = control;
    }
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER)
        code = '\r';
    else if (code == WXK_BACK)
        code = '\b';
    else if (code == WXK_TAB)
        code = '\t';
    else if (code == WXK_ESCAPE)
        code = 0x1B;
    if (code <= 0 || code > 0xFF) {
        event.Skip();
        return;
    }
    m_Type(static_cast<char>(code), 1);
    FlushPending();
}

void CTerminal::OnFocus(wxFocusEvent& event) {
    PlaceCaret();
    event.Skip();
}

void CTerminal::OnClick(wxMouseEvent& event) {
    SetFocus();
    event.Skip();
}
