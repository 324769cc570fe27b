#pragma once
// Machine pictures as bitmaps: the picture library's strip cut into its pictures when the library
// is installed, else the program's own drawings; the list's row images are a picture with the
// activity mark in its corner. The strip is drawn apart (explorer/icon_drawing.h): the program's
// own pictures show until it arrives, and stay when it is refused (a trace line says why).

#include <wx/bitmap.h>
#include <wx/imaglist.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CMachinePictures {
public:
    // Pictures of size x size pixels.
    explicit CMachinePictures(int size);
    ~CMachinePictures();
    CMachinePictures(const CMachinePictures&) = delete;
    CMachinePictures& operator=(const CMachinePictures&) = delete;

    int GetSize() const { return m_Size; }
    // The number of images of the picture list: the first picture index plus the pictures, so a
    // machine's picture is image RowPicture(index, GetCount()).
    int GetCount() const;
    // Image index (the first picture index and up); a blank one for any other index.
    wxBitmap GetPicture(int index) const;
    // The picture's name; empty when it has none.
    std::string GetName(int index) const;

    // An image list of the pictures and their activity marks as one bitmap each, built as rows
    // ask for them.
    wxImageList& GetRowImages() { return m_RowImages; }
    // The row image of picture index with activity mark 0 (none) to 5.
    int GetRowImage(int index, int activity);

    // Called (window thread) when the library's pictures replaced the program's: count, names,
    // pictures and row images are new.
    void SetOnChanged(std::function<void()> changed) { m_OnChanged = std::move(changed); }
    // True while the library's strip, asked for by the first list of the run, is being drawn.
    static bool IsLibraryDrawing();
    // The library's pictures arrived.
    void LibraryArrived();

private:
    void LoadLibrary();
    void LoadBuiltins();

    int m_Size;
    std::vector<wxBitmap> m_Pictures;  // from the first picture index on
    std::vector<std::string> m_Names;
    wxImageList m_RowImages;
    std::map<std::pair<int, int>, int> m_RowIndexes;
    std::function<void()> m_OnChanged;
};
