#pragma once
// A window manager keeps a window at least as large as the minimum the program sets. Without one,
// another program can still make the window smaller (an X resize request): GTK then lays it out at
// that size and every notebook and toolbar in it complains that its parts do not fit. From this
// call on, such a size is never laid out: the window is put back to its minimum at once, as a
// window manager would have kept it.

class wxTopLevelWindow;

void KeepAtLeastMinimumSize(wxTopLevelWindow& window);
