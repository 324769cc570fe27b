// The icon drawer: icon files drawn in a process of its own, ended when a file costs more processor
// time or memory than an icon may, and the drawing thread that hands each result to the window
// thread.

#include "explorer/icon_drawing.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "celltree/icon_files.h"
#include "explorer/costly_svgs.h"
#include "foundation/call_after.h"
#include "support/poll_until.h"

namespace {

const std::string kRedSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>";

void AppendBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift & 0xff));
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
    AppendBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    AppendBigEndian(out, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A blue RGB PNG of side x side pixels, interlaced or not; its compressed data holds extra bytes
// after the rows.
std::string BluePng(uint32_t side, size_t extraBytes, bool interlaced = false) {
    // The seven passes of Adam7 (first column, first row, column step, row step); one pass of
    // every pixel when not interlaced.
    struct Pass {
        uint32_t x, y, dx, dy;
    };
    const std::vector<Pass> passes = interlaced
                                         ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                         : std::vector<Pass>{{0, 0, 1, 1}};
    std::string rows;
    for (const Pass& pass : passes) {
        const uint32_t width = side > pass.x ? (side - pass.x + pass.dx - 1) / pass.dx : 0;
        const uint32_t height = side > pass.y ? (side - pass.y + pass.dy - 1) / pass.dy : 0;
        for (uint32_t y = 0; width > 0 && y < height; ++y) {
            rows.push_back('\0');  // no filter
            for (uint32_t x = 0; x < width; ++x)
                rows += std::string("\0\0\xff", 3);
        }
    }
    rows.append(extraBytes, '\0');
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9),
              Z_OK);
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    AppendBigEndian(header, side);
    AppendBigEndian(header, side);
    header += std::string("\x08\x02\0\0", 4);  // 8 bits, RGB, deflate, no filter method
    header.push_back(interlaced ? '\1' : '\0');
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", "");
    return png;
}

struct Pixel {
    int red, green, blue, alpha;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

Pixel CentreOf(const DrawnIcon& icon) {
    const size_t at = 4 * (static_cast<size_t>(icon.side / 2) * icon.side + icon.side / 2);
    return {icon.pixels[at], icon.pixels[at + 1], icon.pixels[at + 2], icon.pixels[at + 3]};
}

// Files an icon library may hold, drawn or refused for what drawing them costs, never waited for
// longer than the drawer's own limits allow.
TEST(IconDrawingTest, AnIconIsDrawnApartAndOneThatCostsTooMuchIsRefusedForItsCost) {
    struct Case {
        const char* what;
        std::string bytes;
        bool svg;
        std::optional<Pixel> centre;  // drawn, or refused for the reason below
        const char* refusal;
    };
    const Case cases[] = {
        {"an SVG", kRedSquare, true, Pixel{255, 0, 0, 255}, ""},
        {"a PNG", BluePng(8, 0), false, Pixel{0, 0, 255, 255}, ""},
        // 13 pixels: every pass of the seven has rows, most a part one at the edge.
        {"an interlaced PNG", BluePng(13, 0, true), false, Pixel{0, 0, 255, 255}, ""},
        {"an interlaced PNG whose data runs a byte past its rows", BluePng(13, 1, true), false, std::nullopt,
         "its compressed data expands beyond its picture"},
        {"a line dashed finely", kDashedLineSvg, true, std::nullopt, "s of processor time"},
        {"round joins a million units wide", RoundJoinsSvg(), true, std::nullopt, ""},
        {"a PNG whose data expands beyond its rows", BluePng(2, 8 << 20), false, std::nullopt,
         "its compressed data expands beyond its picture"},
        {"a damaged PNG", BluePng(8, 0).substr(0, 40), false, std::nullopt, "it could not be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DrawnIcon icon = DrawIconApart(IconDrawerPath(), c.bytes, c.svg, 24, kIconDrawingWaitMs * 6);
        if (c.centre) {
            ASSERT_TRUE(icon.IsDrawn()) << icon.refusal;
            EXPECT_EQ(icon.side, 24);
            EXPECT_EQ(CentreOf(icon), *c.centre);
            continue;
        }
        EXPECT_FALSE(icon.IsDrawn());
        EXPECT_TRUE(icon.pixels.empty());
        EXPECT_NE(icon.refusal, "");
        EXPECT_NE(icon.refusal.find(c.refusal), std::string::npos) << icon.refusal;
    }
}

TEST(IconDrawingTest, ADrawerThatCannotStartOrIsStoppedRefusesTheIcon) {
    const DrawnIcon missing = DrawIconApart("/nonexistent/vexa-icon-drawer", kRedSquare, true, 24, kIconDrawingWaitMs);
    EXPECT_FALSE(missing.IsDrawn());
    EXPECT_NE(missing.refusal.find("did not start"), std::string::npos) << missing.refusal;
    // One that ends as it starts is refused as it ends, not once the wait for its start is over.
    const DrawnIcon ended = DrawIconApart("/bin/false", kRedSquare, true, 24, kIconDrawingWaitMs);
    EXPECT_FALSE(ended.IsDrawn());
    EXPECT_NE(ended.refusal.find("ended as it started"), std::string::npos) << ended.refusal;
    // Stopped while it draws (as at the program's end): ended at once, however long it would take.
    int asked = 0;
    const DrawnIcon stopped =
        DrawIconApart(IconDrawerPath(), kDashedLineSvg, true, 24, 600000, [&] { return ++asked > 1; });
    EXPECT_FALSE(stopped.IsDrawn());
    EXPECT_GE(asked, 2);
}

// The queue draws on its own thread and hands the result over through CallAfter: nothing arrives
// before the window thread drains. A drawing asked for once the thread has gone idle wakes it: one
// that never arrives fails here, long before the program's time limit.
TEST(IconDrawingTest, TheQueueHandsEachDrawingToTheWindowThread) {
    ScopedCallAfterQueue windowThread;
    CIconDrawingQueue queue(IconDrawerPath());
    for (int drawing = 1; drawing <= 3; ++drawing) {
        SCOPED_TRACE(drawing);
        std::optional<DrawnIcon> arrived;
        queue.Draw(kRedSquare, true, 16, [&](DrawnIcon icon) { arrived = std::move(icon); });
        ASSERT_TRUE(test_support::PollUntil([&] { return windowThread.Queue().GetPendingCount() == 1; },
                                            std::chrono::seconds(drawing == 1 ? 60 : 20)))
            << "the drawing thread was not woken";
        EXPECT_FALSE(arrived.has_value());
        EXPECT_EQ(windowThread.Queue().Drain(), 1u);
        ASSERT_TRUE(arrived.has_value());
        ASSERT_TRUE(arrived->IsDrawn()) << arrived->refusal;
        EXPECT_EQ(CentreOf(*arrived), (Pixel{255, 0, 0, 255}));
    }
}

// The drawer limits its own processor time and memory before anything else it does, even before it
// looks at its command line.
TEST(IconDrawingTest, TheDrawerLimitsItsOwnProcessorTimeAndMemory) {
    const std::string drawer = IconDrawerPath();
    char* const arguments[] = {const_cast<char*>(drawer.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, drawer.c_str(), nullptr, nullptr, arguments, environ), 0);
    // Ended but not yet reaped, its limits can still be read.
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT), 0);
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::map<std::string, std::string> soft;
    for (std::string line; std::getline(limits, line);) {
        std::istringstream fields(line.size() > 26 ? line.substr(26) : std::string());
        fields >> soft[line.substr(0, line.find_last_not_of(' ', 25) + 1)];
    }
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(ended.si_code, CLD_EXITED);
    EXPECT_EQ(soft["Max cpu time"], std::to_string(kIconDrawingCpuSeconds));
    const std::string space = soft["Max address space"];
    ASSERT_FALSE(space.empty());
    ASSERT_NE(space, "unlimited");
    EXPECT_GE(std::stoull(space), kIconDrawingMemoryBytes);
}

}  // namespace
