#pragma once
// An X connection of the test's own: the pointer moved and its left button pressed through XTest,
// and the screen's pixels read as the X server holds them, all without waiting for or processing
// events. Unlike wxUIActionSimulator (which yields after each event) these calls may be made from
// a timer inside the toolkit's drag loop, where the motions and the release of a real drag have to
// come from. Each read shows the screen as the X server holds it now (read through wxScreenDC during
// a drag, the screen still showed the rows as they were before the drag). Places and sizes are in
// the program's coordinates, whatever the toolkit's scale (GDK_SCALE) makes of them on the server.

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

class XTestConnection {
public:
    XTestConnection();  // connects to DISPLAY
    ~XTestConnection();
    XTestConnection(const XTestConnection&) = delete;
    XTestConnection& operator=(const XTestConnection&) = delete;

    bool Ok() const { return m_Display != nullptr; }
    // Each call has reached the X server when it returns.
    void MoveTo(const wxPoint& screen);
    void PressLeft();
    void ReleaseLeft();
    // The Ctrl key (left) held down or let go.
    void HoldControl(bool down);
    // One notch of the mouse wheel (X buttons 4 and 5) where the pointer is: toward the end of the
    // text when down.
    void TurnWheel(bool down);
    // The screen's pixels in the rectangle (screen coordinates, cut to the screen); empty when
    // nothing is left of it.
    wxImage ReadScreen(const wxRect& area);
    // The share (0 to 1) of the rectangle's pixels on screen within 8 of the colour in each channel;
    // 0 when nothing of it is on screen.
    double ShareInColour(const wxRect& area, const wxColour& colour);

    // A key (an X keysym, XK_Escape...) pressed and let go, to whatever window has the X focus.
    void PressKey(unsigned long keysym);
    // The top-level windows shown, bottom first, by title and place, in the order the server
    // stacks them: straight under the root without a window manager; under one, the manager's
    // frames, each with its place and the title and X window of the window it holds.
    struct StackedWindow {
        std::string title;
        wxRect rect;
        unsigned long id = 0;  // the program's X window
    };
    std::vector<StackedWindow> StackedWindows();
    // Another program's request that a top-level window take a size (no window manager stands
    // between: the server applies it at once).
    void ResizeWindow(unsigned long id, const wxSize& size);

    // Whether a window manager runs on the display (it names its check window on the root, and
    // that window names itself while the manager lives).
    bool WindowManagerRunning();
    // A plain window of this connection's own, mapped on the root window (no toolkit waits to show
    // it), and its end.
    unsigned long MapPlainWindow();
    void DestroyPlainWindow(unsigned long id);
    // A window's rectangle in screen coordinates, as the server holds it.
    wxRect ScreenRect(unsigned long id);
    // The borders a window manager says it put around a window (left, right, top, bottom);
    // nothing when it has not said.
    struct FrameExtents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    std::optional<FrameExtents> GetFrameExtents(unsigned long id);
    // Says a window's borders as a window manager does (_NET_FRAME_EXTENTS, in server pixels).
    void SetFrameExtents(unsigned long id, const FrameExtents& extents);
    // The states a window asks the window manager for (_NET_WM_STATE: "_NET_WM_STATE_ABOVE"...).
    std::vector<std::string> WindowStates(unsigned long id);

private:
    _XDisplay* m_Display = nullptr;
};
