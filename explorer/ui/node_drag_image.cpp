/*
 * Draws the bitmap that follows the pointer during a drag, keeps a tree's drop highlight on one
 * item, and shows the bitmap while wxDropSource runs the drag. A tree item's picture and label go
 * through MakeWindowDragImage, which measures the name, to MakeNodeDragImage, which does the
 * drawing. Under GTK the result is handed to the toolkit as an icon. Under GTK 3 a one-shot timer
 * also connects a draw handler to the drag window, and the destructor disconnects it.
 */
#include "explorer/ui/node_drag_image.h"

#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/imaglist.h>
#include <wx/settings.h>
#include <wx/treectrl.h>

#include <algorithm>

#ifdef __WXGTK3__
#include "foundation/ui/gtk_call.h"
#endif

namespace {

#ifdef __WXGTK__
wxIcon DragIconOf(const wxBitmap& image) {
    wxIcon icon;
    // An invalid bitmap has no pixels to copy, so the icon stays invalid as well.
    if (image.IsOk())
        icon.CopyFromBitmap(image);
    return icon;
}
#endif

#ifdef __WXGTK3__
using SignalConnect = unsigned long (*)(void* instance, const char* signal, void (*handler)(), void* data,
                                        void* destroy, int flags);
using SignalDisconnect = void (*)(void* instance, unsigned long handler);
using QueueDraw = void (*)(GtkWidget* widget);

// A draw handler, called from C: no exception may leave it (an image that cannot be drawn leaves
// the window blank for this frame).
int PaintNodeDragImage(GtkWidget*, cairo_t* cr, void* image) {
    try {
        static_cast<const wxBitmap*>(image)->Draw(cr, 0, 0, false);
    } catch (...) {
    }
    return 1;  // painted: GTK's own drawing would cover it
}
#endif

}  // namespace

wxBitmap MakeNodeDragImage(const wxBitmap& picture, const wxString& name, const wxSize& textSize, const wxFont& font) {
    constexpr int kPad = 2;
    const int pictureWidth = picture.IsOk() ? picture.GetWidth() : 0;
    const int pictureHeight = picture.IsOk() ? picture.GetHeight() : 0;
    const int width = kPad + pictureWidth + kPad + textSize.x + kPad;
    // A 16x16 picture with a 50x13 name gives a width of 2+16+2+50+2 = 72 and a height of 16+4 =
    // 20; the name is then drawn at x 20, y (20-13)/2 = 3. Without a picture both left pads
    // remain, so the name starts at x 4.
    const int height = std::max(pictureHeight, textSize.y) + 2 * kPad;
    wxBitmap image(width, height, 24);
    wxMemoryDC dc(image);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.Clear();
    if (picture.IsOk())
        dc.DrawBitmap(picture, kPad, (height - pictureHeight) / 2, true);
    dc.SetFont(font);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    dc.DrawText(name, kPad + pictureWidth + kPad, (height - textSize.y) / 2);
    // The bitmap must leave the device context before anyone else uses it.
    dc.SelectObject(wxNullBitmap);
    return image;
}

wxBitmap MakeWindowDragImage(const wxWindow& window, const wxImageList* pictures, int picture, const wxString& name) {
    // A negative number or a missing list gives the null bitmap, for which only the name is drawn.
    const wxBitmap bitmap = picture >= 0 && pictures != nullptr ? pictures->GetBitmap(picture) : wxNullBitmap;
    return MakeNodeDragImage(bitmap, name, window.GetTextExtent(name), window.GetFont());
}

wxBitmap MakeTreeItemDragImage(const wxTreeCtrl& tree, const wxTreeItemId& item) {
    return MakeWindowDragImage(tree, tree.GetImageList(), tree.GetItemImage(item), tree.GetItemText(item));
}

void MoveTreeDropPlace(wxTreeCtrl& tree, wxTreeItemId& drawn, const wxTreeItemId& item) {
    // Drag-overs repeat for the same item; returning here spares it a switch off and on. Two
    // invalid ids also compare equal.
    if (drawn == item)
        return;
    if (drawn.IsOk())
        tree.SetItemDropHighlight(drawn, false);
    // Overwritten only after the old highlight is gone, since drawn is the one record of where it
    // was.
    drawn = item;
    if (item.IsOk())
        tree.SetItemDropHighlight(item, true);
}

#ifdef __WXGTK__
CNodeDropSource::CNodeDropSource(wxDataObject& data, wxWindow& window, const wxBitmap& image)
    : wxDropSource(data, &window, DragIconOf(image), DragIconOf(image), DragIconOf(image))
#ifdef __WXGTK3__
      ,
      m_Image(image)
#endif
{
}
#else
// Elsewhere the toolkit shows its own drag feedback (its drop sources take cursors).
CNodeDropSource::CNodeDropSource(wxDataObject& data, wxWindow& window, const wxBitmap&) : wxDropSource(data, &window) {}
#endif

CNodeDropSource::~CNodeDropSource() {
#ifdef __WXGTK3__
    // The drag window outlives the drag; its painter must not outlive the image.
    if (m_PaintHandler != 0 && m_iconWindow != nullptr)
        if (const auto disconnect = GtkCall<SignalDisconnect>("g_signal_handler_disconnect"))
            disconnect(m_iconWindow, m_PaintHandler);
#endif
}

#ifdef __WXGTK3__
wxDragResult CNodeDropSource::DoDragDrop(int flags) {
    // The timer fires inside the drag loop, after the drag window was made.
    m_PainterTimer.StartOnce(1);
    const wxDragResult result = wxDropSource::DoDragDrop(flags);
    // A drag that ended before the timer fired must not have its window painted afterwards.
    m_PainterTimer.Stop();
    return result;
}

void CNodeDropSource::PaintDragWindow() {
    if (m_PaintHandler != 0 || m_iconWindow == nullptr || !m_Image.IsOk())
        return;
    const auto connect = GtkCall<SignalConnect>("g_signal_connect_data");
    const auto queueDraw = GtkCall<QueueDraw>("gtk_widget_queue_draw");
    if (connect == nullptr || queueDraw == nullptr)
        return;
    // The handler gets the address of the member m_Image, not a copy, so the connection is valid
    // only as long as this object.
    m_PaintHandler =
        connect(m_iconWindow, "draw", reinterpret_cast<void (*)()>(&PaintNodeDragImage), &m_Image, nullptr, 0);
    // The window may already have been drawn without the handler, so a new draw is requested.
    queueDraw(m_iconWindow);
}
#endif
