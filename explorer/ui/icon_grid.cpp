/*
 * Draws a scrollable grid of square cells, each with a picture above a label, and lets the user
 * select one by mouse or keyboard. Arrange derives the column count from the window width, and
 * painting, hit testing and key movement all place items from that count. Clicks and keys meet in
 * SelectByUser, which selects, scrolls and notifies, while Select changes the selection silently.
 */
#include "explorer/ui/icon_grid.h"

#include <wx/dcbuffer.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

namespace {

// The gap between a cell's edge and its picture, and between picture and label.
constexpr int kIconGridGap = 4;

}  // namespace

CIconGrid::CIconGrid(wxWindow* parent, wxWindowID id, const wxSize& size, int cell)
    : wxScrolledCanvas(parent, id, wxDefaultPosition, size, wxVSCROLL | wxBORDER_THEME), m_Cell(std::max(1, cell)) {
    // wxAutoBufferedPaintDC requires this style, and it also stops the background being erased
    // separately, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    SetScrollRate(0, std::max(1, m_Cell / 4));
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
    Bind(wxEVT_PAINT, &CIconGrid::OnPaint, this);
    Bind(wxEVT_SIZE, &CIconGrid::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CIconGrid::OnLeftDown, this);
    Bind(wxEVT_KEY_DOWN, &CIconGrid::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &CIconGrid::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CIconGrid::OnFocus, this);
}

void CIconGrid::SetImageList(wxImageList* images) {
    m_Images = images;
    Refresh();
}

void CIconGrid::AppendItem(const wxString& label, int image) {
    m_Items.push_back({label, image});
    Arrange();
}

wxString CIconGrid::GetItemText(int item) const {
    return item >= 0 && item < GetItemCount() ? m_Items[static_cast<size_t>(item)].label : wxString();
}

void CIconGrid::Select(int item) {
    m_Selection = item >= 0 && item < GetItemCount() ? item : -1;
    Refresh();
}

void CIconGrid::EnsureVisible(int item) {
    if (item < 0 || item >= GetItemCount())
        return;
    // Remembered so that Arrange can bring the item back into view after the columns change.
    m_KeepInView = item;
    const int top = (item / m_Columns) * m_Cell;
    int unitX = 0;
    int unitY = 1;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    unitY = std::max(1, unitY);
    const int shownTop = CalcUnscrolledPosition(wxPoint(0, 0)).y;
    const int height = GetClientSize().y;
    if (top < shownTop)
        Scroll(-1, top / unitY);
    else if (top + m_Cell > shownTop + height)
        Scroll(-1, (top + m_Cell - height + unitY - 1) / unitY);
}

wxRect CIconGrid::GetItemRect(int item) const {
    if (item < 0 || item >= GetItemCount())
        return {};
    const wxPoint place((item % m_Columns) * m_Cell, (item / m_Columns) * m_Cell);
    return {CalcScrolledPosition(place), wxSize(m_Cell, m_Cell)};
}

int CIconGrid::HitTest(const wxPoint& point) const {
    const wxPoint at = CalcUnscrolledPosition(point);
    // Tested before dividing, because -5 / 80 is 0 and would hit the first column.
    if (at.x < 0 || at.y < 0)
        return -1;
    const int column = at.x / m_Cell;
    // Without this test, a click right of the last column would count as an item of the next row.
    if (column >= m_Columns)
        return -1;
    const int item = (at.y / m_Cell) * m_Columns + column;
    return item < GetItemCount() ? item : -1;
}

void CIconGrid::Arrange() {
    const int width = GetClientSize().x;
    m_Columns = std::max(1, width / m_Cell);
    // Rounds up: 7 items in 3 columns need 3 rows.
    const int rows = (GetItemCount() + m_Columns - 1) / m_Columns;
    SetVirtualSize(m_Columns * m_Cell, rows * m_Cell);
    if (m_KeepInView >= 0)
        EnsureVisible(m_KeepInView);
    Refresh();
}

// An invalid item, such as -1 from a click on empty space, leaves the selection alone. Choosing
// the selected item again scrolls to it without calling the callback.
void CIconGrid::SelectByUser(int item) {
    if (item < 0 || item >= GetItemCount())
        return;
    const bool changed = item != m_Selection;
    Select(item);
    EnsureVisible(item);
    if (changed && m_OnSelected)
        m_OnSelected(item);
}

void CIconGrid::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // Shifts the origin by the scroll position, so cells and the visible rectangle below use
    // unscrolled coordinates.
    DoPrepareDC(dc);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    const wxRect shown(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    const int labelTop = m_Images != nullptr ? kIconGridGap + m_Images->GetSize().y + kIconGridGap : kIconGridGap;
    for (int item = 0; item < GetItemCount(); ++item) {
        const wxRect cell((item % m_Columns) * m_Cell, (item / m_Columns) * m_Cell, m_Cell, m_Cell);
        if (!cell.Intersects(shown))
            continue;
        const Item& entry = m_Items[static_cast<size_t>(item)];
        const bool selected = item == m_Selection;
        if (selected) {
            int flags = wxCONTROL_SELECTED;
            if (HasFocus())
                flags |= wxCONTROL_FOCUSED;
            wxRendererNative::Get().DrawItemSelectionRect(this, dc, wxRect(cell).Deflate(1), flags);
        }
        // An item whose image index is out of range is drawn with its label only.
        if (m_Images != nullptr && entry.image >= 0 && entry.image < m_Images->GetImageCount()) {
            const wxSize picture = m_Images->GetSize();
            m_Images->Draw(entry.image, dc, cell.x + (m_Cell - picture.x) / 2, cell.y + kIconGridGap,
                           wxIMAGELIST_DRAW_TRANSPARENT);
        }
        dc.SetTextForeground(
            wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXTEXT));
        const wxSize text = dc.GetTextExtent(entry.label);
        dc.DrawText(entry.label, cell.x + (m_Cell - text.x) / 2, cell.y + labelTop);
    }
}

void CIconGrid::OnSize(wxSizeEvent& event) {
    Arrange();
    event.Skip();
}

void CIconGrid::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    SelectByUser(HitTest(event.GetPosition()));
    event.Skip();
}

// Without a selection the arrow keys start at item 0. Down stays put when no item lies below: with
// 7 items in 3 columns, 3 goes to 6 but 4 stays. In an empty grid SelectByUser rejects every
// target.
void CIconGrid::OnKeyDown(wxKeyEvent& event) {
    const int last = GetItemCount() - 1;
    const int from = m_Selection;
    int to = -1;
    switch (event.GetKeyCode()) {
    case WXK_LEFT: to = from < 0 ? 0 : std::max(0, from - 1); break;
    case WXK_RIGHT: to = from < 0 ? 0 : std::min(last, from + 1); break;
    case WXK_UP: to = from < 0 ? 0 : (from >= m_Columns ? from - m_Columns : from); break;
    case WXK_DOWN: to = from < 0 ? 0 : (from + m_Columns <= last ? from + m_Columns : from); break;
    case WXK_HOME: to = 0; break;
    case WXK_END: to = last; break;
    default: event.Skip(); return;
    }
    SelectByUser(to);
}

void CIconGrid::OnFocus(wxFocusEvent& event) {
    // The selection is drawn differently with focus, so gaining or losing it needs a repaint.
    Refresh();
    event.Skip();
}
