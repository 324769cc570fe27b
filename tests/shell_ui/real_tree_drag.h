#pragma once
// A real drag out of a tree control or a list: XTest press, motions and release through the
// toolkit's drag loop (pointer_gesture.h), with what the tests of each kind of source check about
// it: which items are drawn as the drop place while the pointer is over a place and after the drop.
//
// Each drag starts from a known state whatever ran before it in the process: no button or Ctrl
// held, no drag of the window running, and every point read when the gesture gets to it, after
// the windows have settled from the steps before (a drop before it may have moved the rows).

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explorer/ui/node_data_objects.h"
#include "gui_test_support.h"
#include "pointer_gesture.h"
#include "seen_press.h"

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

// Where any drag starts: an optional whole click first (a tree that saw a drag end without its
// button's release starts no new drag before a click), then the press on what is dragged.
struct Source {
    std::string name;                    // what is dragged, as a failure names it
    std::function<wxPoint()> clickAt;    // the screen point of the click first; none: no click
    std::function<bool()> clicked;       // that click arrived
    std::function<wxPoint()> pressAt;    // the screen point of the press on what is dragged
    std::function<bool()> pressed;       // the press chose what is dragged
    std::function<bool()> dragRuns;      // the source's own drag of it runs
    std::function<std::string()> state;  // what a failure adds about the source (none: nothing)
};

// A place of any window on the screen the drag passes.
struct ScreenPlace {
    std::string name;
    std::function<wxPoint()> at;  // its screen point, read when the drag goes there
    std::function<bool()> over;   // the drop target under it saw the drag there
    std::function<bool()> drawn;  // at the last place: it is drawn as a drop place (none: not asked)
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

// The middle of an item's label in the tree's client coordinates where the tree draws it now.
inline wxPoint LabelCentreNow(const wxTreeCtrl& tree, const wxTreeItemId& item) {
    wxRect rect;
    EXPECT_TRUE(tree.GetBoundingRect(item, rect, true)) << tree.GetItemText(item);
    return rect.GetPosition() + wxPoint(rect.GetWidth() / 2, rect.GetHeight() / 2);
}

// The same once the item is in view.
inline wxPoint LabelCentre(wxTreeCtrl& tree, const wxTreeItemId& item) {
    tree.EnsureVisible(item);
    ProcessPendingEvents();
    tree.Update();
    return LabelCentreNow(tree, item);
}

// The middle of a list row's name where the list draws it now, on the screen.
inline wxPoint RowCentreNow(const wxListCtrl& list, long row) {
    wxRect rect;
    EXPECT_TRUE(list.GetItemRect(row, rect, wxLIST_RECT_LABEL)) << "row " << row;
    return list.ClientToScreen(rect.GetPosition() + wxPoint(std::min(20, rect.GetWidth() / 2), rect.GetHeight() / 2));
}

// The drag from source over each place in turn (Ctrl held from the start of the drag when ctrl)
// and, once the drag shows its image (a margin in the selection colour) under the pointer, let go
// over the last one.
inline Result DragAlong(const Source& source, const std::vector<ScreenPlace>& places, bool ctrl) {
    Result result;
    // A gesture starts with the button and Ctrl up and no drag of the source left running: an
    // earlier gesture's end, however it ended, has reached the program.
    if (!RunEventsUntil(
            [&] { return !wxGetMouseState().LeftIsDown() && !wxGetKeyState(WXK_CONTROL) && !source.dragRuns(); })) {
        result.failure = "never came: a quiet start (button or Ctrl held, or a drag still running)";
        return result;
    }
    ProcessPendingEvents();
    XTestConnection screen;
    int nudge = 0;
    // Points are read (never waiting: the drag loop may be running) as their step begins: every
    // step before may have moved rows.
    wxPoint clickPoint;
    wxPoint pressPoint;
    std::vector<wxPoint> points(places.size());
    std::vector<bool> pointRead(places.size(), false);
    std::vector<PointerGesture::Step> steps;
    if (source.clickAt) {
        steps.push_back({"the pointer on the place clicked first",
                         [&](XTestConnection& x) {
                             clickPoint = source.clickAt();
                             x.MoveTo(clickPoint);
                         },
                         [&] { return wxGetMousePosition() == clickPoint; }});
        steps.push_back({"the click before the press",
                         [](XTestConnection& x) {
                             x.PressLeft();
                             x.ReleaseLeft();
                         },
                         [&] { return source.clicked() && !wxGetMouseState().LeftIsDown(); }});
    }
    steps.push_back({"the pointer on " + source.name,
                     [&](XTestConnection& x) {
                         pressPoint = source.pressAt();
                         x.MoveTo(pressPoint);
                     },
                     [&] { return wxGetMousePosition() == pressPoint; }});
    // A press the toolkit dropped (seen_press.h) is sent again; the drag loop may be running, so
    // from the gesture's ticks.
    const std::chrono::milliseconds pressInterval = PressRetryInterval();
    std::chrono::steady_clock::time_point pressedAt;
    bool pressSent = false;
    steps.push_back({"the press on " + source.name,
                     [&](XTestConnection& x) {
                         const auto now = std::chrono::steady_clock::now();
                         if (pressSent && now - pressedAt < pressInterval)
                             return;
                         if (pressSent)
                             x.ReleaseLeft();
                         x.PressLeft();
                         pressSent = true;
                         pressedAt = now;
                     },
                     [&] { return wxGetMouseState().LeftIsDown() && source.pressed(); }, true});
    // A few motions along the row start the source's drag.
    steps.push_back({"the drag of " + source.name + " under way",
                     [&](XTestConnection& x) { x.MoveTo(pressPoint + wxPoint(4 + 2 * (nudge++ % 10), 0)); },
                     source.dragRuns, true});
    if (ctrl)
        steps.push_back(
            {"Ctrl held", [](XTestConnection& x) { x.HoldControl(true); }, [] { return wxGetKeyState(WXK_CONTROL); }});
    for (size_t i = 0; i < places.size(); ++i) {
        const bool last = i + 1 == places.size();
        steps.push_back({"the drag over " + places[i].name,
                         [&, i](XTestConnection& x) {
                             if (!pointRead[i])
                                 points[i] = places[i].at();
                             pointRead[i] = true;
                             x.MoveTo(points[i] + wxPoint(nudge++ % 2, 0));
                         },
                         [&, i, last] {
                             const wxPoint at = wxGetMousePosition();
                             if (std::abs(at.x - points[i].x) > 1 || at.y != points[i].y || !places[i].over())
                                 return false;
                             if (last && places[i].drawn)
                                 result.lastPlaceDrawn = places[i].drawn();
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
    steps.push_back({"the drop", [](XTestConnection& x) { x.ReleaseLeft(); }, [&] { return !source.dragRuns(); }});
    PointerGesture gesture(std::move(steps));
    // wxWidgets' GTK drag start formats a trace message with a string it never frees whenever
    // trace messages are on at all: they are off for the drag.
    const wxLogLevel level = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Debug);
    if (!gesture.Run()) {
        result.failure = gesture.Failure();
        if (source.state)
            result.failure += " (" + source.state() + ")";
    }
    wxLog::SetLogLevel(level);
    if (ctrl) {
        XTestConnection keys;
        keys.HoldControl(false);
    }
    // The next gesture, and the test's own checks, start once the drop has reached the program.
    RunEventsUntil([] { return !wxGetMouseState().LeftIsDown() && !wxGetKeyState(WXK_CONTROL); });
    ProcessPendingEvents();
    return result;
}

// A drag of a tree's item: the root's row is clicked first (the tree has seen a whole click since
// the last drag), then the dragged item's label pressed.
inline Source TreeSource(wxTreeCtrl& tree, const wxTreeItemId& dragged, std::function<bool()> dragRuns) {
    const wxTreeItemId rootItem = tree.GetRootItem();
    for (const wxTreeItemId& item : {rootItem, dragged})
        LabelCentre(tree, item);
    Source source;
    source.name = tree.GetItemText(dragged).utf8_string();
    // The root is clicked to the right of its label, halfway to the tree's edge: a click on the
    // label of the item already selected would start editing it.
    source.clickAt = [&tree, rootItem] {
        wxRect label;
        EXPECT_TRUE(tree.GetBoundingRect(rootItem, label, true));
        const int right = std::max(label.GetRight() + 1, (label.GetRight() + tree.GetClientSize().x) / 2);
        return tree.ClientToScreen(wxPoint(right, label.y + label.height / 2));
    };
    source.clicked = [&tree, rootItem] { return tree.GetSelection() == rootItem; };
    source.pressAt = [&tree, dragged] { return tree.ClientToScreen(LabelCentreNow(tree, dragged)); };
    // The tree selects the item pressed; a drag it starts later names its selected item.
    source.pressed = [&tree, dragged] { return tree.GetSelection() == dragged; };
    source.state = [&tree] {
        int flags = 0;
        const wxPoint pointer = tree.ScreenToClient(wxGetMousePosition());
        const wxTreeItemId under = tree.HitTest(pointer, flags);
        const wxTreeItemId selected = tree.GetSelection();
        return "selected: " + (selected.IsOk() ? tree.GetItemText(selected).utf8_string() : "none") +
               ", under the pointer: " + (under.IsOk() ? tree.GetItemText(under).utf8_string() : "none") + ", button " +
               (wxGetMouseState().LeftIsDown() ? "down" : "up");
    };
    source.dragRuns = std::move(dragRuns);
    return source;
}

// A drag of a list row: its name pressed (a motion there has ended any drag count of the list).
inline Source RowSource(wxListCtrl& list, long row, std::function<bool()> dragRuns) {
    list.EnsureVisible(row);
    ProcessPendingEvents();
    Source source;
    source.name = "row " + std::to_string(row) + " (" + list.GetItemText(row).utf8_string() + ")";
    source.pressAt = [&list, row] { return RowCentreNow(list, row); };
    source.pressed = [&list, row] { return list.GetItemState(row, wxLIST_STATE_SELECTED) != 0; };
    source.dragRuns = std::move(dragRuns);
    return source;
}

// Drags a tree's item over places of the same tree, each in turn (Ctrl held from the start of the
// drag when ctrl) and, once the drag shows its image under the pointer, lets go over the last one.
inline Result Drag(wxTreeCtrl& tree, const wxTreeItemId& dragged, const std::vector<Place>& places, bool ctrl,
                   const Probes& probes) {
    const Source source = TreeSource(tree, dragged, probes.dragRuns);
    std::vector<ScreenPlace> at;
    for (const Place& place : places) {
        LabelCentre(tree, place.item);
        const wxTreeItemId under = place.below ? wxTreeItemId() : place.item;
        ScreenPlace screenPlace;
        screenPlace.name =
            place.name + (place.dx != 0 ? " (further right)" : "") + (place.below ? " (below the last row)" : "");
        screenPlace.at = [&tree, place] {
            return tree.ClientToScreen(LabelCentreNow(tree, place.item) + wxPoint(place.dx, place.dy));
        };
        screenPlace.over = [probes, under] { return probes.overItem() == under; };
        screenPlace.drawn = [&tree, under] {
            return under.IsOk() ? IsDrawnAsDropPlace(tree, under) : !DrawnDropPlaces(tree).empty();
        };
        at.push_back(std::move(screenPlace));
    }
    return DragAlong(source, at, ctrl);
}

// A top-level window of its own with a plain drop target, standing for another program: it takes
// whatever a drag of this program offers and answers every drag-over and drop with "move".
class OtherProgramWindow {
public:
    // Placed below the program's window, clear of it (the program may raise its window above it).
    explicit OtherProgramWindow(const wxWindow& program)
        : m_Frame(new wxFrame(nullptr, wxID_ANY, "Another program", BelowOf(program), wxSize(400, 100))),
          m_Area(new wxPanel(m_Frame)) {
        m_Area->SetDropTarget(new Target(*this));
        m_Frame->Show();
        m_Frame->Raise();
        RunEventsUntil([&] { return m_Frame->IsShownOnScreen() && m_Frame->GetClientSize().y > 0; });
        ProcessPendingEvents();
    }
    ~OtherProgramWindow() {
        m_Frame->Destroy();
        ProcessPendingEvents();
    }
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // The middle of the window, where a drag over it has been seen.
    ScreenPlace Middle() {
        ScreenPlace place;
        place.name = "another program's window";
        place.at = [this] {
            const wxSize size = m_Area->GetClientSize();
            return m_Area->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
        };
        place.over = [this] { return m_Overs > 0; };
        return place;
    }
    int Drops() const { return m_Drops; }

private:
    static wxPoint BelowOf(const wxWindow& program) {
        const wxRect rect = program.GetScreenRect();
        return {rect.GetLeft() + 100, std::min(rect.GetBottom() + 10, wxGetDisplaySize().y - 110)};
    }

    class Target : public wxDropTarget {
    public:
        explicit Target(OtherProgramWindow& window) : wxDropTarget(MakeTreeDropData()), m_Window(window) {}
        wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override {
            ++m_Window.m_Overs;
            return wxDragMove;
        }
        wxDragResult OnData(wxCoord, wxCoord, wxDragResult) override {
            if (!GetData())
                return wxDragNone;
            ++m_Window.m_Drops;
            return wxDragMove;
        }

    private:
        OtherProgramWindow& m_Window;
    };

    wxFrame* m_Frame;
    wxPanel* m_Area;
    int m_Overs = 0;
    int m_Drops = 0;
};

}  // namespace real_tree_drag
