#pragma once
// The viewer's renderings of raw content: text (control bytes escaped, every line break made CR LF),
// hexadecimal rows with a character column, the 200-line window over long renderings, and the small
// texts around them (truncation note, formatting progress). Pure functions over bytes; the viewer
// model decides when each runs and puts the result into its control.

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

// The zoom steps of the viewer's font-size value.
inline constexpr int kViewerFontSizes[] = {16, 20, 24, 28, 32, 36, 40, 46, 52, 60, 72, 84, 100, 120, 150};
inline constexpr int kViewerFontSizeCount = static_cast<int>(std::size(kViewerFontSizes));

// Index of the first zoom step not smaller than value; 4 when value is above every step.
int FindFontSizeIndex(int value);

// Renderings longer than this many lines are shown through a window of kDisplayWindowLines real lines.
inline constexpr int kDisplayWindowThreshold = 1000;
inline constexpr int kDisplayWindowLines = 200;

// Content above this size reports its formatting progress.
inline constexpr int64_t kFormatProgressMinSize = 65536;

struct ViewerRendering {
    std::string text;   // lines separated by CR LF
    int lineCount = 0;  // line breaks in text
};

// Called with the number of bytes rendered so far, at the positions ReportFormatProgress reacts to
// (every 111111 bytes starting at 55555, and the end); may be empty.
using FormatProgress = std::function<void(int64_t position, int64_t size)>;

// " \r\n\r\nLarge File Truncated. Size>%dK\r\nCheck \"HKCUSoftware\\...\"": the note ending a file
// cut at limitK KiB (the registry path as the setting's users know it).
std::string TruncationNote(int64_t limitK);

// The text rendering of the whole content (a control byte takes two bytes, so it can be up to about
// twice as long), followed by the note when the content was cut at limitK KiB.
ViewerRendering RenderText(std::string_view content, bool truncated, int64_t limitK,
                           const FormatProgress& progress = {});

// What the control reports for the hexadecimal row width: client width W, the width w1 of "ABC "
// and the width w2 of four blanks in the viewer's font.
struct HexMetrics {
    int clientWidth = 0;
    int abcWidth = 0;
    int blanksWidth = 0;
};

struct HexRowLayout {
    int rowWidth = 2;  // bytes per row
    int gaps = 0;      // group gaps inside a row
    friend bool operator==(const HexRowLayout&, const HexRowLayout&) = default;
};

// Raw bytes per row that fit W: (W - w1/2) * 12 / (w1 * 13); 0 when w1 is not positive.
int HexRawBytesPerRow(const HexMetrics& metrics);
HexRowLayout ChooseHexRowLayout(int rawBytesPerRow);

// The hexadecimal rendering of content whose first byte lies at baseOffset. Rows start at
// addresses that are multiples of the row width; a leading partial row is skipped. Empty when the
// metrics are unusable.
ViewerRendering RenderHex(std::string_view content, int64_t baseOffset, const HexMetrics& metrics, bool truncated,
                          int64_t limitK, const FormatProgress& progress = {});

// The text the control shows for a rendering of lineCount line breaks: the rendering itself up to
// kDisplayWindowThreshold lines, else every line as an empty one except lines windowStart to
// windowEnd - 1, so the control keeps the full line count and scroll range.
std::string WindowedDisplayText(std::string_view rendering, int lineCount, int windowStart, int windowEnd);

// The last line of text that holds more than trailing control bytes (at most its first 256 bytes
// are looked at), and how many lines after it are empty. Line 0 is never skipped.
struct LastTextLine {
    int index = 0;
    int emptyLinesAfter = 0;
    friend bool operator==(const LastTextLine&, const LastTextLine&) = default;
};
LastTextLine FindLastTextLine(std::string_view text);

// "Formatting... %d%%" or "Formatting done. Displaying ..." for a progress position, or empty
// when nothing is reported there (sizes up to 64 KiB, positions between report points).
std::string FormatProgressText(int64_t position, int64_t size);

// "Loading... %d%%" for a background load at readPosition of requestedSize.
std::string LoadingText(int64_t readPosition, int64_t requestedSize);

// A log line without leading bytes 1..32 and trailing bytes 0..32.
std::string_view TrimLogLine(std::string_view line);
