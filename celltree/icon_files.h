#pragma once
// Icon and picture files of the icon libraries are read here before any decoder sees them: a file
// that is too large for an icon, or a PNG whose header claims too many pixels, is refused without
// being decoded (a decoder would hold the window for seconds and take gigabytes), and a file that
// has not changed since it was last read is not read again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bounds of one file: an SVG's drawing cost grows with its text, so it gets the smaller bound.
inline constexpr size_t kIconFileMaxBytes = size_t{1} << 20;
inline constexpr size_t kIconSvgMaxBytes = size_t{128} << 10;
inline constexpr uint64_t kIconMaxPixels = uint64_t{4} << 20;  // width times height of a PNG

// Bounds of drawing one icon file, which happens in a process of its own (the icon drawer): the
// byte bounds above do not bound the work (a short SVG may dash a long line into millions of pieces,
// a PNG may hold a gigabyte of compressed data after its rows). The drawer is ended when it takes
// more processor time or memory than these, or longer than the wait; the icon is then refused.
inline constexpr int kIconDrawingCpuSeconds = 2;
inline constexpr uint64_t kIconDrawingMemoryBytes = uint64_t{256} << 20;  // beyond what the drawer has at start
inline constexpr int kIconDrawingWaitMs = 30000;
// The drawer's output: this tag, the picture's width and height in pixels (4 bytes each,
// little-endian), then its rows of red, green, blue and alpha bytes.
inline constexpr char kDrawnIconTag[4] = {'V', 'X', 'I', 'C'};
// The drawer's exit codes for a PNG whose compressed data expands beyond the rows of its picture,
// and for a drawing that needed more memory than kIconDrawingMemoryBytes.
inline constexpr int kIconDrawerExpandsTooFar = 3;
inline constexpr int kIconDrawerOutOfMemory = 4;

// What tells one version of a file from another (beside its path).
struct IconFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    friend bool operator==(const IconFileIdentity&, const IconFileIdentity&) = default;
};

struct IconFileContent {
    enum class Outcome { kRead, kUnchanged, kRefused };
    Outcome outcome = Outcome::kRefused;
    IconFileIdentity identity;  // kRead and kUnchanged
    std::string bytes;          // kRead: the whole file
    std::string refusal;        // kRefused: why, for the trace ("it is larger than ...")
};

// Opens the file without waiting (a regular file only) and reads it whole, unless its identity
// equals *known: then kUnchanged and nothing is read. Refused: a file that cannot be opened or
// read, one larger than its bound (".svg" files kIconSvgMaxBytes, others kIconFileMaxBytes), and
// any other than ".svg" (read as a PNG) whose header is not a PNG's or claims more than
// kIconMaxPixels.
IconFileContent ReadIconFile(const std::string& path, const IconFileIdentity* known = nullptr);

// The machine picture library's names file holds a few lines.
inline constexpr size_t kLibraryTextMaxBytes = size_t{64} << 10;
// Reads a text file of a library as ReadIconFile reads a file (without waiting, whole, never cut),
// refused when it holds more than maxBytes.
IconFileContent ReadLibraryTextFile(const std::string& path, size_t maxBytes);

// The size a PNG's header claims; false when the bytes do not start as a PNG.
bool ReadPngDimensions(std::string_view bytes, uint32_t& width, uint32_t& height);

// The trace line of a refused icon file (the trace shows the name's controls, never obeys them).
std::string RefusedIconFileText(const std::string& path, const std::string& refusal);
// The trace line of a machine picture library refused for one of its files: the program's own
// pictures are shown instead.
std::string RefusedMachineLibraryText(const std::string& path, const std::string& refusal);
