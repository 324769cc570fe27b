/*
 * Turns raw bytes into CR LF separated text, either readable text with escaped control bytes or
 * hex rows fitted to the control's width. Both renderers count their breaks through AppendCrLf and
 * report progress through a ProgressTicker. WindowedDisplayText then relies on that count to blank
 * the lines outside a window without changing line numbers, and FindLastTextLine works on the text
 * it produces. The remaining functions build the progress and loading messages, look up font sizes
 * and trim log lines; no state is kept between calls.
 */
#include "explorer/text_viewer_rendering.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/resource_strings.h"
#include "platform/user_locale.h"
#include "resources/window_strings.h"

namespace {

constexpr int64_t kProgressStep = 111111;
// Together with the step this gives reports at 55555, 166666, 277777 and so on; FormatProgressText
// tests for the same positions.
constexpr int64_t kProgressPhase = 55555;

// The first position after `after` that reports progress.
int64_t NextReportAfter(int64_t after) {
    if (after < kProgressPhase)
        return kProgressPhase;
    // Moves on to the next position strictly after the given one: both 55555 and 60000 give
    // 166666.
    return kProgressPhase + ((after - kProgressPhase) / kProgressStep + 1) * kProgressStep;
}

// Calls the progress callback at the positions that report something; cheap for every byte.
class ProgressTicker {
public:
    ProgressTicker(const FormatProgress& progress, int64_t size)
        : m_Progress(progress),
          m_Size(size),
          m_Next(progress && size > kFormatProgressMinSize ? std::min(kProgressPhase, size)
                                                           : std::numeric_limits<int64_t>::max()) {}

    void Tick(int64_t position) {
        if (position < m_Next)
            return;
        m_Progress(position, m_Size);
        // Capped at the size so that the end is reported as well; after that the ticker is silent.
        m_Next = position >= m_Size ? std::numeric_limits<int64_t>::max() : std::min(NextReportAfter(position), m_Size);
    }

private:
    // Held by reference, so the callback must outlive the ticker.
    const FormatProgress& m_Progress;
    int64_t m_Size;
    int64_t m_Next;
};

// The escape letter of a control byte other than CR and LF.
char EscapeLetter(unsigned char byte) {
    switch (byte) {
    case 0: return '0';
    case 29: return 'G';
    case 30: return 'R';
    case 31: return 'U';
    // Byte 1 becomes 'b' and a tab, byte 9, becomes 'j'. Bytes 29 to 31 would land on '~' and
    // beyond, so they have letters of their own above.
    default: return static_cast<char>(byte + 97);
    }
}

void AppendCrLf(ViewerRendering& out) {
    out.text += "\r\n";
    // Counts breaks, not lines; a break added elsewhere has to be counted too, or the window over
    // the text shifts.
    ++out.lineCount;
}

}  // namespace

int FindFontSizeIndex(int value) {
    for (int i = 0; i < kViewerFontSizeCount; ++i) {
        if (kViewerFontSizes[i] >= value)
            return i;
    }
    // A value above the largest table entry falls back to index 4.
    return 4;
}

std::string TruncationNote(int64_t limitK) {
    return " \r\n\r\n" + FormatResourceString(window_string::kViewerTruncated, {std::to_string(limitK)});
}

ViewerRendering RenderText(std::string_view content, bool truncated, int64_t limitK, const FormatProgress& progress) {
    ViewerRendering out;
    const std::string note = truncated ? TruncationNote(limitK) : std::string();
    const auto size = static_cast<int64_t>(content.size());

    // Room for the worst case: every control byte doubles, forced breaks add a little.
    const auto controls = std::count_if(content.begin(), content.end(), [](char c) { return (unsigned char)c < 32; });
    // A control byte yields two characters, whether as an escape or as CR LF, and a forced break
    // needs at least 11 escapes. 100 bytes with 22 controls give 100 + 22 + 6 + 2 = 130 plus the
    // note.
    const int64_t bound = size + controls + 2 * (controls / 11 + 1) + static_cast<int64_t>(note.size()) + 2;
    out.text.reserve(static_cast<size_t>(bound));

    ProgressTicker ticker(progress, size);
    int columns = 0;
    int escapes = 0;
    for (int64_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(content[i]);
        if (byte == '\n' || byte == '\r') {
            const unsigned char partner = byte == '\n' ? '\r' : '\n';
            // CR LF and LF CR each make one break, while two equal bytes such as LF LF make two.
            if (i + 1 < size && static_cast<unsigned char>(content[i + 1]) == partner)
                ++i;
            AppendCrLf(out);
            columns = 0;
            escapes = 0;
        } else if (byte >= 32) {
            out.text += static_cast<char>(byte);
            ++columns;
        } else {
            out.text += '\\';
            out.text += EscapeLetter(byte);
            // Counts source bytes: an escape takes two characters but one column.
            ++columns;
            ++escapes;
            // Breaks up binary runs: 81 control bytes in a row break after the last one. Long
            // lines with ten or fewer escapes stay whole.
            if (escapes > 10 && columns > 80) {
                AppendCrLf(out);
                columns = 0;
                escapes = 0;
            }
        }
        ticker.Tick(i + 1);
    }
    if (truncated) {
        out.text += note;
        out.lineCount += 3;
    }
    return out;
}

int HexRawBytesPerRow(const HexMetrics& metrics) {
    if (metrics.abcWidth <= 0)
        return 0;
    const int usable = metrics.clientWidth - metrics.abcWidth / 2;
    // A client width of 1050 and an abcWidth of 100 leave 1000 usable, and 12000 / 1300 gives 9
    // bytes. A very narrow control may give 0 or less, which ChooseHexRowLayout raises to 2.
    return static_cast<int>(static_cast<double>(usable) * 12 / (static_cast<double>(metrics.abcWidth) * 13));
}

HexRowLayout ChooseHexRowLayout(int r) {
    if (r <= 2)
        return {2, 0};
    if (r <= 4)
        return {r, 0};
    if (r <= 7)
        return {r & ~1, r / 2 - 1};
    // Rounds down to whole groups of four, with one gap fewer than groups: 9 gives 8 bytes and 1
    // gap, 18 gives 16 bytes and 3 gaps.
    return {r & ~3, r / 4 - 1};
}

ViewerRendering RenderHex(std::string_view content, int64_t baseOffset, const HexMetrics& metrics, bool truncated,
                          int64_t limitK, const FormatProgress& progress) {
    ViewerRendering out;
    if (metrics.abcWidth <= 0)
        return out;
    const HexRowLayout layout = ChooseHexRowLayout(HexRawBytesPerRow(metrics));
    const int width = layout.rowWidth;
    const int groupSize = width <= 4 ? 0 : (width <= 7 ? 2 : 4);
    const auto size = static_cast<int64_t>(content.size());
    const int64_t base = std::max<int64_t>(0, baseOffset);
    // Rounds up so that row addresses are multiples of the width. With base 8233 and width 16 the
    // first row is at 8240, and the 7 bytes before it are left out.
    const int64_t firstAddress = (base + width - 1) / width * width;

    // Sized from the row width, so no row width can outgrow it (it grows anyway if a guess is short).
    const int64_t rows = size / width + 2;
    out.text.reserve(static_cast<size_t>(rows * (16 + width * 4 + layout.gaps + 4)) + 256);

    ProgressTicker ticker(progress, size);
    char field[32];
    for (int64_t i = firstAddress - base; i < size;) {
        const size_t rowStart = out.text.size();
        const int addressLength =
            std::snprintf(field, sizeof field, "%4.4llx  ", static_cast<unsigned long long>(base + i));
        out.text.append(field, static_cast<size_t>(addressLength));
        // Where the character part starts. A 16-byte row with a 4-digit address gives 6 + 48 + 3 +
        // 1 = 58; a full row reaches this by itself, as the last group's trailing space is the
        // extra 1.
        const size_t charColumn = rowStart + addressLength + width * 3 + layout.gaps + 1;
        const int count = static_cast<int>(std::min<int64_t>(width, size - i));
        for (int j = 0; j < count; ++j) {
            // The cast keeps bytes from 128 up from being sign-extended, so the field is two
            // digits and a space.
            std::snprintf(field, sizeof field, "%2.2x ", static_cast<unsigned char>(content[i + j]));
            out.text.append(field, 3);
            if (groupSize != 0 && (j + 1) % groupSize == 0)
                out.text += ' ';
            ticker.Tick(i + j + 1);
        }
        int64_t padding = static_cast<int64_t>(charColumn) - static_cast<int64_t>(out.text.size());
        // A short last row is filled with blanks, whose width may differ from that of the hex
        // digits. A padding of 10 with widths 120 and 80 becomes 15 blanks.
        if (count < width && metrics.blanksWidth > 0)
            padding = padding * metrics.abcWidth / metrics.blanksWidth;
        if (padding > 0)
            out.text.append(static_cast<size_t>(padding), ' ');
        for (int j = 0; j < count; ++j) {
            const auto byte = static_cast<unsigned char>(content[i + j]);
            // One character for each byte, and control bytes become dots, so content cannot add a
            // break to a row.
            out.text += byte >= 32 ? static_cast<char>(byte) : '.';
        }
        AppendCrLf(out);
        i += count;
    }
    if (truncated) {
        if (out.text.size() >= 2)
            out.text.resize(out.text.size() - 2);
        out.text += TruncationNote(limitK);
        out.lineCount += 3;
    }
    return out;
}

std::string WindowedDisplayText(std::string_view rendering, int lineCount, int windowStart, int windowEnd) {
    if (lineCount <= kDisplayWindowThreshold)
        return std::string(rendering);
    std::string display;
    // Two bytes for each break plus an allowance for the lines inside the window; longer lines
    // just make the string grow.
    display.reserve(2 * static_cast<size_t>(lineCount) + 11000);
    size_t position = 0;
    for (int line = 0; line <= lineCount && position <= rendering.size(); ++line) {
        const size_t end = rendering.find("\r\n", position);
        const bool hasBreak = end != std::string_view::npos;
        // Stepping past the end after the final line stops the loop, while a rendering that ends
        // in CR LF still gets its empty last line visited.
        const size_t next = hasBreak ? end + 2 : rendering.size() + 1;
        if (line >= windowStart && line < windowEnd)
            display.append(rendering.substr(position, (hasBreak ? next : rendering.size()) - position));
        else if (line < lineCount)
            display += "\r\n";
        position = next;
    }
    return display;
}

LastTextLine FindLastTextLine(std::string_view text) {
    // Start of every line; the control breaks lines at CR LF.
    std::vector<size_t> starts{0};
    for (size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
        starts.push_back(at + 2);
    LastTextLine result{static_cast<int>(starts.size()) - 1, 0};
    while (result.index > 0) {
        const size_t begin = starts[result.index];
        const size_t end =
            static_cast<size_t>(result.index) + 1 < starts.size() ? starts[result.index + 1] - 2 : text.size();
        // Looks at no more than the first 256 bytes of a line. Spaces count as text, since only
        // bytes below 32 are stripped.
        std::string_view line = text.substr(begin, std::min<size_t>(end - begin, 256));
        while (!line.empty() && static_cast<unsigned char>(line.back()) < 32)
            line.remove_suffix(1);
        if (!line.empty())
            break;
        ++result.emptyLinesAfter;
        --result.index;
    }
    return result;
}

std::string FormatProgressText(int64_t position, int64_t size) {
    if (size <= kFormatProgressMinSize)
        return {};
    if (position == size) {
        const bool small = size < 800000;
        // Sizes under 800000 are divided by 1024 and larger ones by 1048576: 204800 becomes 200
        // and 1500000 about 1.43.
        const std::string number =
            platform::FormatShownDecimal(static_cast<double>(size) / (small ? 1024 : 1048576), small ? 1 : 2);
        return FormatResourceString(small ? window_string::kFormattingDoneKb : window_string::kFormattingDoneMb,
                                    {number});
    }
    if (position % kProgressStep == kProgressPhase)
        return FormatResourceString(window_string::kFormattingPercent,
                                    {std::to_string(static_cast<int>(position * 100 / size))});
    return {};
}

std::string LoadingText(int64_t readPosition, int64_t requestedSize) {
    const int percent =
        requestedSize > 0
            ? static_cast<int>(static_cast<float>(readPosition) * 100.0f / static_cast<float>(requestedSize))
            : 0;
    return FormatResourceString(window_string::kLoadingPercent, {std::to_string(percent)});
}

std::string_view TrimLogLine(std::string_view line) {
    // The unsigned casts keep bytes from 128 up, which a signed char would treat as below 32. The
    // result is a view into the caller's text.
    while (!line.empty() && static_cast<unsigned char>(line.front()) >= 1 &&
           static_cast<unsigned char>(line.front()) <= 32)
        line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32)
        line.remove_suffix(1);
    return line;
}
