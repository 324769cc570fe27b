#pragma once
// A real drag in a tree control: XTest press, motions and release through the toolkit's drag loop
// (pointer_gesture.h), with what the tests of each kind of tree check about it: which items are
// drawn as the drop place while the pointer is over a place and after the drop.

#include <wx/log.h>
#include <wx/settings.h>
#include <wx/treectrl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "pointer_gesture.h"

namespace real_tree_drag {

// A place the drag passes: the middle of an item's label, dx pixels right along its row and dy
// pixels down (below the last row with below).
struct Place {
    wxTreeItemId item;
    std::string name;  // how a failure names the place
    int dx = 0;
    int dy = 0;
    bool below = false;  // the point lies below every row: no item is under it
};

// What the drag asks the tree it starts in and the tree it goes over.
struct Probes {
    std::function<bool()> dragRuns;          // the tree's own drag of the dragged item runs
    std::function<wxTreeItemId()> overItem;  // the item under the drop target's last drag-over
};

struct Result {
    std::string failure;          // empty when the gesture ran to its end
    bool lastPlaceDrawn = false;  // the last place (below the rows: any item) drawn as a drop place then
};

inline bool IsDrawnAsDropPlace(const wxTreeCtrl& tree, const wxTreeItemId& item) {
    return tree.GetItemBackgroundColour(item) == wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
}

// The labels of the items drawn as a drop place.
inline std::vector<std::string> DrawnDropPlaces(const wxTreeCtrl& tree) {
    std::vector<std::string> drawn;
    std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& item) {
        if (IsDrawnAsDropPlace(tree, item))
            drawn.push_back(tree.GetItemText(item).utf8_string());
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
             child = tree.GetNextChild(item, cookie))
            walk(child);
    };
    if (tree.GetRootItem().IsOk())
        walk(tree.GetRootItem());
    return drawn;
}

// The middle of an item's label in the tree's client coordinates, once it is in view.
inline wxPoint LabelCentre(wxTreeCtrl& tree, const wxTreeItemId& item) {
    tree.EnsureVisible(item);
    ProcessPendingEvents();
    tree.Update();
    wxRect rect;
    EXPECT_TRUE(tree.GetBoundingRect(item, rect, true)) << tree.GetItemText(item);
    return rect.GetPosition() + wxPoint(rect.GetWidth() / 2, rect.GetHeight() / 2);
}

// Clicks the root's row (the tree has seen a whole click since the last drag), presses on the dragged
// item's label, drags it over each place in turn (Ctrl held from the start of the drag when ctrl)
// and, once the drag shows its image (a margin in the selection colour) under the pointer, lets go
// over the last one.
inline Result Drag(wxTreeCtrl& tree, const wxTreeItemId& dragged, const std::vector<Place>& places, bool ctrl,
                   const Probes& probes) {
    const std::string draggedName = tree.GetItemText(dragged).utf8_string();
    // Every place is in view before any point is taken.
    for (const Place& place : places)
        LabelCentre(tree, place.item);
    const wxPoint start = tree.ClientToScreen(LabelCentre(tree, dragged));
    std::vector<wxPoint> points;
    for (const Place& place : places)
        points.push_back(tree.ClientToScreen(LabelCentre(tree, place.item) + wxPoint(place.dx, place.dy)));
    // The root is clicked to the right of its label: a click on the label of the item already
    // selected would start editing it.
    const wxTreeItemId rootItem = tree.GetRootItem();
    const wxPoint root = tree.ClientToScreen(LabelCentre(tree, rootItem) + wxPoint(100, 0));
    Result result;
    XTestConnection screen;
    int nudge = 0;
    std::vector<PointerGesture::Step> steps{
        {"the pointer on the root", [&](XTestConnection& x) { x.MoveTo(root); },
         [&] { return wxGetMousePosition() == root; }},
        {"a click on the root",
         [](XTestConnection& x) {
             x.PressLeft();
             x.ReleaseLeft();
         },
         [&] { return tree.GetSelection() == rootItem && !wxGetMouseState().LeftIsDown(); }},
        {"the pointer on " + draggedName, [&](XTestConnection& x) { x.MoveTo(start); },
         [&] { return wxGetMousePosition() == start; }},
        // The tree selects the item pressed; a drag it starts later names its selected item.
        {"the press on " + draggedName, [](XTestConnection& x) { x.PressLeft(); },
         [&] { return wxGetMouseState().LeftIsDown() && tree.GetSelection() == dragged; }},
        // A few motions along the row start the tree's drag.
        {"the drag of " + draggedName + " under way",
         [&](XTestConnection& x) { x.MoveTo(start + wxPoint(4 + 2 * (nudge++ % 10), 0)); }, probes.dragRuns, true},
    };
    if (ctrl)
        steps.push_back(
            {"Ctrl held", [](XTestConnection& x) { x.HoldControl(true); }, [] { return wxGetKeyState(WXK_CONTROL); }});
    for (size_t i = 0; i < places.size(); ++i) {
        const bool last = i + 1 == places.size();
        const wxTreeItemId under = places[i].below ? wxTreeItemId() : places[i].item;
        steps.push_back({"the drag over " + places[i].name + (places[i].dx != 0 ? " (further right)" : "") +
                             (places[i].below ? " (below the last row)" : ""),
                         [&, i](XTestConnection& x) { x.MoveTo(points[i] + wxPoint(nudge++ % 2, 0)); },
                         [&, i, last, under] {
                             const wxPoint at = wxGetMousePosition();
                             if (probes.overItem() != under || std::abs(at.x - points[i].x) > 1 || at.y != points[i].y)
                                 return false;
                             if (last)
                                 result.lastPlaceDrawn =
                                     under.IsOk() ? IsDrawnAsDropPlace(tree, under) : !DrawnDropPlaces(tree).empty();
                             return true;
                         },
                         true});
    }
    // The drag image follows the pointer's motions: small ones over the last place go on while it
    // is looked for.
    steps.push_back({"the drag image under the pointer",
                     [&](XTestConnection& x) { x.MoveTo(points.back() + wxPoint(nudge++ % 2, 0)); },
                     [&] {
                         const wxPoint at = wxGetMousePosition();
                         return screen.ShareInColour(wxRect(at + wxPoint(1, 1), wxSize(40, 1)),
                                                     wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)) > 0.9;
                     },
                     true});
    steps.push_back({"the drop", [](XTestConnection& x) { x.ReleaseLeft(); }, [&] { return !probes.dragRuns(); }});
    PointerGesture gesture(std::move(steps));
    // wxWidgets' GTK drag start formats a trace message with a string it never frees whenever
    // trace messages are on at all: they are off for the drag.
    const wxLogLevel level = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Debug);
    if (!gesture.Run())
        result.failure = gesture.Failure();
    wxLog::SetLogLevel(level);
    if (ctrl) {
        XTestConnection keys;
        keys.HoldControl(false);
        RunEventsUntil([] { return !wxGetKeyState(WXK_CONTROL); });
    }
    ProcessPendingEvents();
    return result;
}

}  // namespace real_tree_drag
