#pragma once
// Holds the desktop's logout through the session manager's inhibitor on the session bus
// (org.gnome.SessionManager, which GNOME and Xfce serve), with a reason the desktop shows. Every
// bus call is asynchronous: the window thread never waits for the bus. Where no session bus is
// named, or nothing serves the session manager there, nothing happens and nothing is printed.

#include <memory>
#include <string>

class CSessionInhibitor {
public:
    CSessionInhibitor();
    ~CSessionInhibitor();
    CSessionInhibitor(const CSessionInhibitor&) = delete;
    CSessionInhibitor& operator=(const CSessionInhibitor&) = delete;

    // Holds the logout with this reason (a new reason replaces the old hold), or lets it go (empty).
    void Hold(const std::string& reason);

    struct State;

private:
    std::shared_ptr<State> m_State;
};
