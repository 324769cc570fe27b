#pragma once
// Real X input for window tests: the pointer moved onto a window and clicked, keys pressed, all
// through XTest (wxUIActionSimulator), so the events take the road a user's do (which window gets
// the click, which has the key focus, what the toolbar shows after idle). Each step waits until
// its last event has reached the program, then lets the windows settle.

#include <wx/eventfilter.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <string>

#include "gui_test_support.h"

class RealInput {
public:
    explicit RealInput(wxTopLevelWindow& top) : m_Top(top) {
        m_Top.Raise();
        ProcessPendingEvents();
        wxEvtHandler::AddFilter(&m_Seen);
    }
    ~RealInput() { wxEvtHandler::RemoveFilter(&m_Seen); }
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    // The pointer moved onto the point of window (client coordinates); false when it never arrived.
    bool Move(wxWindow& window, const wxPoint& point) {
        const wxPoint screen = window.ClientToScreen(point);
        const int moves = m_Seen.Count(wxEVT_MOTION);
        m_Simulator.MouseMove(screen);
        // A pointer already there makes no motion event.
        return RunEventsUntil([&] { return m_Seen.Count(wxEVT_MOTION) > moves || wxGetMousePosition() == screen; });
    }

    // A click on the point of window (client coordinates); false when it never arrived.
    bool Click(wxWindow& window, const wxPoint& point, int button = wxMOUSE_BTN_LEFT) {
        const wxEventType up = button == wxMOUSE_BTN_RIGHT ? wxEVT_RIGHT_UP : wxEVT_LEFT_UP;
        const int ups = m_Seen.Count(up);
        return ClickUntil(
            window, point, [&] { return m_Seen.Count(up) > ups; }, button);
    }

    // A click whose arrival is arrived() rather than a button release wx sees (a toolbar button's
    // clicks go to GTK's button); false when it never came.
    template <class Condition>
    bool ClickUntil(wxWindow& window, const wxPoint& point, Condition arrived, int button = wxMOUSE_BTN_LEFT) {
        Move(window, point);
        m_Simulator.MouseClick(button);
        const bool came = RunEventsUntil(arrived);
        ProcessPendingEvents();
        return came;
    }

    // A double-click on the point of window (client coordinates) whose arrival is arrived(); false
    // when it never came.
    template <class Condition>
    bool DoubleClickUntil(wxWindow& window, const wxPoint& point, Condition arrived) {
        Move(window, point);
        m_Simulator.MouseDblClick();
        const bool came = RunEventsUntil(arrived);
        ProcessPendingEvents();
        return came;
    }

    // A key pressed and let go with modifiers (wxMOD_CONTROL...); false when it never arrived.
    bool Key(int keyCode, int modifiers = wxMOD_NONE) {
        const int ups = m_Seen.Count(wxEVT_KEY_UP);
        return KeyUntil(keyCode, modifiers, [&] { return m_Seen.Count(wxEVT_KEY_UP) > ups; });
    }

    // A key whose arrival is arrived() rather than its release (a key that closes the window it
    // went to: the release goes nowhere); false when it never came.
    template <class Condition>
    bool KeyUntil(int keyCode, int modifiers, Condition arrived) {
        m_Simulator.Char(keyCode, modifiers);
        const bool came = RunEventsUntil(arrived);
        ProcessPendingEvents();
        return came;
    }

    // Text typed key by key (a capital with Shift); false when a key never arrived.
    bool Type(const std::string& text) {
        for (const char key : text) {
            const bool capital = key >= 'A' && key <= 'Z';
            if (!Key(capital ? key - 'A' + 'a' : key, capital ? wxMOD_SHIFT : wxMOD_NONE))
                return false;
        }
        return true;
    }

private:
    // Counts the input events the program receives.
    class SeenEvents : public wxEventFilter {
    public:
        int FilterEvent(wxEvent& event) override {
            const wxEventType type = event.GetEventType();
            if (type == wxEVT_MOTION)
                ++m_Motions;
            else if (type == wxEVT_LEFT_UP)
                ++m_LeftUps;
            else if (type == wxEVT_RIGHT_UP)
                ++m_RightUps;
            else if (type == wxEVT_KEY_UP)
                ++m_KeyUps;
            return Event_Skip;
        }
        int Count(wxEventType type) const {
            if (type == wxEVT_MOTION)
                return m_Motions;
            if (type == wxEVT_LEFT_UP)
                return m_LeftUps;
            if (type == wxEVT_RIGHT_UP)
                return m_RightUps;
            return m_KeyUps;
        }

    private:
        int m_Motions = 0;
        int m_LeftUps = 0;
        int m_RightUps = 0;
        int m_KeyUps = 0;
    };

    wxTopLevelWindow& m_Top;
    wxUIActionSimulator m_Simulator;
    SeenEvents m_Seen;
};
