#pragma once
// The X connection lost (the X server ended, the session's display went away): the toolkit would
// end the program at once with exit status 1, nothing kept. Instead the program is told, on its
// window thread, so it can end in order without a screen.

#include <functional>

// Takes over the X connection's fatal-error handling of the toolkit's display; onLost runs once, on
// the window thread, from inside the X call that found the connection gone, and should end the
// process: the toolkit cannot go on without its display. False when the display is not an X display or the X library
// cannot leave a lost connection for dead.
bool WatchDisplayLoss(std::function<void()> onLost);
// onLost is no longer called: a lost connection then ends the program as the X library does.
void StopWatchingDisplayLoss();
