#pragma once
// Counts the critical messages GLib logs in this process (GTK's failed checks, such as a widget
// given less room than its parts need). No GLib headers are installed: the log functions are
// looked up in the loaded library.

#include <string>

namespace glib_log {

// Installs a log writer that counts criticals and hands every message on to GLib's default
// writer. GLib takes one writer per process, before it logs anything: call first in main.
void InstallCriticalCounter();

// The critical messages logged since the counter was installed (-1 when GLib offered no writer).
int CriticalCount();
// The critical and warning messages logged since then (-1 likewise), and the last one's text.
int CriticalOrWarningCount();
std::string LastCriticalOrWarning();

}  // namespace glib_log
