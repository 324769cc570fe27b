#pragma once
// GLib's quark table (the strings it interns) starts as a block its start-up constructor
// allocates. When the table fills, GLib copies it to a larger block and drops the first one on
// purpose (its look-ups take no lock), so that block is left without an owner: the window tests
// make that many quarks (the file chooser's themes). LeakSanitizer reports it whenever no stale
// copy of its address happens to be left, and with GLib's frames unwound no further than g_malloc
// no suppression can tell it from a leak of our own. It is named to the leak check instead.

namespace glib_quarks {

// Marks the quark table GLib holds now as kept for the life of the process. Call first in main,
// before the toolkit makes its quarks. False when the table was not found (no leak check, or a
// GLib that keeps it differently).
bool KeepFirstTable();

}  // namespace glib_quarks
