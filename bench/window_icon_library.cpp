// The icons of a large icon library: 400 different SVG icons drawn through the drawing queue as the
// window program draws them (by drawer processes that draw icon after icon, as many at once as the
// machine has processors at most), the same through one drawer at a time, and decoded one after
// another in this one process by the drawers' own decoder (what the drawers' processes, limits and
// start cost against drawing without them). Each queue starts with no drawer running: its time
// includes starting them.
//   bench_window_icon_library [icons] [side] [drawer]
// (drawer: another icon drawer than the tree's own, e.g. one built without sanitizers)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "celltree/icons/icon_decoding.h"
#include "explorer/icon_drawing.h"
#include "foundation/call_after.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Icon n: a rounded square, a circle and a letter-like path in colours of its own.
std::string Icon(int n) {
    char svg[768];
    std::snprintf(svg, sizeof svg,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
                  "<rect x=\"4\" y=\"4\" width=\"40\" height=\"40\" rx=\"%d\" fill=\"#%02x%02x%02x\" "
                  "stroke=\"#333\" stroke-width=\"2\"/>"
                  "<circle cx=\"%d\" cy=\"%d\" r=\"%d\" fill=\"#%02x%02x%02x\"/>"
                  "<path d=\"M12 36 L24 %d L36 36 Z\" fill=\"none\" stroke=\"#fff\" stroke-width=\"3\"/></svg>",
                  n % 12, n * 37 % 256, n * 91 % 256, n * 53 % 256, 16 + n % 16, 16 + n * 7 % 16, 4 + n % 8,
                  255 - n * 37 % 256, 255 - n * 91 % 256, 255 - n * 53 % 256, 8 + n % 20);
    return svg;
}

// Through a queue of drawers drawers wide: the seconds until every icon has reached the window
// thread (this thread, draining CallAfter as the window's timer does); refused counts those not drawn.
double DrawThroughQueue(const std::string& drawer, const std::vector<std::string>& icons, int side, int drawers,
                        int& refused, double& first) {
    ScopedCallAfterQueue windowThread;
    CIconDrawingQueue queue(drawer, drawers);
    size_t arrived = 0;
    refused = 0;
    const Clock::time_point start = Clock::now();
    for (const std::string& icon : icons)
        queue.Draw(icon, true, side, [&](DrawnIcon drawn) {
            if (arrived++ == 0)
                first = Seconds(start);
            refused += drawn.IsDrawn() ? 0 : 1;
        });
    while (arrived < icons.size()) {
        if (windowThread.Queue().Drain() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Seconds(start);
}

double DecodeInProcess(const std::vector<std::string>& icons, int side, int& refused) {
    refused = 0;
    const Clock::time_point start = Clock::now();
    for (const std::string& icon : icons) {
        DecodedIcon picture;
        refused += DecodeSvgIcon(icon, side, picture) == kIconDecoded ? 0 : 1;
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    const int side = argc > 2 ? std::clamp(std::atoi(argv[2]), 8, 1024) : 24;
    const std::string drawer = argc > 3 ? argv[3] : VEXA_ICON_DRAWER_PATH;
    std::vector<std::string> icons;
    for (int n = 0; n < count; ++n)
        icons.push_back(Icon(n));
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int refusedParallel = 0, refusedSerial = 0, refusedInProcess = 0;
    double firstParallel = 0, firstSerial = 0;
    const double parallel = DrawThroughQueue(drawer, icons, side, 0, refusedParallel, firstParallel);
    const double serial = DrawThroughQueue(drawer, icons, side, 1, refusedSerial, firstSerial);
    const double inProcess = DecodeInProcess(icons, side, refusedInProcess);
    if (refusedParallel + refusedSerial + refusedInProcess != 0) {
        std::fprintf(stderr, "icons not drawn: %d through %d drawers, %d one drawer at a time, %d in process\n",
                     refusedParallel, processors, refusedSerial, refusedInProcess);
        return 1;
    }
    std::printf("%d SVG icons at %d px, %d processors\n", count, side, processors);
    std::printf("  drawers at once (%2d):   %7.3f s  (%.2f ms an icon, %.1fx in process; the first after %.3f s)\n",
                processors, parallel, 1000 * parallel / count, parallel / inProcess, firstParallel);
    std::printf("  one drawer at a time:   %7.3f s  (%.2f ms an icon, %.1fx in process; the first after %.3f s)\n",
                serial, 1000 * serial / count, serial / inProcess, firstSerial);
    std::printf("  in this process:        %7.3f s  (%.2f ms an icon)\n", inProcess, 1000 * inProcess / count);
    return 0;
}
