#pragma once
// The "&Help" button (57670) of the program's dialogs.

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <string>

#include "foundation/command_ids.h"  // kHelpButtonCommand

// A Help button that opens document (the installed help) and is disabled while there is none,
// as the other Help items are: never enabled and inert.
wxButton* CreateHelpButton(wxWindow* parent, const std::string& document);
// OK, Cancel and that Help button laid out as the toolkit places a dialog's standard buttons.
wxSizer* CreateOkCancelHelpButtons(wxDialog* dialog, const std::string& document);
