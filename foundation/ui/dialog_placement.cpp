#include "foundation/ui/dialog_placement.h"

#include <wx/dialog.h>
#include <wx/display.h>

#include <memory>

#include "foundation/dialog_placement.h"

namespace {

PlacementRect ToPlacement(const wxRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

void PlaceAtPresentSize(wxDialog& dialog) {
    // The parent wx gives a dialog without one of its own when it shows it (GTK keeps it above
    // that window): the dialog belongs there.
    const wxWindow* owner = dialog.GetParentForModalDialog();
    const int display = wxDisplay::GetFromWindow(owner != nullptr ? owner : &dialog);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const PlacementRect ownerRect = owner != nullptr ? ToPlacement(owner->GetScreenRect()) : PlacementRect{};
    const wxSize size = dialog.GetSize();
    const PlacementRect placed =
        PlaceDialog(size.x, size.y, owner != nullptr ? &ownerRect : nullptr, ToPlacement(area));
    dialog.SetSize(placed.x, placed.y, placed.width, placed.height);
}

}  // namespace

void PlaceDialogOverOwner(wxDialog& dialog) {
    PlaceAtPresentSize(dialog);
    // Under a window manager the frame it draws around the dialog is learned only as the dialog
    // shows, and it grows the dialog's outer size from the top-left corner placed: the dialog would
    // sit lower and righter than centred by half its frame. A change of the outer size alone (the
    // inside as placed) is that frame and places the dialog again; any other change (the user's,
    // a layout's) ends the watch.
    struct Watch {
        wxSize outer;
        wxSize inside;
        bool over = false;
    };
    auto watch = std::make_shared<Watch>(Watch{dialog.GetSize(), dialog.GetClientSize()});
    dialog.Bind(wxEVT_SIZE, [&dialog, watch](wxSizeEvent& event) {
        event.Skip();
        if (watch->over || dialog.GetSize() == watch->outer)
            return;
        watch->over = true;
        if (dialog.GetClientSize() == watch->inside)
            PlaceAtPresentSize(dialog);
    });
}
