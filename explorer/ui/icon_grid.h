#pragma once
// An icon view arranged by itself: each item a picture above its label, in rows from left to
// right, wrapped at the window's width and arranged anew when the width changes, scrolled up and
// down. One item is selected at most; the user chooses it with the mouse or the arrow keys, Home
// and End (other keys go on to the dialog: Return, Escape, Tab).

#include <wx/scrolwin.h>

#include <functional>
#include <vector>

class wxImageList;

class CIconGrid : public wxScrolledCanvas {
public:
    // cell: the width and height of each item's place, picture and label in it.
    CIconGrid(wxWindow* parent, wxWindowID id, const wxSize& size, int cell);

    // The pictures of the items (not owned; it outlives the view).
    void SetImageList(wxImageList* images);
    void AppendItem(const wxString& label, int image);
    int GetItemCount() const { return static_cast<int>(m_Items.size()); }
    wxString GetItemText(int item) const;
    // The selected item, -1 for none.
    int GetSelection() const { return m_Selection; }
    // Selects the item (the callback is not called): only the user's choice is told.
    void Select(int item);
    // Scrolls the item into view, now and after every new arrangement.
    void EnsureVisible(int item);
    // The item's place in client coordinates (scrolled); empty for no such item.
    wxRect GetItemRect(int item) const;
    // The item at a point in client coordinates, -1 for none.
    int HitTest(const wxPoint& point) const;
    // Items per row in the current arrangement.
    int GetColumnCount() const { return m_Columns; }
    // Called with the item the user selected.
    void SetOnSelected(std::function<void(int)> onSelected) { m_OnSelected = std::move(onSelected); }

private:
    struct Item {
        wxString label;
        int image = -1;
    };
    void Arrange();
    void SelectByUser(int item);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);

    std::vector<Item> m_Items;
    wxImageList* m_Images = nullptr;
    int m_Cell;
    int m_Columns = 1;
    int m_Selection = -1;
    int m_KeepInView = -1;
    std::function<void(int)> m_OnSelected;
};
