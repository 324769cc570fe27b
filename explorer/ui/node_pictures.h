#pragma once
// The tree's pictures: node icons of the cell image lists drawn at the tree's icon size (our own
// simple drawings, one colour and letter per node kind; an icon library's SVG or PNG file drawn at
// that size), the overlay marks composed onto them (GTK's tree has no overlay images), and the
// nine display-state marks.

#include <wx/bitmap.h>
#include <wx/imaglist.h>

#include <map>
#include <utility>

#include "celltree/node_images.h"

class CNodePictures {
public:
    // lists null: the program's image lists. size is in toolkit units; the pictures are drawn at
    // scale times as many screen pixels, so they stay sharp on a scaled screen.
    explicit CNodePictures(int size, CCellImageLists* lists = nullptr, double scale = GetDesktopScale());
    // The views' picture size: the image lists' small or large size for the desktop.
    static int SizeFor(bool largeIcons);
    int GetSize() const { return m_Size; }
    double GetScale() const { return m_Scale; }

    // The image list the tree shows and the index of an image with an overlay (0: none).
    wxImageList& GetImageList() { return m_Images; }
    int GetImageIndex(int cellImage, int overlay);
    // Display states 1..9 as entries 0..8.
    wxImageList& GetStateList() { return m_States; }
    // Library picture files decoded so far in this run (each file once per size).
    static int GetLibraryIconDecodeCount();

private:
    wxBitmap DrawIcon(const CellImage& image, bool selected) const;
    // An icon library's picture file at the picture size, decoded once per run; invalid when it is
    // refused (too large, too many pixels: a trace line says why) or cannot be read.
    wxBitmap LoadLibraryIcon(const CellImage& image) const;

    CCellImageLists& m_Lists;
    int m_Size;
    double m_Scale;
    int m_Pixels;  // the pictures' size in screen pixels
    wxImageList m_Images;
    wxImageList m_States;
    std::map<std::pair<int, int>, int> m_Indexes;
};
