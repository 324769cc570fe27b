#pragma once
// Icon files of the icon libraries, and the machine picture library's strip, are drawn by icon
// drawers, processes of their own (explorer/icon_drawer.h): a short SVG can cost minutes and
// gigabytes to draw, no drawing library can be stopped once it runs, and a thread cannot be ended,
// but a process can. A drawer draws icon after icon, each under its own limits of processor time
// and memory; whoever waits for it ends it after kIconDrawingWaitMs. Drawings run on threads of
// their own, each with its drawer, as many at once as the machine has processors; a thread and its
// drawer end when no icon has waited for a while. Each result reaches the window thread through
// CallAfter: the window thread never waits for a drawing or a drawer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explorer/icon_drawer.h"

// A drawn icon: side x side pixels of red, green, blue and alpha bytes; empty with a refusal (the
// trace's reason) when it was not drawn.
struct DrawnIcon {
    int side = 0;
    std::vector<uint8_t> pixels;
    std::string refusal;
    bool IsDrawn() const { return side > 0 && pixels.size() == static_cast<size_t>(side) * side * 4; }
};

// How long a drawer waits for the next icon before it ends.
inline constexpr uint32_t kIconDrawerIdleMs = 10000;

// The icon drawer beside this program.
std::string IconDrawerPath();

// Draws bytes (an SVG's or a PNG's) at side pixels with a drawer of its own at drawerPath, waiting
// for it at most waitMs (then it is ended). stopped, when given, is asked while waiting: true ends
// the drawer at once.
DrawnIcon DrawIconApart(const std::string& drawerPath, const std::string& bytes, bool svg, int side, int waitMs,
                        const std::function<bool()>& stopped = {});
// Draws a PNG strip's bytes at their own size (at most kIconMaxPixels), as DrawIconApart draws an icon.
DrawnStrip DrawStripApart(const std::string& drawerPath, const std::string& bytes, int waitMs,
                          const std::function<bool()>& stopped = {});

// The drawing threads: Draw queues a drawing and, once it is done, posts done with its result to
// the window thread (CallAfter). Drawings queued but not started when the program ends never run.
// An icon is refused alone: one over its limits ends its drawer, and the thread starts another for
// the icons after it; a drawer found ended before it took an icon (killed from outside while idle)
// is named in the trace and the icon goes to a new one.
class CIconDrawingQueue {
public:
    // The program's queue, over the drawer beside it.
    static CIconDrawingQueue& Get();
    // drawers: how many drawers run at once; 0 for as many as the machine has processors. A drawer
    // ends when no icon has waited for it for idleMs.
    explicit CIconDrawingQueue(std::string drawerPath, int drawers = 0, uint32_t idleMs = kIconDrawerIdleMs);
    ~CIconDrawingQueue();
    CIconDrawingQueue(const CIconDrawingQueue&) = delete;
    CIconDrawingQueue& operator=(const CIconDrawingQueue&) = delete;

    void Draw(std::string bytes, bool svg, int side, std::function<void(DrawnIcon)> done);
    void DrawStrip(std::string bytes, std::function<void(DrawnStrip)> done);
    // The drawer used from now on (a test's own); the previous one.
    std::string SetDrawerPath(std::string path);

private:
    struct State;
    std::shared_ptr<State> m_State;
};
