#pragma once
// The start-up splash: a borderless, top-most picture in the middle of the screen that closes
// itself after its time (a one-shot wx timer, no thread) or when it is clicked. Nothing else
// closes it: message boxes during start-up leave it up.
//
// Start-up blocks the event loop right after showing it (plug-ins, documents), so the window
// waits until its picture has been painted before it returns.

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <cstdint>

class CSplashWnd : public wxFrame {
public:
    // Shows the picture for the screen's height; the window destroys itself when done.
    CSplashWnd(wxWindow* parent, uint32_t milliseconds);
    ~CSplashWnd() override;
    uint32_t GetPictureId() const { return m_PictureId; }
    const wxBitmap& GetPicture() const { return m_Picture; }
    // The window that shows the picture (its client area).
    wxWindow* GetCanvas() const { return m_Canvas; }
    bool IsPainted() const { return m_Painted; }

private:
    void CloseNow();
    // Runs the toolkit's window events (map, expose, paint; no input) until the picture is
    // painted, at most a few seconds.
    void WaitUntilPainted();

    // Counts the modal boxes open: a start-up box takes the splash (the active window) as its
    // parent, so the splash must outlive it.
    class COpenBoxes : public wxModalDialogHook {
    public:
        int Enter(wxDialog*) override {
            ++m_Open;
            return wxID_NONE;
        }
        void Exit(wxDialog*) override { --m_Open; }
        int Open() const { return m_Open; }

    private:
        int m_Open = 0;
    };

    wxTimer m_Timer;
    COpenBoxes m_OpenBoxes;
    uint32_t m_PictureId = 0;
    wxBitmap m_Picture;
    wxWindow* m_Canvas = nullptr;
    bool m_Painted = false;
};

// Shows a splash when its picture can be made; null otherwise.
CSplashWnd* ShowSplashWindow(wxWindow* parent, uint32_t milliseconds);
