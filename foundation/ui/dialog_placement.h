#pragma once
// Where every dialog and message box opens: centred over the window it belongs to and wholly on
// the screen's work area (the rule is PlaceDialog's), measured with the frame a window manager
// draws around it and around its owner.

#include <wx/event.h>

class wxDialog;
class wxWindow;
typedef struct _GtkWidget GtkWidget;

// The window the dialog belongs to is its parent's top-level window, else the active window or the
// main window, whichever is shown; none places it over the screen. A window manager's frame is
// learned only as the dialog shows: the dialog is placed again once, when its frame arrives.
void PlaceDialogOverOwner(wxDialog& dialog);

// A toolkit's own box (a message box) shown with owner (null, or not shown: the screen), placed
// by the same rule once the box's window exists and again when its frame arrives.
void PlaceBoxOverOwner(GtkWidget* box, wxWindow* owner);

// While it lives, every dialog of the program is placed by PlaceDialogOverOwner as it shows.
class CDialogPlacement final : public wxEventFilter {
public:
    CDialogPlacement();
    ~CDialogPlacement() override;
    CDialogPlacement(const CDialogPlacement&) = delete;
    CDialogPlacement& operator=(const CDialogPlacement&) = delete;

    int FilterEvent(wxEvent& event) override;
};
