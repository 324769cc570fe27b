#include "shell/ui/splash_window.h"

#include <wx/display.h>
#include <wx/statbmp.h>

#include "shell/shell_options.h"
#include "shell/ui/command_images.h"

namespace {

wxSize PictureSize(uint32_t id) { return id == 383 ? wxSize(720, 450) : wxSize(480, 300); }

}  // namespace

CSplashWnd::CSplashWnd(wxWindow* parent, uint32_t milliseconds)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR | wxBORDER_NONE | (parent != nullptr ? wxFRAME_FLOAT_ON_PARENT : 0)),
      m_Timer(this) {
    m_PictureId = SplashPictureId(wxDisplay(0u).GetGeometry().GetHeight());
    const wxSize size = PictureSize(m_PictureId);
    auto* picture = new wxStaticBitmap(this, wxID_ANY, GetPictureImage(m_PictureId, size));
    SetClientSize(size);
    picture->SetSize(size);
    SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    picture->SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    picture->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { CloseNow(); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { CloseNow(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CloseNow(); });
    CentreOnScreen();
    Show();
    Update();
    m_Timer.StartOnce(static_cast<int>(milliseconds));
}

void CSplashWnd::CloseNow() {
    m_Timer.Stop();
    if (!IsBeingDeleted())
        Destroy();
}

CSplashWnd* ShowSplashWindow(wxWindow* parent, uint32_t milliseconds) {
    if (!GetPictureImage(SplashPictureId(wxDisplay(0u).GetGeometry().GetHeight()), wxSize(48, 30)).IsOk())
        return nullptr;
    return new CSplashWnd(parent, milliseconds);
}
