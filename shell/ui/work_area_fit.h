#pragma once
// The outer window (its frame and title bar included) placed over the desktop's work area.
//
// wxGTK knows the size of a window manager's frame only once the window is mapped and the manager
// has said so; a size set before that becomes the size of the window inside the frame, and the
// frame then reaches past the work area by its borders (the status bar below the panel). So the
// fit is made again when the frame's borders become known, a bounded number of times.

class wxTopLevelWindow;
class wxRect;

// The work area of the display that holds the window (the first display when none does).
wxRect WorkAreaOf(const wxTopLevelWindow& window);
// Sets the window's outer rectangle to its display's work area and keeps it there while the
// window manager's borders arrive.
void FitToWorkArea(wxTopLevelWindow& window);
