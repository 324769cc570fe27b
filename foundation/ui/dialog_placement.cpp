#include "foundation/ui/dialog_placement.h"

#include <wx/dialog.h>
#include <wx/display.h>

#include "foundation/dialog_placement.h"

namespace {

PlacementRect ToPlacement(const wxRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}  // namespace

void PlaceDialogOverOwner(wxDialog& dialog) {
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
