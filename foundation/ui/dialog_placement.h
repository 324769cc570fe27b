#pragma once
// A dialog placed centred over the window it belongs to and wholly on the screen's work area
// (the rule is PlaceDialog's), at its present size.

class wxDialog;

// The window the dialog belongs to is its parent's top-level window, else the active window or the
// main window, whichever is shown; none places it over the screen.
void PlaceDialogOverOwner(wxDialog& dialog);
