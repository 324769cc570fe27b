/*
 * Shows a start-up picture and takes it down after a time or a click. The constructor composes the
 * picture, shows the window and blocks until the canvas has painted or a limit has passed; only
 * then does it start counting modal boxes and start the timer. Timer and clicks all lead to
 * CloseNow, which puts off the end while a box is open.
 */
#include "shell/ui/splash_window.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/evtloop.h>

#include <chrono>
#include <memory>

#include "shell/shell_options.h"
#include "shell/ui/command_images.h"

namespace {

constexpr int kRetryCloseMs = 250;

wxSize PictureSize(uint32_t id) { return id == 383 ? wxSize(720, 450) : wxSize(480, 300); }

// Long enough for any X server to map and expose a window; a start-up never waits longer.
constexpr std::chrono::seconds kPaintWaitLimit{3};

}  // namespace

CSplashWnd::CSplashWnd(wxWindow* parent, uint32_t milliseconds)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR | wxBORDER_NONE | (parent != nullptr ? wxFRAME_FLOAT_ON_PARENT : 0)),
      m_Timer(this) {
    m_PictureId = SplashPictureId(wxDisplay(0u).GetGeometry().GetHeight());
    const wxSize size = PictureSize(m_PictureId);
    // Laid on white once, so each paint copies opaque pixels.
    m_Picture = wxBitmap(size, 24);
    {
        // The inner block ends the memory DC, which releases the bitmap before the paint handler
        // draws it.
        wxMemoryDC memory(m_Picture);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        if (const wxBitmap picture = GetPictureImage(m_PictureId, size); picture.IsOk())
            memory.DrawBitmap(picture, 0, 0, true);
    }
    m_Canvas = new wxWindow(this, wxID_ANY, wxPoint(0, 0), size);
    m_Canvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_Canvas->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(m_Canvas);
        dc.DrawBitmap(m_Picture, 0, 0);
        m_Painted = true;
    });
    SetClientSize(size);
    SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    m_Canvas->SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    m_Canvas->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { CloseNow(); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { CloseNow(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CloseNow(); });
    CentreOnScreen();
    Show();
    WaitUntilPainted();
    // Boxes are counted from here on; one opened earlier would not be seen by CloseNow.
    m_OpenBoxes.Register();
    // Started after the paint, so the wait does not use up the display time.
    m_Timer.StartOnce(static_cast<int>(milliseconds));
}

void CSplashWnd::WaitUntilPainted() {
    if (wxTheApp == nullptr)
        return;
    // Start-up runs before the main loop: a loop of its own then.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> own;
    if (loop == nullptr) {
        own.reset(wxTheApp->GetTraits()->CreateEventLoop());
        loop = own.get();
    }
    // Only window events run here: no input, no timer, no other program work.
    const auto limit = std::chrono::steady_clock::now() + kPaintWaitLimit;
    while (!m_Painted && std::chrono::steady_clock::now() < limit)
        loop->YieldFor(wxEVT_CATEGORY_UI);
}

// The hook is taken off wx's list before the member it lives in goes away.
CSplashWnd::~CSplashWnd() { m_OpenBoxes.Unregister(); }

void CSplashWnd::CloseNow() {
    m_Timer.Stop();
    // Destroying the window would take a box that is its child with it. It is hidden instead, and
    // the timer asks again every 250 ms until the count is 0.
    if (m_OpenBoxes.Open() > 0) {
        Hide();
        m_Timer.StartOnce(kRetryCloseMs);
        return;
    }
    if (!IsBeingDeleted())
        Destroy();
}

CSplashWnd* ShowSplashWindow(wxWindow* parent, uint32_t milliseconds) {
    // A small trial image shows whether the picture can be made before any window is created.
    if (!GetPictureImage(SplashPictureId(wxDisplay(0u).GetGeometry().GetHeight()), wxSize(48, 30)).IsOk())
        return nullptr;
    return new CSplashWnd(parent, milliseconds);
}
