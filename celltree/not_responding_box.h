#pragma once
// The "Remote Folder not responding" box: a small always-on-top box with one Cancel button that
// the request queue's watchdog shows while a remote request of a folder stays silent. The core
// never touches a window: it asks the installed INotRespondingBox, which the window program
// implements (it shows the box on its own thread) and tests fake. With nothing installed no box
// is shown.
//
// The placement of boxes shown at the same time is process-wide: each further box opens lower
// and further right, and once every box is gone the next one opens at the first place again.

#include <string>
#include <vector>

#include "foundation/installed_service.h"
#include "platform/event.h"

// What the watchdog asks to show.
struct NotRespondingBoxRequest {
    std::string caption;
    std::string text;
    int x = 0;  // top-left corner on the screen, in pixels
    int y = 0;
    // The box sets userCancel when the user presses Cancel and boxClosed when its window is
    // closed any other way (also when asked to close, below).
    platform::Event boxClosed;
    platform::Event userCancel;
    // The box is not shown when one of these is already set, and closes itself (setting
    // boxClosed) as soon as one of them is set while it is shown. boxClosed is among them.
    std::vector<platform::Event> endEvents;
};

class INotRespondingBox {
public:
    virtual ~INotRespondingBox() = default;
    // Shows the box and returns once it is gone. May be called from any thread and by several
    // threads at once (one box each); the implementation shows it on its own window thread.
    // False when no box was shown.
    virtual bool ShowAndWait(const NotRespondingBoxRequest& request) = 0;
    // Height of the system's message font in pixels (the box's unit of measure).
    virtual int GetMessageFontHeight() { return 15; }
};

// Shows nothing and returns at once.
class NullNotRespondingBox : public INotRespondingBox {
public:
    bool ShowAndWait(const NotRespondingBoxRequest&) override { return false; }
};

template <>
INotRespondingBox& NullServiceOf<INotRespondingBox>();

using ScopedNotRespondingBox = InstalledService<INotRespondingBox>::Scope;
inline INotRespondingBox& CurrentNotRespondingBox() { return InstalledService<INotRespondingBox>::Get(); }

// The cascade of boxes shown at the same time.
struct NotRespondingBoxPosition {
    int x = 0;
    int y = 0;
};
// A box is about to open: its place for the font height h (x = y = 20·h + the cascade offset),
// and the cascade moves on by 0.67·h − offset/10 pixels (at least 5).
NotRespondingBoxPosition OpenNotRespondingBoxPlace(int fontHeight);
// A box has gone; when none is left the cascade starts again at its first place.
void CloseNotRespondingBoxPlace();
