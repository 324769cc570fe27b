#include "foundation/ui/dialog_placement.h"

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "foundation/dialog_placement.h"
#include "foundation/ui/gtk_call.h"

namespace {

PlacementRect ToPlacement(const wxRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The work area of the screen the window (or, with none, the first screen) is on.
PlacementRect WorkAreaOf(const wxWindow* window) {
    const int display = window != nullptr ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    return ToPlacement(wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea());
}

// The outer rectangle (frame included) of width x height placed over owner, when it is shown.
PlacementRect PlaceOver(const wxWindow* owner, const wxWindow* fallback, int width, int height) {
    const bool shown = owner != nullptr && owner->IsShownOnScreen();
    const PlacementRect ownerRect = shown ? ToPlacement(owner->GetScreenRect()) : PlacementRect{};
    return PlaceDialog(width, height, shown ? &ownerRect : nullptr, WorkAreaOf(shown ? owner : fallback));
}

void PlaceAtPresentSize(wxDialog& dialog) {
    // The parent wx gives a dialog without one of its own when it shows it (GTK keeps it above
    // that window): the dialog belongs there.
    const wxWindow* owner = dialog.GetParentForModalDialog();
    const wxSize size = dialog.GetSize();
    const PlacementRect placed = PlaceOver(owner, &dialog, size.x, size.y);
    dialog.SetSize(placed.x, placed.y, placed.width, placed.height);
}

// The watch of a dialog's size while its frame may still arrive.
struct PlacementWatch {
    wxSize outer;
    wxSize inside;
    bool over = false;
};

// The dialogs watched, by dialog: the window thread's alone.
std::unordered_map<const wxDialog*, std::shared_ptr<PlacementWatch>>& PlacementWatches() {
    static std::unordered_map<const wxDialog*, std::shared_ptr<PlacementWatch>> watches;
    return watches;
}

#ifdef __WXGTK__
struct GdkFrameRectangle {
    int x, y, width, height;
};

// A box's placement: its owner, and the outer size it was last placed at.
struct BoxPlacement {
    wxWeakRef<wxWindow> owner;
    int width = 0;
    int height = 0;
};

// The box's outer size (its frame's once a window manager has said it), and whether the box has a
// window yet.
bool BoxOuterSize(GtkWidget* box, int& width, int& height) {
    using GetSize = void (*)(GtkWidget*, int*, int*);
    using GetWindow = void* (*)(GtkWidget*);
    using GetFrame = void (*)(void*, GdkFrameRectangle*);
    static const auto getSize = GtkCall<GetSize>("gtk_window_get_size");
    static const auto getWindow = GtkCall<GetWindow>("gtk_widget_get_window");
    static const auto getFrame = GtkCall<GetFrame>("gdk_window_get_frame_extents");
    if (getSize == nullptr || getWindow == nullptr || getFrame == nullptr)
        return false;
    void* window = getWindow(box);
    if (window == nullptr)
        return false;
    getSize(box, &width, &height);
    GdkFrameRectangle frame{};
    getFrame(window, &frame);
    width = std::max(width, frame.width);
    height = std::max(height, frame.height);
    return true;
}

// Places the box when its outer size differs from the one it was placed at: the first time, and
// once its frame arrives. A move of the user's keeps the size and the place the user chose.
void PlaceBoxAgain(GtkWidget* box, BoxPlacement& placement) {
    using Move = void (*)(GtkWidget*, int, int);
    static const auto move = GtkCall<Move>("gtk_window_move");
    int width = 0;
    int height = 0;
    if (move == nullptr || !BoxOuterSize(box, width, height) ||
        (width == placement.width && height == placement.height))
        return;
    placement.width = width;
    placement.height = height;
    const PlacementRect placed = PlaceOver(placement.owner.get(), placement.owner.get(), width, height);
    // Moved by its frame's corner (the toolkit's default reference point).
    move(box, placed.x, placed.y);
}

int OnBoxConfigured(GtkWidget* box, void*, void* data) {
    PlaceBoxAgain(box, *static_cast<BoxPlacement*>(data));
    return 0;  // the toolkit handles the event too
}

void ForgetBoxPlacement(void* data, void*) { delete static_cast<BoxPlacement*>(data); }
#endif

}  // namespace

void PlaceDialogOverOwner(wxDialog& dialog) {
    PlaceAtPresentSize(dialog);
    // Under a window manager the frame it draws around the dialog is learned only as the dialog
    // shows, and it grows the dialog's outer size from the top-left corner placed: the dialog would
    // sit lower and righter than centred by half its frame. A change of the outer size alone (the
    // inside as placed) is that frame and places the dialog again; any other change (the user's,
    // a layout's) ends the watch. A dialog shown again is watched again.
    auto [at, added] = PlacementWatches().try_emplace(&dialog, std::make_shared<PlacementWatch>());
    *at->second = PlacementWatch{dialog.GetSize(), dialog.GetClientSize()};
    if (!added)
        return;
    std::shared_ptr<PlacementWatch> watch = at->second;
    dialog.Bind(wxEVT_SIZE, [&dialog, watch](wxSizeEvent& event) {
        event.Skip();
        if (watch->over || dialog.GetSize() == watch->outer)
            return;
        watch->over = true;
        if (dialog.GetClientSize() == watch->inside)
            PlaceAtPresentSize(dialog);
    });
    dialog.Bind(wxEVT_DESTROY, [&dialog](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == &dialog)
            PlacementWatches().erase(&dialog);
    });
}

void PlaceBoxOverOwner(GtkWidget* box, wxWindow* owner) {
#ifdef __WXGTK__
    using Connect = unsigned long (*)(void*, const char*, void*, void*, void (*)(void*, void*), int);
    static const auto connect = GtkCall<Connect>("g_signal_connect_data");
    if (box == nullptr || connect == nullptr)
        return;
    auto* placement = new BoxPlacement{owner};
    PlaceBoxAgain(box, *placement);
    // Each move or resize of the box's window (its frame's arrival among them) is seen here; the
    // placement goes with the box.
    connect(box, "configure-event", reinterpret_cast<void*>(&OnBoxConfigured), placement, &ForgetBoxPlacement, 0);
#else
    (void)box;
    (void)owner;
#endif
}

CDialogPlacement::CDialogPlacement() { wxEvtHandler::AddFilter(this); }

CDialogPlacement::~CDialogPlacement() { wxEvtHandler::RemoveFilter(this); }

int CDialogPlacement::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown())
        if (auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject()); dialog != nullptr)
            PlaceDialogOverOwner(*dialog);
    return Event_Skip;
}
