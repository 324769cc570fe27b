#pragma once
// One icon drawer process (explorer/ui/main/icon_drawer_main.cpp) that draws icon after icon: its
// start costs far more than an icon, so it lives on between icons. It resets its own limits of
// processor time and memory before each icon; an icon over them ends it, and that icon alone is
// refused. The window program talks to it over a socket and hands icons and drawings over in a
// memory file, so neither side can block the other and what it writes stays within its own limit.
// A drawer holds a few icons at once: it draws the next one as soon as it has answered for one.

#include <sys/types.h>

#include <cstdint>
#include <deque>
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

    // The drawer draws the icons it holds one after another; the window program gives it the next
    // ones while it draws, so it never waits between them.
    enum class Given {
        kGiven,
        kGone,      // the drawer had ended: when it holds no icon, it is reaped and why is in refusal; else
                    // what ended it comes with the first icon it holds
        kNotGiven,  // it could not be handed over: why in refusal
    };
    // Gives the drawer bytes to draw after those it holds: kind "svg" or "png" at side x side
    // pixels, or "strip" (side 0) at the picture's own size up to kIconMaxPixels.
    Given Give(const std::string& bytes, const char* kind, int side, std::string& refusal);
    // Whether it takes an icon of this many bytes and side beside those it holds now.
    bool Takes(size_t bytes, int side) const;
    size_t Held() const { return m_Held.size(); }

    enum class Outcome {
        kAnswered,  // drawn, or refused by the drawer, which draws on
        kEnded,     // refused: the drawer ended while it drew it (for its cost, from outside, or waited out)
    };
    // Waits for the first icon the drawer holds, at most waitMs from when the drawer started on it
    // (then the drawer is ended); stopped, when given, is asked while waiting: true ends it at once.
    // Once it has ended (reaped), it holds nothing: the icons it held after the first are not drawn.
    Outcome Take(int waitMs, const std::function<bool()>& stopped, DrawnStrip& drawn);

    // Ends the drawer: it ends itself once its socket closes; killed when it has not within graceMs.
    void End(uint32_t graceMs = 0);

private:
    enum class Heard { kAnswer, kClosed, kWaitedOut };
    // Waits for the drawer's one-byte answer until the deadline or stopped says so.
    Heard Listen(const platform::Deadline& deadline, const std::function<bool()>& stopped, char& answer);
    // The drawer has ended on its own or is ended now: reaps it; the exit seen.
    platform::ProcessExit Reap(bool kill);

    // An icon the drawer holds: where its drawing goes in the file, and when it was given.
    struct HeldIcon {
        size_t drawingAt = 0;
        int side = 0;
        platform::Deadline::Clock::time_point given;
    };

    platform::ChildProcess m_Process;
    platform::UniqueFd m_Socket;
    platform::UniqueFd m_File;  // the icons' bytes going in, their drawings coming out
    std::deque<HeldIcon> m_Held;
    size_t m_FileUsed = 0;  // the part of the file the icons held use
    platform::Deadline::Clock::time_point m_LastAnswer;
};
