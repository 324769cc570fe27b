#pragma once
// The start-up splash: a borderless, top-most picture in the middle of the screen that closes
// itself after its time (a one-shot wx timer, no thread) or when it is clicked. Nothing else
// closes it: message boxes during start-up leave it up.

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>

class CSplashWnd : public wxFrame {
public:
    // Shows the picture for the screen's height; the window destroys itself when done.
    CSplashWnd(wxWindow* parent, uint32_t milliseconds);
    uint32_t GetPictureId() const { return m_PictureId; }

private:
    void CloseNow();

    wxTimer m_Timer;
    uint32_t m_PictureId = 0;
};

// Shows a splash when its picture can be made; null otherwise.
CSplashWnd* ShowSplashWindow(wxWindow* parent, uint32_t milliseconds);
