#include "shell/ui/work_area_fit.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <memory>

namespace {

// Corrections made after the first fit: the borders arrive once (a second time when the manager
// changes its mind about the title bar); a user who makes the window larger later is left alone.
constexpr int kWorkAreaCorrections = 2;

// Fits the window again whenever wx learns that its outer rectangle reaches past the area.
class CWorkAreaKeeper {
public:
    CWorkAreaKeeper(wxTopLevelWindow& window, const wxRect& area) : m_Window(window), m_Area(area) {}

    void OnSize(wxSizeEvent& event) {
        event.Skip();
        if (m_Left <= 0 || m_Area.Contains(m_Window.GetRect()))
            return;
        --m_Left;
        m_Window.CallAfter([window = &m_Window, area = m_Area] { window->SetSize(area); });
    }

private:
    wxTopLevelWindow& m_Window;
    wxRect m_Area;
    int m_Left = kWorkAreaCorrections;
};

}  // namespace

wxRect WorkAreaOf(const wxTopLevelWindow& window) {
    const int display = wxDisplay::GetFromWindow(&window);
    return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
}

void FitToWorkArea(wxTopLevelWindow& window) {
    const wxRect area = WorkAreaOf(window);
    auto keeper = std::make_shared<CWorkAreaKeeper>(window, area);
    window.Bind(wxEVT_SIZE, [keeper](wxSizeEvent& event) { keeper->OnSize(event); });
    window.SetSize(area);
}
