// Saves what the X display shows (the whole screen) as a PNG file: screen_grab OUTPUT.png
// Used by scripts/run-sample to show the window program on a machine without a desktop.
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include <cstdio>

namespace {

class ScreenGrabApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 2) {
            std::fprintf(stderr, "usage: screen_grab OUTPUT.png\n");
            return false;
        }
        m_Output = argv[1];
        return true;
    }

    // Grabs at once instead of running an event loop.
    int OnRun() override {
        wxInitAllImageHandlers();
        wxScreenDC screen;
        const wxSize size = screen.GetSize();
        wxBitmap bitmap(size.x, size.y, 24);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        memory.SelectObject(wxNullBitmap);
        if (!bitmap.SaveFile(m_Output, wxBITMAP_TYPE_PNG)) {
            std::fprintf(stderr, "screen_grab: cannot write %s\n", static_cast<const char*>(m_Output.utf8_str()));
            return 1;
        }
        return 0;
    }

private:
    wxString m_Output;
};

}  // namespace

wxIMPLEMENT_APP(ScreenGrabApp);
