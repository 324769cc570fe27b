#pragma once
// A window manager on the test's display, so a window test sees windows framed, placed and
// measured as a user's desktop shows them.

#include <sys/types.h>
#include <wx/gdicmn.h>

#include <string>

class wxWindow;
class XTestConnection;

// The X window of a top-level window; 0 when it has none yet.
unsigned long WindowXid(wxWindow& window);

// Where a frame counts as settled: anywhere, or only once away from the screen's corner (for a
// window that may map there first and be placed after).
enum class SettlesAt { kAnywhere, kAwayFromTheCorner };

// The frame (the whole window the user sees) of the window titled title once it stays put; an
// empty rectangle when it never showed.
wxRect SettledFrameOf(XTestConnection& x, const std::string& title, SettlesAt where = SettlesAt::kAnywhere);

// A window manager on the test's display: the one running there already (a display given to the
// tests), else an openbox of the test's own while it lives; nothing when none is installed. When
// its openbox ends, the toolkit is told that windows have no borders again.
class ScopedOpenbox {
public:
    ScopedOpenbox();
    ~ScopedOpenbox();
    ScopedOpenbox(const ScopedOpenbox&) = delete;
    ScopedOpenbox& operator=(const ScopedOpenbox&) = delete;

    // Given, or started and still running (an exec that failed ends the child at once).
    bool Running() const;
    // Waits until the manager frames a newly mapped window: it names itself on the root window
    // before it takes new windows, and a window mapped in between is never framed.
    bool FramesWindows(XTestConnection& x);

private:
    bool m_Given = false;
    pid_t m_Pid = 0;
};
