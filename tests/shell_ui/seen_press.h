#pragma once
// A press of the left button the program has seen. Right after a click, or while the windows are
// laid out anew, the toolkit at times drops a press the X server took: the button is down but no
// widget ever sees it. Then the button is let go and pressed again, each press a double click's
// interval after the one before, so no two of them make a double click.

#include <wx/settings.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "gui_test_support.h"
#include "x_test_connection.h"

// How long a press is given to arrive before it is sent again.
inline std::chrono::milliseconds PressRetryInterval() {
    return std::chrono::milliseconds(2 * std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC), 400));
}

// Presses until seen() holds (a few tries); false when no press came.
inline bool PressLeftSeen(XTestConnection& x, const std::function<bool()>& seen, int tries = 5) {
    for (int i = 0; i < tries; ++i) {
        if (i > 0)
            x.ReleaseLeft();
        x.PressLeft();
        if (RunEventsUntil(seen, PressRetryInterval()))
            return true;
    }
    return false;
}
