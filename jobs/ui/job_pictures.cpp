/*
 * Draws the job views' pictures in code, so they fit the icon size a view asks for.
 * MakeJobImageList calls Draw once for each look and adds the bitmaps in a fixed order, because
 * the views refer to them by index.
 */
#include "jobs/ui/job_pictures.h"

#include <wx/dcmemory.h>

namespace {

enum class Look { Folder, OpenFolder, File, SelectedFile, MissingFile };

wxBitmap Draw(Look look, int size) {
    wxBitmap bitmap(size, size);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // The unit that shapes are measured in, at least 1 so that tiny sizes still draw. At size 32
    // it is 4: the folder body starts at (4, 12) and is 24 wide and 12 high.
    const int m = std::max(1, size / 8);
    if (look == Look::Folder || look == Look::OpenFolder) {
        const wxColour yellow(222, 176, 60);
        dc.SetPen(wxPen(yellow.ChangeLightness(70)));
        dc.SetBrush(wxBrush(look == Look::OpenFolder ? yellow.ChangeLightness(120) : yellow));
        dc.DrawRectangle(m, m * 2, size / 2 - m, m * 2);
        dc.DrawRectangle(m, m * 3, size - 2 * m, size - 5 * m);
    } else {
        dc.SetPen(wxPen(wxColour(90, 90, 90)));
        dc.SetBrush(look == Look::SelectedFile ? wxBrush(wxColour(200, 220, 250)) : *wxWHITE_BRUSH);
        dc.DrawRectangle(m * 2, m, size - 4 * m, size - 2 * m);
        for (int line = 3; line < 7; ++line)
            dc.DrawLine(m * 3, m * line, size - 3 * m, m * line);
        if (look == Look::MissingFile) {
            dc.SetPen(wxPen(wxColour(200, 40, 40), std::max(1, size / 12)));
            dc.DrawLine(m, m, size - m, size - m);
            dc.DrawLine(size - m, m, m, size - m);
        }
    }
    // The bitmap must be released from the DC before it is used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

std::unique_ptr<wxImageList> MakeJobImageList(int size) {
    auto list = std::make_unique<wxImageList>(size, size, false, 5);
    for (Look look : {Look::Folder, Look::OpenFolder, Look::File, Look::SelectedFile, Look::MissingFile})
        list->Add(Draw(look, size));
    return list;
}
