/*
 * Checks the text viewer in two layers: the free functions that turn bytes into display text, and
 * the model that loads content and drives a control. The function tests compare tables of input
 * with exact output. The model tests use a fixture with registry, process state, temporary folder
 * and a recording fake display; they call the model, then read what reached the fake. Some state
 * outlives one model: the stored font size, the size limit and the text or binary mode. A large
 * file arrives in the background, so those tests open it, wait for the loader, then poll to have
 * the result shown.
 */
#include "explorer/text_viewer_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/language_catalogue.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "platform/registry_store.h"
#include "support/fifo_rescue.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

// An upper bound, not a delay. The wait is asserted, so a load that is still running after it ends
// the test before anything polls for the content.
constexpr std::chrono::seconds kLoadWait{60};

// The control as the model sees it: records what it is given, answers what a test sets.
struct FakeDisplay final : TextViewerDisplay {
    void ShowText(std::string_view value) override {
        text.assign(value);
        shown.push_back(text.size() < 200 ? text : text.substr(0, 200));
        firstVisible = 0;
    }
    void ReplaceText(std::string_view value) override {
        text.assign(value);
        shown.push_back(text.size() < 200 ? text : text.substr(0, 200));
    }
    void SetEnabled(bool value) override { enabled = value; }
    // A count rather than a flag, so nested updates work and a missing EndUpdate leaves it above
    // 0.
    void BeginUpdate() override { ++depth; }
    void EndUpdate() override { --depth; }
    void ApplyFont(const std::string& faceName, int size) override {
        face = faceName;
        fontSize = size;
    }
    bool MeasureHex(HexMetrics& value) override {
        value = metrics;
        return measurable;
    }
    int FirstVisibleLine() override { return firstVisible; }
    void ScrollToLine(int line) override {
        firstVisible = line;
        scrolledTo.push_back(line);
    }
    // Only records the request. firstVisible stays as it was, so a test that needs the view at
    // some line sets firstVisible by hand.
    void ScrollToEnd(int emptyLines) override { endEmptyLines = emptyLines; }

    std::string text;
    // Beginnings of the texts from ShowText and ReplaceText, in order. An unchanged size means
    // that neither was called.
    std::vector<std::string> shown;
    bool enabled = true;
    int depth = 0;
    std::string face;
    int fontSize = 0;
    HexMetrics metrics{150, 40, 40};  // 3 bytes a row
    bool measurable = true;
    int firstVisible = 0;
    std::vector<int> scrolledTo;
    // -1 stands for "ScrollToEnd was not called". 0 could not serve, because it is a real argument
    // for a text whose last line is not empty.
    int endEmptyLines = -1;
};

// Splits at CR LF only; a lone CR or LF stays inside its line. A text with n breaks gives n + 1
// entries: "a\r\n" gives "a" and an empty entry, and an empty text gives one empty entry. The hex
// row test counts on this when it takes size() - 1 as the number of breaks.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", start)) {
        lines.emplace_back(text.substr(start, at - start));
        start = at + 2;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

// Breaks go between the lines and none follows the last, so 1500 lines hold 1499 breaks, which is
// the line count the window tests use.
std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "\r\n" : "") + "line "s + std::to_string(i);
    return text;
}

// Capital letters only, so the text rendering copies them unchanged, without escapes or breaks,
// and the display can be compared with the file's bytes. The i / 251 term keeps the 26-byte cycle
// from repeating exactly: byte 0 is 'A' but byte 260, ten cycles on, is 'B', so content read from
// a wrong offset shows up.
std::string PatternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

// GoogleTest builds a new fixture for each test, so the fake display starts from its defaults. The
// models are locals of the test bodies and go before these members do, so display_ outlives every
// model that calls it.
class TextViewerModelTest : public ::testing::Test {
protected:
    // Tests start with the settings key in place; ZoomOnANewAccountIsKept deletes it to get the
    // other case. If this assertion fails, GoogleTest does not run the test body.
    void SetUp() override { ASSERT_NE(CreateRegistryKey(registry_settings::kDncKey), 0); }

    // Sets the largest size the viewer reads, in KiB. The cache is reset after the write so that a
    // value read earlier is not served again. Call it before opening the file that the limit is
    // meant for.
    void SetLimitK(uint32_t kib) {
        auto store = platform::DefaultRegistryStore();
        ASSERT_EQ(store->WriteValue(platform::RegistryRoot::CurrentUser, registry_settings::kDncKey,
                                    "FileViewMaxSize_K", platform::RegistryValue::Dword(kib)),
                  0u);
        ResetRegistrySettingsCacheForTesting();
    }

    // The stream is a temporary, flushed and closed at the end of its statement, so the file is
    // complete when the path is returned. Binary mode keeps CR, LF and NUL bytes as given. A
    // second call with the same name replaces the file.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = temp_.Join(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    test_support::ScopedProcessState state_;
    test_support::ScopedRegistryDir registry_;
    test_support::ScopedTempDir temp_;
    FakeDisplay display_;
};

// ---- Text rendering -----------------------------------------------------------------------------

TEST(TextRenderingTest, LineBreaksEscapesAndForcedBreaks) {
    // lineCount is the number of breaks, not of lines: A to D on four lines count 3.
    struct Case {
        std::string content;
        std::string expected;
        int lineCount;
        const char* why;
    };
    // Material for the forced break, which takes 80 columns and more than ten escapes, and comes
    // directly after an escape. With the 80 x first it follows the eleventh escape. With the
    // escapes first, the x run stays whole and the break comes after the next control byte.
    const std::string eighty(80, 'x');
    const std::string eleven(11, '\x01');
    std::string elevenEscaped;
    for (int i = 0; i < 11; ++i)
        elevenEscaped += "\\b";
    // Pairs are matched from the left: in "\n\r\n" the first LF takes the CR with it and the last
    // LF stands alone. The literal that begins with \x00 needs its s suffix, since as a plain C
    // string it would end at once. std::string(elevenEscaped, 2) copies from position 2, which
    // drops one two-character escape and leaves ten.
    const Case cases[] = {
        {"A\r\nB\n\rC\rD", "A\r\nB\r\nC\r\nD", 3, "CR LF, LF CR and a lone CR are one break each"},
        {"\n\n", "\r\n\r\n", 2, "two lone LFs"},
        {"\n\r\n", "\r\n\r\n", 2, "LF CR, then a lone LF"},
        {"\r\r\n", "\r\n\r\n", 2, "a lone CR, then CR LF"},
        {"\x00\x01\x09\x1a\x1d\x1e\x1f\xc8"s, "\\0\\b\\j\\{\\G\\R\\U\xc8", 0, "escapes; 200 is copied"},
        {eighty + eleven + "y", eighty + elevenEscaped + "\r\ny", 1, "the 11th escape past column 80 breaks"},
        {eleven + eighty + "\x02", elevenEscaped + eighty + "\\c\r\n", 1,
         "escapes first: the break waits for an escape"},
        {eighty + std::string(10, '\x01') + "z", eighty + std::string(elevenEscaped, 2) + "z", 0,
         "ten escapes never break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ViewerRendering r = RenderText(c.content, false, 32);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.lineCount, c.lineCount);
    }
}

TEST(TextRenderingTest, ControlBytesAreRenderedToTheEnd) {
    // The sixty escapes come out 120 characters wide and still get no break, so the 80 columns are
    // not measured on the rendered width.
    const std::string controls(60, '\x01');  // below the forced break's 80 columns
    std::string escapes;
    for (int i = 0; i < 60; ++i)
        escapes += "\\b";
    const ViewerRendering whole = RenderText(controls, false, 32);
    EXPECT_EQ(whole.text, escapes) << "twice the content's size, nothing dropped";
    const ViewerRendering cut = RenderText(controls, true, 32);
    EXPECT_EQ(cut.text, escapes + TruncationNote(32));
    // The content has no break of its own; all three come from the note, two ahead of its first
    // line and one inside it.
    EXPECT_EQ(cut.lineCount, 3);
}

// Spelled out byte for byte here because the other tests build their expected text by calling
// TruncationNote, and would follow a changed wording without failing.
TEST(TextRenderingTest, TruncationNoteBytes) {
    EXPECT_EQ(TruncationNote(32),
              " \r\n\r\nLarge File Truncated. Size>32K\r\nCheck \"HKCUSoftware\\Zorvanta\\DNC\\FileViewMaxSize_K\"");
}

TEST(TextRenderingTest, ProgressTexts) {
    struct Case {
        int64_t position, size;
        const char* expected;
    };
    // Percentages are cut, not rounded: 55555 of 200000 is 27.8% and reads 27%. Progress appears
    // at particular positions rather than from a threshold on, so one byte further, at 55556, the
    // text is empty. At the end of the content the size is shown instead, 100000 / 1024 giving
    // 97.7 KB, but 65536 bytes are too few for any message.
    const Case cases[] = {
        {65536, 65536, ""},
        {100000, 100000, "Formatting done. Displaying 97.7 KB..."},
        {799999, 799999, "Formatting done. Displaying 781.2 KB..."},
        {1048576, 1048576, "Formatting done. Displaying 1.00 MB..."},
        {55555, 200000, "Formatting... 27%"},
        {166666, 200000, "Formatting... 83%"},
        {55556, 200000, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatProgressText(c.position, c.size), c.expected) << c.position << " of " << c.size;
    EXPECT_EQ(LoadingText(32768, 131072), "Loading... 25%");
    // A size of zero has no ratio to compute and must read as 0%, not divide by zero.
    EXPECT_EQ(LoadingText(0, 0), "Loading... 0%");
}

// ---- Hexadecimal rendering ----------------------------------------------------------------------

TEST(HexRenderingTest, RowWidthFollowsTheClientWidth) {
    struct Case {
        int raw;
        HexRowLayout layout;
    };
    // The raw count is what fits the width; the layout rounds it down to a width it supports, so 7
    // becomes 6 and 13 becomes 12. Counts below 2, even negative ones, still give two bytes a row.
    // 4 and 5 share the width 4 and differ only in the second field.
    const Case cases[] = {{-3, {2, 0}}, {0, {2, 0}}, {2, {2, 0}}, {3, {3, 0}},  {4, {4, 0}},   {5, {4, 1}},
                          {6, {6, 2}},  {7, {6, 2}}, {8, {8, 1}}, {10, {8, 1}}, {13, {12, 2}}, {16, {16, 3}}};
    for (const auto& c : cases)
        EXPECT_EQ(ChooseHexRowLayout(c.raw), c.layout) << c.raw;
    EXPECT_EQ(HexRawBytesPerRow({150, 40, 40}), 3);
    EXPECT_EQ(HexRawBytesPerRow({454, 40, 40}), 10);
    // A zero in the second measure gives 0 bytes instead of a division by zero.
    EXPECT_EQ(HexRawBytesPerRow({454, 0, 40}), 0);
}

TEST(HexRenderingTest, Rows) {
    struct Case {
        std::string content;
        int64_t base;
        HexMetrics metrics;
        std::string expected;
        const char* why;
    };
    // Row addresses are multiples of the row width. With base 5 and eight bytes a row, the bytes
    // at 5, 6 and 7 are left out and the first row starts at 8 with 'd'. Base 0x10002 is 65538,
    // already a multiple of 3, so nothing is skipped there. The last case has to come out empty
    // even though ChooseHexRowLayout(0) alone would offer two bytes a row.
    const Case cases[] = {
        {"ABCDEFG",
         0,
         {150, 40, 40},
         "0000  41 42 43  ABC\r\n0003  44 45 46  DEF\r\n0006  47        G\r\n",
         "three bytes a row, no gaps"},
        {"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"s,
         0,
         {454, 40, 40},
         "0000  00 01 02 03  04 05 06 07  ........\r\n0008  08 09 0a 0b  0c 0d 0e 0f  ........\r\n",
         "eight bytes a row, a gap after the 4th and the 8th"},
        {"abcdefghijklmnopqrst",
         5,
         {454, 40, 40},
         "0008  64 65 66 67  68 69 6a 6b  defghijk\r\n0010  6c 6d 6e 6f  70 71 72 73  lmnopqrs\r\n"
         "0018  74                        t\r\n",
         "base 5: the first row starts at 8, three bytes skipped"},
        {"ABCD",
         0,
         {150, 40, 20},
         "0000  41 42 43  ABC\r\n0003  44               D\r\n",
         "a short row's padding scaled by w1 / w2"},
        {"ABCDEFG",
         0x10002,
         {150, 40, 40},
         "10002  41 42 43  ABC\r\n10005  44 45 46  DEF\r\n10008  47        G\r\n",
         "long addresses"},
        {"ABC", 0, {150, 0, 40}, "", "nothing measured, nothing rendered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ViewerRendering r = RenderHex(c.content, c.base, c.metrics, false, 32);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.lineCount, static_cast<int>(SplitLines(c.expected).size()) - 1);
    }
}

TEST(HexRenderingTest, NarrowRowsRenderTheWholeContent) {
    // Two bytes a row need far more than 5.7 bytes per content byte.
    const std::string content = PatternBytes(10000);
    // A width of 10 is too narrow for much, yet it was measured, so the minimum of two bytes a row
    // applies and nothing is left out.
    const ViewerRendering r = RenderHex(content, 0, {10, 40, 40}, false, 32);
    EXPECT_EQ(r.lineCount, 5000);
    const std::vector<std::string> lines = SplitLines(r.text);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02x %02x  ", static_cast<unsigned char>(content[9998]),
                  static_cast<unsigned char>(content[9999]));
    // The last row starts at byte 9998, which is 270e in hex. A row has 4 address digits, 2
    // spaces, 7 characters of hex, 2 of text and a two-byte break, 17 in all. 5000 rows make 85000
    // bytes, well above the 58024 checked next.
    EXPECT_EQ(lines[4999], "270e  " + std::string(hex) + content.substr(9998));
    EXPECT_GT(r.text.size(), static_cast<size_t>(10000 * 5.7 + 1024));
}

TEST(HexRenderingTest, TruncatedRenderingEndsWithTheNote) {
    // The note takes the place of the last row's closing break, so it starts on the same line as
    // "DEF".
    const ViewerRendering r = RenderHex("ABCDEF", 0, {150, 40, 40}, true, 64);
    EXPECT_EQ(r.text, "0000  41 42 43  ABC\r\n0003  44 45 46  DEF" + TruncationNote(64));
    EXPECT_EQ(r.lineCount, 5);
}

// ---- Display window and the last line --------------------------------------------------------

TEST(DisplayWindowTest, OnlyTheWindowCarriesText) {
    const std::string rendering = NumberedLines(1500);
    const std::string display = WindowedDisplayText(rendering, 1499, 575, 775);
    const std::vector<std::string> lines = SplitLines(display);
    ASSERT_EQ(lines.size(), 1500u);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(lines[i], i >= 575 && i < 775 ? "line " + std::to_string(i) : "") << i;
    EXPECT_EQ(WindowedDisplayText("a\r\nb", 1, 0, 0), "a\r\nb") << "short renderings are shown whole";
}

TEST(DisplayWindowTest, LastLineWithText) {
    struct Case {
        std::string text;
        LastTextLine expected;
    };
    const Case cases[] = {
        {"a\r\nb\r\n\r\n", {1, 2}}, {"a", {0, 0}}, {"\r\n\r\n", {0, 2}}, {"a\r\n \x01", {1, 0}},
        {"a\r\n\x01\x02", {0, 1}},  {"", {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLastTextLine(c.text), c.expected) << c.text;
}

// ---- The model ----------------------------------------------------------------------------------

TEST_F(TextViewerModelTest, ZoomSteps) {
    struct Case {
        int from, in, out;
    };
    // 150 and 16 are the ends of the scale, where one direction stays put. 41 lies between two
    // steps and moves to the nearest on either side, 52 or 40. 200 is above the scale and is not
    // clamped to 150: it continues from the middle, with 36 and 28.
    const Case cases[] = {{150, 150, 120}, {16, 20, 16}, {41, 52, 40}, {200, 36, 28}};
    TextViewerModel model(display_, 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        model.SetFontSize(c.from);
        model.ZoomIn();
        EXPECT_EQ(model.GetFontSize(), c.in);
        EXPECT_EQ(GetFontSizeSetting(), c.in);
        EXPECT_EQ(display_.fontSize, c.in);
        // ZoomIn has changed the size, so the starting value is set again before the other
        // direction.
        model.SetFontSize(c.from);
        model.ZoomOut();
        EXPECT_EQ(model.GetFontSize(), c.out);
    }
}

// On a new account no settings key exists yet: the zoom step chosen is kept all the same, and the
// next viewer (this run's or the next run's) opens with it.
TEST_F(TextViewerModelTest, ZoomOnANewAccountIsKept) {
    auto store = platform::DefaultRegistryStore();
    ASSERT_EQ(store->DeleteKey(platform::RegistryRoot::CurrentUser, registry_settings::kDncKey), 0u);
    int chosen = 0;
    {
        TextViewerModel model(display_, 1080);
        model.ZoomIn();
        model.ZoomIn();
        chosen = model.GetFontSize();
    }
    // A height of 1080 gives 52 at first, and two steps up give 72. The later model has the same
    // height and would open at 52 if the choice had been lost.
    EXPECT_EQ(chosen, 72);
    TextViewerModel later(display_, 1080);
    EXPECT_EQ(later.GetFontSize(), chosen);
    EXPECT_EQ(display_.fontSize, chosen);
}

TEST_F(TextViewerModelTest, FirstFontSizeComesFromTheScreenAndIsStored) {
    {
        TextViewerModel model(display_, 1080);
        EXPECT_EQ(model.GetFontSize(), 43200 / 1080 + 12);
        EXPECT_EQ(GetFontSizeSetting(), 52);
    }
    // A height of 600 would give 43200 / 600 + 12 = 84, so a result of 52 can only be the stored
    // size.
    TextViewerModel later(display_, 600);
    EXPECT_EQ(later.GetFontSize(), 52) << "the stored size wins";
    EXPECT_EQ(display_.face, "Calibri");
    later.SetBinaryMode();
    EXPECT_EQ(display_.face, "Consolas");
}

TEST_F(TextViewerModelTest, SetTextShowsTheRenderingScrolledToItsEnd) {
    TextViewerModel model(display_, 1024);
    // The return value counts the bytes of the source, 11, not those of the rendering, which has
    // 12 because the lone CR grew into CR LF.
    EXPECT_EQ(model.SetText("A\r\nB\n\rC\rD\r\n"), 11);
    EXPECT_EQ(display_.text, "A\r\nB\r\nC\r\nD\r\n");
    EXPECT_EQ(model.LineCount(), 4);
    EXPECT_EQ(model.SourceKind(), 'S');
    EXPECT_EQ(display_.endEmptyLines, 1) << "the empty line after D is not the bottom line";
}

TEST_F(TextViewerModelTest, SetBufferKeepsTheNewestBytes) {
    TextViewerModel model(display_, 1024);
    const std::string block = PatternBytes(40000);
    // Of 40000 bytes the last 32767 stay and the first 7233 are dropped. The base moves on by the
    // same amount, 1000 + 7233 = 8233, so hex addresses still name the true position of each byte.
    EXPECT_EQ(model.SetBuffer(block.data(), 40000, 1000), 32767);
    EXPECT_EQ(model.Content(), block.substr(40000 - 32767));
    EXPECT_EQ(model.HexBaseOffset(), 1000 + 40000 - 32767);
    EXPECT_EQ(model.SetBuffer("xyz", 3, 70), 3);
    EXPECT_EQ(model.Content(), "xyz");
    EXPECT_EQ(model.HexBaseOffset(), 70);
    // A null pointer empties the content whatever length comes with it; the "xyz" from the call
    // before must not survive.
    EXPECT_EQ(model.SetBuffer(nullptr, 3, 0), 0);
    EXPECT_EQ(model.ContentLength(), 0);
}

TEST_F(TextViewerModelTest, LongTextsShowAWindowThatFollowsTheScrollPosition) {
    TextViewerModel model(display_, 1024);
    model.SetText(NumberedLines(1500));
    ASSERT_EQ(model.LineCount(), 1499);
    // Content set from memory opens at its end, so the window lies there.
    std::vector<std::string> lines = SplitLines(display_.text);
    ASSERT_EQ(lines.size(), 1500u);
    EXPECT_EQ(lines[1499], "line 1499");
    EXPECT_EQ(lines[1299], "");
    EXPECT_EQ(display_.endEmptyLines, 0);

    // The window starts 25 lines above the first visible line and spans 200 lines: 600 gives 575
    // up to, but not including, 775.
    display_.firstVisible = 600;
    model.PeriodicUpdate();
    EXPECT_EQ(model.WindowStart(), 575);
    EXPECT_EQ(model.WindowEnd(), 775);
    lines = SplitLines(display_.text);
    ASSERT_EQ(lines.size(), 1500u);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(lines[i], i >= 575 && i <= 774 ? "line " + std::to_string(i) : "") << i;
    EXPECT_EQ(display_.firstVisible, 600) << "the scroll position is kept";

    const size_t shownBefore = display_.shown.size();
    // The window moves only once the view is more than 75 lines below its start. 650 is exactly 75
    // below 575 and changes nothing; 651 moves the start to 651 - 25 = 626.
    display_.firstVisible = 650;
    model.PeriodicUpdate();
    EXPECT_EQ(display_.shown.size(), shownBefore) << "75 lines below the start the window stays";
    display_.firstVisible = 651;
    model.PeriodicUpdate();
    EXPECT_EQ(model.WindowStart(), 626);
    // 10 - 25 would be negative, so the start stops at 0.
    display_.firstVisible = 10;
    model.PeriodicUpdate();
    EXPECT_EQ(model.WindowStart(), 0);
    EXPECT_EQ(display_.firstVisible, 10);
}

TEST_F(TextViewerModelTest, LogLines) {
    TextViewerModel model(display_, 1024);
    model.AddLogLine("  word \t ");
    EXPECT_EQ(model.LogBlock(), "word");
    // The length is one more than the number of characters, 5 for "word", and drops to 0 when a
    // null line clears the block. A line that is blank after trimming adds nothing.
    EXPECT_EQ(model.LogLength(), 5);
    model.AddLogLine("   ");
    EXPECT_EQ(model.LogBlock(), "word");
    model.AddLogLine(nullptr);
    EXPECT_EQ(model.LogLength(), 0);

    model.SetLogMode();
    model.AddLogLine("a");
    model.AddLogLine("\x01 b\r\n");
    // The newest line comes first. Trimming takes control bytes as well as blanks and line ends,
    // so "\x01 b\r\n" leaves just "b".
    EXPECT_EQ(model.LogBlock(), "b\r\na");
    EXPECT_EQ(model.LogLength(), 5);
    EXPECT_EQ(display_.text, "b\r\na") << "log mode shows each change";
    model.AddLogLine(nullptr);
    EXPECT_EQ(display_.text, "") << "a cleared block is not shown";
    // A line holds names: a line break, an escape or a bidi control in one is shown, never obeyed.
    model.AddLogLine(
        "Sent Prog\nrams\x1B[2J cn\xE2\x80\xAE"
        "cn.exe");
    // The literal above is split in two before "cn.exe" because a hex escape takes in every hex
    // digit that follows, and c is one.
    EXPECT_EQ(display_.text, "Sent Prog\\x0Arams\\x1B[2J cn\\u202Ecn.exe");
}

TEST_F(TextViewerModelTest, ModeIsSharedByEveryViewer) {
    // Declared ahead of the models so that it is destroyed after the one that calls it.
    FakeDisplay other;
    TextViewerModel first(display_, 1024);
    TextViewerModel second(other, 1024);
    first.SetText("AB");
    second.SetText("CD");
    EXPECT_EQ(other.text, "CD") << "a short text is shown whole";
    first.SetBinaryMode();
    EXPECT_TRUE(second.IsBinaryMode());
    EXPECT_EQ(display_.text, "0000  41 42     AB\r\n");
    EXPECT_EQ(other.text, "CD") << "the other viewer follows on its next reformat";
    second.Refresh(true, true);
    EXPECT_EQ(other.text, "0000  43 44     CD\r\n");
    second.SetTextMode();
    EXPECT_TRUE(first.IsTextMode());
}

TEST_F(TextViewerModelTest, FormattingReportsProgressForLargeContent) {
    TextViewerModel model(display_, 1024);
    model.SetText(std::string(200000, 'x'));
    const std::vector<std::string> expected = {"Formatting... 27%", "Formatting... 83%",
                                               "Formatting done. Displaying 195.3 KB..."};
    std::vector<std::string> progress;
    // Keeps only the progress messages and merges equal neighbours, so the test does not depend on
    // how often the same message is shown.
    for (const auto& text : display_.shown)
        if (text.rfind("Formatting", 0) == 0 && (progress.empty() || progress.back() != text))
            progress.push_back(text);
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(display_.text, std::string(200000, 'x'));
    EXPECT_EQ(display_.depth, 0) << "every held redraw is released";
}

// ---- Files --------------------------------------------------------------------------------------

TEST_F(TextViewerModelTest, FilesAtAndAboveTheLimit) {
    const int limit = 32 * 1024;
    struct Case {
        int size;
        int shown;
        bool note;
    };
    // A file above the limit is cut at 1024 bytes past it, not at the limit itself, and gets the
    // note. A file of exactly the limit counts as fitting. No limit is written here, so these are
    // the 32 KiB used without a setting.
    const Case cases[] = {{limit + 5000, limit + 1024, true}, {limit, limit, false}, {100, 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TextViewerModel model(display_, 1024);
        const std::string bytes = PatternBytes(static_cast<size_t>(c.size));
        EXPECT_EQ(model.OpenFile(WriteFile("f.nc", bytes)), c.shown);
        EXPECT_FALSE(model.IsLoading());
        EXPECT_EQ(model.SourceKind(), 'F');
        EXPECT_EQ(model.IsTruncated(), c.note);
        const std::string expected = bytes.substr(0, static_cast<size_t>(c.shown)) + (c.note ? TruncationNote(32) : "");
        EXPECT_EQ(display_.text, expected);
        EXPECT_EQ(display_.endEmptyLines, -1) << "file content stays at its top";
    }
}

TEST_F(TextViewerModelTest, EmptyBinaryAndUnreadableFiles) {
    TextViewerModel model(display_, 1024);
    EXPECT_EQ(model.OpenFile(temp_.Join("missing.nc")), 0) << "no buffer yet: nothing";
    EXPECT_EQ(display_.text, "");
    EXPECT_EQ(model.OpenFile(WriteFile("empty.nc", "")), 0);
    EXPECT_EQ(display_.text, "");

    std::string binary;
    for (int b = 0; b < 256; ++b)
        binary += static_cast<char>(b);
    EXPECT_EQ(model.OpenFile(WriteFile("bin.dat", binary)), 256);
    const std::string shown = display_.text;
    // Bytes 0 to 9 become ten escapes of two characters each, ahead of the LF at byte 10.
    EXPECT_EQ(shown.substr(0, 20), "\\0\\b\\c\\d\\e\\f\\g\\h\\i\\j");
    EXPECT_EQ(model.LineCount(), 2) << "LF and CR are breaks of their own";
    EXPECT_EQ(shown.substr(shown.size() - 2), "\xfe\xff");

    // A buffer exists by now, so the message becomes the content and its length, 27, is returned.
    EXPECT_EQ(model.OpenFile(temp_.Join("missing.nc")), 27);
    EXPECT_EQ(display_.text, "error: failed to open file.");
    // The language catalogue's words where it has them.
    const auto catalogue = CLanguageCatalogue::Parse("23271\terreur : ouverture impossible.\n");
    ASSERT_NE(catalogue, nullptr);
    // Declared after catalogue and so destroyed before it, while the catalogue is still alive.
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    model.OpenFile(temp_.Join("missing.nc"));
    EXPECT_EQ(display_.text, "erreur : ouverture impossible.");
}

// A node or a listing may name a FIFO, a device or a folder: the viewer shows at once why it shows
// nothing, and a FIFO without a writer never holds the window thread in its open.
TEST_F(TextViewerModelTest, OnlyARegularFileIsReadAndTheOpenNeverWaits) {
    TextViewerModel model(display_, 1024);
    model.OpenFile(WriteFile("first.nc", std::string(4096, 'G')));  // the buffer the messages go into
    const std::string fifo = temp_.Join("O1000.nc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string failed = "error: failed to open file.\r\n";  // as the text mode shows a line end
    // On POSIX, opening a FIFO for reading normally blocks until a writer appears, and /dev/zero
    // never reaches an end, so both must be turned away by their type before any reading. The
    // second line of the message names the path and the reason.
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {fifo, failed + fifo + ": it is not a regular file (a FIFO, a device or a socket)"},
        {"/dev/zero", failed + "/dev/zero: it is not a regular file (a FIFO, a device or a socket)"},
        {temp_.Path(), failed + temp_.Path() + ": it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(test_support::ReturnsWithoutAFifoWriter(fifo, [&] { model.OpenFile(c.path); }));
        EXPECT_FALSE(model.IsLoading());
        EXPECT_EQ(display_.text, c.shown);
    }
}

TEST_F(TextViewerModelTest, FallbackBufferLimitsWhatIsRead) {
    SetLimitK(256);
    TextViewerModel model(display_, 1024);
    // With the wanted buffer refused, the model makes do with one of 32848 bytes and fills all but
    // one of them. The 256 KiB limit would have let the whole file in, so here it is the buffer
    // that cuts it.
    model.ContentForTesting().SetAllocationLimitForTesting(40000);
    const std::string small = PatternBytes(50000);
    EXPECT_EQ(model.OpenFile(WriteFile("small.nc", small)), 32847);
    EXPECT_EQ(model.Capacity(), 32848);
    EXPECT_EQ(model.Content(), small.substr(0, 32847));

    TextViewerModel other(display_, 1024);
    other.ContentForTesting().SetAllocationLimitForTesting(40000);
    const std::string large = PatternBytes(200 * 1024);
    // The same cut has to hold when the loader thread does the reading, as it would otherwise
    // write past the smaller buffer.
    other.OpenFile(WriteFile("large.nc", large));
    ASSERT_TRUE(other.WaitForLoad(kLoadWait));
    EXPECT_EQ(other.PollLoad(), 1);
    EXPECT_EQ(other.Content(), large.substr(0, 32847));
}

TEST_F(TextViewerModelTest, BackgroundLoadReachesDoneWithTheWholeFile) {
    SetLimitK(256);
    TextViewerModel model(display_, 1024);
    const std::string bytes = PatternBytes(200 * 1024);
    model.OpenFile(WriteFile("large.nc", bytes));
    // Still true even if the thread has already finished: the model takes a result over only in
    // PollLoad, which also enables the control again.
    EXPECT_TRUE(model.IsLoading());
    EXPECT_FALSE(display_.enabled);
    EXPECT_EQ(display_.text.rfind("Loading... ", 0), 0u) << display_.text;
    ASSERT_TRUE(model.WaitForLoad(kLoadWait));
    EXPECT_EQ(model.PollLoad(), 1);
    EXPECT_FALSE(model.IsLoading());
    EXPECT_TRUE(display_.enabled);
    EXPECT_EQ(model.Content(), bytes);
    EXPECT_EQ(display_.text, bytes);
    EXPECT_EQ(model.PollLoad(), 1) << "the finished thread is collected";
    EXPECT_EQ(model.PollLoad(), 0);
}

TEST_F(TextViewerModelTest, NewFileCancelsARunningLoad) {
    // 64 * 1024 KiB is 64 MiB, so the 16 MiB file is below the limit and is loaded in the
    // background.
    SetLimitK(64 * 1024);
    TextViewerModel model(display_, 1024);
    const std::string large = PatternBytes(16 * 1024 * 1024);
    model.OpenFile(WriteFile("large.nc", large));
    EXPECT_TRUE(model.IsLoading());
    const std::string small = "G01 X10\nM30\n";
    // The old loader is stopped and joined; the buffer it wrote into is the new file's now.
    model.OpenFile(WriteFile("small.nc", small));
    EXPECT_TRUE(model.IsLoading()) << "the requested size never shrinks: the loader reads the small file too";
    ASSERT_TRUE(model.WaitForLoad(kLoadWait));
    EXPECT_EQ(model.PollLoad(), 1);
    EXPECT_EQ(model.Content(), small);
    EXPECT_EQ(display_.text, "G01 X10\r\nM30\r\n");

    model.OpenFile(WriteFile("large2.nc", large));
    EXPECT_EQ(model.SetText("abc"), 3) << "content from memory also ends the load";
    EXPECT_FALSE(model.IsLoading());
    EXPECT_EQ(display_.text, "abc");
    model.OpenFile(WriteFile("large3.nc", large));
    // The viewer goes with a load still running: its destructor stops and joins it.
}

}  // namespace
