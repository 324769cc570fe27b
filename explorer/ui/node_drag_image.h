#pragma once
// The picture a node drag shows under the pointer: the node's picture and name in the selection
// colours, as the tree draws its chosen item.

#include <wx/bitmap.h>
#include <wx/dnd.h>
#include <wx/timer.h>

class wxImageList;
class wxTreeCtrl;
class wxTreeItemId;

// The picture beside the name; textSize is the name's extent in the window's font.
wxBitmap MakeNodeDragImage(const wxBitmap& picture, const wxString& name, const wxSize& textSize, const wxFont& font);
// The image for a drag from window: picture number picture of pictures (none below 0) and name in
// the window's font.
wxBitmap MakeWindowDragImage(const wxWindow& window, const wxImageList* pictures, int picture, const wxString& name);
// The image for a drag of a tree's item: its picture and its label in the tree's font.
wxBitmap MakeTreeItemDragImage(const wxTreeCtrl& tree, const wxTreeItemId& item);
// Draws item (none: nothing) as the tree's drop place instead of drawn, which then names it.
void MoveTreeDropPlace(wxTreeCtrl& tree, wxTreeItemId& drawn, const wxTreeItemId& item);

// A drop source showing image while the drag runs. wxGTK 3 sizes and places its drag window for
// the image but leaves it unpainted (an empty grey square): the image is painted into it here,
// once the drag loop runs and the window exists.
class CNodeDropSource : public wxDropSource {
public:
    CNodeDropSource(wxDataObject& data, wxWindow& window, const wxBitmap& image);
    ~CNodeDropSource() override;
    CNodeDropSource(const CNodeDropSource&) = delete;
    CNodeDropSource& operator=(const CNodeDropSource&) = delete;

#ifdef __WXGTK3__
    wxDragResult DoDragDrop(int flags) override;

private:
    class PainterTimer : public wxTimer {
    public:
        explicit PainterTimer(CNodeDropSource& source) : m_Source(source) {}
        void Notify() override { m_Source.PaintDragWindow(); }

    private:
        CNodeDropSource& m_Source;
    };
    void PaintDragWindow();

    wxBitmap m_Image;
    PainterTimer m_PainterTimer{*this};
    unsigned long m_PaintHandler = 0;
#endif
};
