// The icon drawer's refusals name their cause, and a large library's icons are drawn by several
// drawers at once.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "celltree/icon_files.h"
#include "explorer/costly_svgs.h"
#include "explorer/icon_drawing.h"
#include "foundation/call_after.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/temp_dir.h"

namespace {

// The drawers this process started that still run (ended by their id, never by name).
std::vector<pid_t> RunningDrawers() {
    char wanted[PATH_MAX] = {};
    if (::realpath(IconDrawerPath().c_str(), wanted) == nullptr)
        return {};
    std::vector<pid_t> drawers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != ::getpid() ||
            state == 'Z')
            continue;
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == wanted)
            drawers.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return drawers;
}

// Each way a drawing ends gets its own reason: a drawer someone else killed did not use up its
// processor time, and one that ran out of memory did not find the file damaged.
TEST(IconDrawingCauseTest, TheRefusalNamesWhatEndedTheDrawer) {
    struct Case {
        const char* what;
        std::string bytes;
        bool svg;
        bool killFromOutside;
        std::string refusal;
        const char* notRefusal;
    };
    const Case cases[] = {
        {"killed from outside while it draws", kDashedLineSvg, true, true, "ended from outside by signal 9 (SIGKILL)",
         "processor time"},
        {"over its processor time", kDashedLineSvg, true, false, "s of processor time", "from outside"},
        {"over its memory", PngOfHugeDeclaredSize(), false, false,
         "more than " + std::to_string(kIconDrawingMemoryBytes >> 20) + " MB of memory", "could not be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's runtime ends a drawer out of memory in ways of its own (its allocator and
        // shadow); the ASan and plain builds see the drawer's own answer.
        if (!c.svg)
            continue;
#endif
        int killed = 0;
        const auto killer = [&] {
            // Asked while the drawer runs: the first time, it is killed as a user or the system would.
            if (c.killFromOutside && killed == 0)
                for (const pid_t drawer : RunningDrawers())
                    killed += ::kill(drawer, SIGKILL) == 0 ? 1 : 0;
            return false;
        };
        const DrawnIcon icon = DrawIconApart(IconDrawerPath(), c.bytes, c.svg, 24, kIconDrawingWaitMs * 6, killer);
        EXPECT_EQ(killed, c.killFromOutside ? 1 : 0);
        EXPECT_FALSE(icon.IsDrawn());
        EXPECT_NE(icon.refusal.find(c.refusal), std::string::npos) << icon.refusal;
        EXPECT_EQ(icon.refusal.find(c.notRefusal), std::string::npos) << icon.refusal;
    }
}

// A drawer of the test's own that draws only while a second one draws beside it: drawn one at a
// time, neither would ever draw.
class PairedDrawer {
public:
    PairedDrawer() {
        const std::string path = folder.Join("drawer");
        // The tag, the side of 16 both ways, then 16 x 16 green pixels.
        std::string drawn(kDrawnIconTag, sizeof kDrawnIconTag);
        for (int i = 0; i < 2; ++i)
            drawn += std::string("\x10\0\0\0", 4);
        for (int i = 0; i < 16 * 16; ++i)
            drawn += std::string("\0\xa0\0\xff", 4);
        test_support::WriteFile(folder.Join("drawn"), drawn);
        // Ready, then for its first icon it waits for the second drawer; every icon it answers
        // with the drawing where the shared file should hold it and a 0 on its socket.
        test_support::WriteFile(path,
                                "#!/bin/sh\n"
                                "cd \"$(dirname \"$0\")\" || exit 1\n"
                                "printf '\\000' >&0\n"
                                "read kind side at bytes drawing || exit 0\n"
                                "touch running.$$\n"
                                "i=0\n"
                                "while [ \"$(ls | grep -c '^running\\.')\" -lt 2 ]; do\n"
                                "  i=$((i + 1)); [ $i -gt 1200 ] && exit 1\n"
                                "  sleep 0.05\n"
                                "done\n"
                                "while :; do\n"
                                "  dd if=drawn seek=\"$drawing\" oflag=seek_bytes conv=notrunc status=none\n"
                                "  printf '\\000' >&0\n"
                                "  read kind side at bytes drawing || exit 0\n"
                                "done\n");
        ::chmod(path.c_str(), 0700);
    }
    std::string Path() const { return folder.Join("drawer"); }

private:
    test_support::ScopedTempDir folder;
};

TEST(IconDrawingCauseTest, TheQueueRunsSeveralDrawersAtOnce) {
    const PairedDrawer drawer;
    ScopedCallAfterQueue windowThread;
    CIconDrawingQueue queue(drawer.Path(), 2);
    std::vector<DrawnIcon> arrived;
    for (int i = 0; i < 2; ++i)
        queue.Draw(kDashedLineSvg, true, 16, [&](DrawnIcon icon) { arrived.push_back(std::move(icon)); });
    ASSERT_TRUE(
        test_support::PollUntil([&] { return windowThread.Queue().GetPendingCount() == 2; }, std::chrono::minutes(3)));
    EXPECT_EQ(windowThread.Queue().Drain(), 2u);
    ASSERT_EQ(arrived.size(), 2u);
    for (const DrawnIcon& icon : arrived) {
        ASSERT_TRUE(icon.IsDrawn()) << icon.refusal;
        EXPECT_EQ(icon.pixels[1], 0xa0);
    }
}

}  // namespace
