#pragma once
// Appending a submenu that opens on a click as well as on hover and the Right key.

#include <wx/menu.h>

// Appends submenu (the menu takes it) under text.
//
// wxGTK 3.2 shows a submenu's GtkMenu as soon as it is appended, before anything pops it up.
// GTK then takes a click on the parent item for a click on a submenu that is already open: the
// press opens nothing and the release closes it, so the submenu opened only by hover or the
// Right key. Hiding the GtkMenu again leaves its showing to GTK's popup.
wxMenuItem* AppendSubmenu(wxMenu& menu, wxMenu* submenu, const wxString& text);
