#pragma once
// The tree's pictures: node icons of the cell image lists drawn at the tree's icon size (our own
// simple drawings, one colour and letter per node kind; an icon library's SVG or PNG file drawn at
// that size), the overlay marks composed onto them (GTK's tree has no overlay images), and the
// nine display-state marks.
//
// A library's picture file is drawn by the icon drawer in a process of its own (explorer/icon_drawing.h),
// never on the window thread: until its picture arrives the node's own drawing stands in for it, and
// then every picture list that showed the stand-in gets the picture and tells its window.

#include <wx/bitmap.h>
#include <wx/imaglist.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "celltree/node_images.h"

struct DrawnIcon;

class CNodePictures {
public:
    // lists null: the program's image lists. size is in toolkit units; the pictures are drawn at
    // scale times as many screen pixels, so they stay sharp on a scaled screen.
    explicit CNodePictures(int size, CCellImageLists* lists = nullptr, double scale = GetDesktopScale());
    ~CNodePictures();
    CNodePictures(const CNodePictures&) = delete;
    CNodePictures& operator=(const CNodePictures&) = delete;
    // The views' picture size: the image lists' small or large size for the desktop.
    static int SizeFor(bool largeIcons);
    int GetSize() const { return m_Size; }
    double GetScale() const { return m_Scale; }

    // The image list the tree shows and the index of an image with an overlay (0: none).
    wxImageList& GetImageList() { return m_Images; }
    int GetImageIndex(int cellImage, int overlay);
    // Display states 1..9 as entries 0..8.
    wxImageList& GetStateList() { return m_States; }
    // Called (window thread) when pictures of the image list changed: a library picture arrived.
    void SetOnChanged(std::function<void()> changed) { m_OnChanged = std::move(changed); }
    // Library picture files decoded so far in this run (each file once per size), and those whose
    // drawing has not arrived yet.
    static int GetLibraryIconDecodeCount();
    static int GetLibraryIconsDrawing();

private:
    // The picture of an image with an overlay; waitingFor gets the library file whose drawing it
    // waits for (the stand-in is drawn meanwhile).
    wxBitmap Compose(int cellImage, int overlay, std::string* waitingFor) const;
    wxBitmap DrawIcon(const CellImage& image, bool selected, std::string* waitingFor) const;
    // An icon library's picture file at the picture size, decoded once per run; invalid while it is
    // drawn, and when it is refused (too large, too many pixels, too costly to draw: a trace line
    // says why) or cannot be read.
    wxBitmap LoadLibraryIcon(const CellImage& image, std::string* waitingFor) const;
    // A drawing arrived (window thread): every list that waited for it at this size takes it.
    static void TakeDrawnIcon(const std::string& file, int pixels, DrawnIcon icon);
    void ShowDrawnIcon(const std::string& file);

    CCellImageLists& m_Lists;
    int m_Size;
    double m_Scale;
    int m_Pixels;  // the pictures' size in screen pixels
    wxImageList m_Images;
    wxImageList m_States;
    std::map<std::pair<int, int>, int> m_Indexes;
    std::multimap<std::string, std::pair<int, int>> m_Waiting;  // by library file
    std::function<void()> m_OnChanged;
};
