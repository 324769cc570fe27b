// Saves what the X display shows as a PNG file: screen_grab OUTPUT.png [X Y WIDTH HEIGHT]
// (the whole screen, or the rectangle given in screen pixels, e.g. one window's frame).
// Used by scripts/run-sample to show the window program on a machine without a desktop.
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include <cstdio>

#include "tools/tool_arguments.h"

namespace {

const char kUsage[] =
    "usage: screen_grab OUTPUT.png [X Y WIDTH HEIGHT]\n"
    "Saves the whole X screen, or the rectangle given in screen pixels, as a PNG file.\n";

class ScreenGrabApp : public wxApp {
public:
    bool OnInit() override {
        long values[4] = {0, 0, 0, 0};
        bool valid = argc == 2 || argc == 6;
        for (int i = 2; valid && i < argc; ++i)
            valid = argv[i].ToLong(&values[i - 2]) && values[i - 2] >= 0;
        if (!valid) {
            std::fputs(kUsage, stderr);
            return false;
        }
        m_Output = argv[1];
        if (argc == 6)
            m_Area = wxRect(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                            static_cast<int>(values[3]));
        return true;
    }

    // Grabs at once instead of running an event loop.
    int OnRun() override {
        wxInitAllImageHandlers();
        wxScreenDC screen;
        wxRect area(wxPoint(0, 0), screen.GetSize());
        if (!m_Area.IsEmpty())
            area.Intersect(m_Area);
        if (area.IsEmpty()) {
            std::fprintf(stderr, "screen_grab: the rectangle lies off the screen\n");
            return 1;
        }
        wxBitmap bitmap(area.width, area.height, 24);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
        memory.SelectObject(wxNullBitmap);
        if (!bitmap.SaveFile(m_Output, wxBITMAP_TYPE_PNG)) {
            std::fprintf(stderr, "screen_grab: cannot write %s\n", static_cast<const char*>(m_Output.utf8_str()));
            return 1;
        }
        return 0;
    }

private:
    wxString m_Output;
    wxRect m_Area;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ScreenGrabApp);

// The arguments are checked before the toolkit starts: the usage needs no display.
int main(int argc, char** argv) {
    int exitCode = 0;
    if (!tool_arguments::Operands(argc, argv, kUsage, exitCode))
        return exitCode;
    return wxEntry(argc, argv);
}
