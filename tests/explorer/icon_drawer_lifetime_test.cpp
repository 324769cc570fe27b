// An icon drawer draws icon after icon: an icon over its limits is refused alone and its drawer
// replaced for the icons after it, a drawer lost while it waits is named in the trace and its next
// icon drawn by another, and no drawer stays once no icon has waited for a while.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "celltree/icon_files.h"
#include "explorer/costly_svgs.h"
#include "explorer/icon_drawing.h"
#include "foundation/call_after.h"
#include "shell_ui/trace_capture.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"

namespace {

const std::string kLifetimeRedSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>";

// The program's drawer behind a script that notes each drawer's process id as it starts (the
// drawer keeps the script's).
class CountedDrawer {
public:
    CountedDrawer() {
        test_support::WriteFile(
            Path(), "#!/bin/sh\necho $$ >> '" + folder.Join("starts") + "'\nexec '" + IconDrawerPath() + "' \"$@\"\n");
        ::chmod(Path().c_str(), 0700);
    }
    std::string Path() const { return folder.Join("drawer"); }
    std::vector<pid_t> Started() const {
        std::istringstream lines(test_support::ReadFile(folder.Join("starts")));
        std::vector<pid_t> started;
        for (pid_t pid = 0; lines >> pid;)
            started.push_back(pid);
        return started;
    }

private:
    test_support::ScopedTempDir folder;
};

// A drawer that has ended: gone, or ended and not yet reaped by the queue that started it.
bool DrawerHasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.find(" Z ", close) == close + 1;
}

// Drawings asked of the queue, in the order they arrive on the window thread.
class ArrivedIcons {
public:
    void Ask(CIconDrawingQueue& queue, const std::string& bytes, bool svg = true) {
        queue.Draw(bytes, svg, 16, [this](DrawnIcon icon) { arrived.push_back(std::move(icon)); });
        ++asked;
    }
    // Runs the window thread's queue until every drawing asked has arrived.
    bool Wait(ScopedCallAfterQueue& windowThread) {
        return test_support::PollUntil(
            [&] {
                windowThread.Queue().Drain();
                return arrived.size() == asked;
            },
            std::chrono::minutes(3));
    }
    std::vector<DrawnIcon> arrived;

private:
    size_t asked = 0;
};

TEST(IconDrawerLifetimeTest, EachCostlyIconIsRefusedAloneAndTheIconsAroundItAreDrawn) {
    struct Case {
        const char* what;
        std::string bytes;
        bool svg;
        const char* refusal;  // nullptr: drawn
        bool endsDrawer;
    };
    std::vector<Case> cases = {
        {"a first icon", kLifetimeRedSquare, true, nullptr, false},
        {"a line dashed finely", kDashedLineSvg, true, "s of processor time", true},
        {"the icon after it", kLifetimeRedSquare, true, nullptr, false},
        // Its memory or its processor time, whichever it reaches first on the machine.
        {"round joins a million units wide", RoundJoinsSvg(), true, "drawing it took more than", true},
        {"the icon after those", kLifetimeRedSquare, true, nullptr, false},
        {"a damaged PNG", std::string("\x89PNG\r\n\x1a\n", 8) + "damaged", false, "it could not be decoded", false},
        {"the last icon", kLifetimeRedSquare, true, nullptr, false},
    };
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime ends a drawer out of memory in ways of its own.
    std::erase_if(cases, [](const Case& c) { return c.bytes == RoundJoinsSvg(); });
#endif
    const CountedDrawer drawer;
    ScopedCallAfterQueue windowThread;
    CIconDrawingQueue queue(drawer.Path(), 1, 600000);
    ArrivedIcons icons;
    size_t drawersEnded = 0;
    for (const Case& c : cases) {
        icons.Ask(queue, c.bytes, c.svg);
        drawersEnded += c.endsDrawer ? 1 : 0;
    }
    ASSERT_TRUE(icons.Wait(windowThread));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const DrawnIcon& icon = icons.arrived[i];
        if (cases[i].refusal == nullptr) {
            ASSERT_TRUE(icon.IsDrawn()) << icon.refusal;
            EXPECT_EQ(icon.pixels[0], 0xff);
            EXPECT_EQ(icon.pixels[1], 0);
        } else {
            EXPECT_FALSE(icon.IsDrawn());
            EXPECT_NE(icon.refusal.find(cases[i].refusal), std::string::npos) << icon.refusal;
        }
    }
    // One drawer for all the icons, and one more after each icon that ended its drawer.
    EXPECT_EQ(drawer.Started().size(), 1 + drawersEnded);
}

TEST(IconDrawerLifetimeTest, ADrawerLostWhileItWaitsIsTracedAndTheNextIconDrawnByAnother) {
    const CountedDrawer drawer;
    ScopedCallAfterQueue windowThread;
    CIconDrawingQueue queue(drawer.Path(), 1, 600000);
    ArrivedIcons icons;
    icons.Ask(queue, kLifetimeRedSquare);
    ASSERT_TRUE(icons.Wait(windowThread));
    const std::vector<pid_t> started = drawer.Started();
    ASSERT_EQ(started.size(), 1u);
    ASSERT_FALSE(DrawerHasEnded(started[0])) << "the drawer waits for the next icon";
    ASSERT_EQ(::kill(started[0], SIGKILL), 0);
    ASSERT_TRUE(test_support::PollUntil([&] { return DrawerHasEnded(started[0]); }, std::chrono::minutes(1)));

    ScopedTraceCapture trace;
    icons.Ask(queue, kLifetimeRedSquare);
    ASSERT_TRUE(icons.Wait(windowThread));
    trace.Stop();
    ASSERT_TRUE(icons.arrived[1].IsDrawn()) << icons.arrived[1].refusal;
    EXPECT_EQ(drawer.Started().size(), 2u);
    const std::string traced = trace.Text();
    EXPECT_NE(traced.find("Icon drawer " + std::to_string(started[0]) + " had ended before its next icon"),
              std::string::npos)
        << traced;
    EXPECT_NE(traced.find("ended from outside by signal 9 (SIGKILL)"), std::string::npos) << traced;
}

// Drawers started for a burst of icons end once none has waited for them for the time given.
TEST(IconDrawerLifetimeTest, NoDrawerStaysOnceNoIconHasWaitedForAWhile) {
    const CountedDrawer drawer;
    ScopedCallAfterQueue windowThread;
    CIconDrawingQueue queue(drawer.Path(), 0, 50);
    ArrivedIcons icons;
    for (int i = 0; i < 20; ++i)
        icons.Ask(queue, kLifetimeRedSquare);
    ASSERT_TRUE(icons.Wait(windowThread));
    for (const DrawnIcon& icon : icons.arrived)
        EXPECT_TRUE(icon.IsDrawn()) << icon.refusal;
    const std::vector<pid_t> started = drawer.Started();
    ASSERT_FALSE(started.empty());
    // Ended and reaped: no process of that id is left.
    EXPECT_TRUE(test_support::PollUntil(
        [&] {
            for (const pid_t pid : started)
                if (::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0)
                    return false;
            return true;
        },
        std::chrono::minutes(1)));
}

}  // namespace
