#pragma once
// The "&Help" button (57670) of the program's dialogs.

#include <wx/button.h>

#include <string>

#include "foundation/command_ids.h"  // kHelpButtonCommand

// A Help button that opens document (the installed help) and is disabled while there is none,
// as the other Help items are: never enabled and inert.
wxButton* CreateHelpButton(wxWindow* parent, const std::string& document);
