#pragma once
// One icon drawer process (explorer/ui/main/icon_drawer_main.cpp) that draws icon after icon: its
// start costs far more than an icon, so it lives on between icons. It resets its own limits of
// processor time and memory before each icon; an icon over them ends it, and that icon alone is
// refused. The window program talks to it over a socket and hands icons and drawings over in a
// memory file, so neither side can block the other and what it writes stays within its own limit.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process_spawn.h"
#include "platform/unique_fd.h"

// A drawn picture: width x height pixels of red, green, blue and alpha bytes; empty with a refusal
// (the trace's reason) when it was not drawn.
struct DrawnStrip {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::string refusal;
    bool IsDrawn() const { return width > 0 && height > 0 && pixels.size() == static_cast<size_t>(width) * height * 4; }
};

class CIconDrawer {
public:
    CIconDrawer() = default;
    // Ends the drawer at once.
    ~CIconDrawer();
    CIconDrawer(const CIconDrawer&) = delete;
    CIconDrawer& operator=(const CIconDrawer&) = delete;

    // Starts the drawer at path and waits, at most waitMs, until it is ready to draw (its start
    // costs far more than an icon); stopped, when given, is asked meanwhile: true ends it at once.
    // Empty, or why it did not start.
    std::string Start(const std::string& path, int waitMs, const std::function<bool()>& stopped = {});
    bool IsStarted() const { return m_Process.IsValid(); }
    pid_t Pid() const { return m_Process.Pid(); }

    enum class Outcome {
        kAnswered,    // drawn, or refused by the drawer, which draws on
        kEnded,       // refused: the drawer ended while it drew (for its cost, from outside, or waited out)
        kGoneBefore,  // the drawer had ended before it took the icon (not the icon's doing): why in refusal
    };
    // Draws bytes: kind "svg" or "png" at side x side pixels, or "strip" (side 0) at the picture's
    // own size up to kIconMaxPixels. Waits at most waitMs, then ends the drawer; stopped, when
    // given, is asked while waiting: true ends it at once. A drawer that ended is reaped.
    Outcome Draw(const std::string& bytes, const char* kind, int side, int waitMs, const std::function<bool()>& stopped,
                 DrawnStrip& drawn);

    // Ends the drawer: it ends itself once its socket closes; killed when it has not within graceMs.
    void End(uint32_t graceMs = 0);

private:
    enum class Heard { kAnswer, kClosed, kWaitedOut };
    // Waits for the drawer's one-byte answer until waitMs have passed or stopped says so.
    Heard Listen(int waitMs, const std::function<bool()>& stopped, char& answer);
    // The drawer has ended on its own or is ended now: reaps it; the exit seen.
    platform::ProcessExit Reap(bool kill);

    platform::ChildProcess m_Process;
    platform::UniqueFd m_Socket;
    platform::UniqueFd m_File;  // the icon's bytes going in, the drawing coming out
};
