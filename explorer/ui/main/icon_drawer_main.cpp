// vexa-icon-drawer: draws one icon file of an icon library in a process of its own. The window
// program starts it with the file's bytes as standard input and the arguments "svg" or "png" and the
// picture's side in pixels, or "strip" alone for a PNG strip of pictures kept at its own size; it
// writes the tag, the width, the height and the picture's rows of red, green, blue and alpha bytes
// (celltree/icon_files.h) to standard output and exits 0, or exits non-zero.
//
// A short file may cost minutes and gigabytes to draw, and no drawing library can be stopped from
// outside once it runs: this process limits its own processor time and memory before it reads a
// byte, and the window program ends it when it waits longer than that allows.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "celltree/icon_files.h"

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer's allocator gives no memory beyond the limit as the C library does (null, ENOMEM)
// instead of ending the process, so both builds tell the window why a drawing failed.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:allow_user_segv_handler=1"; }
#endif

namespace {

// The program's virtual memory at start (a sanitizer's reservations are most of it in a test build).
uint64_t CurrentVirtualBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

void LimitSelf() {
    const rlimit cpu{kIconDrawingCpuSeconds, kIconDrawingCpuSeconds + 1};  // SIGXCPU, then SIGKILL
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlim_t memory = static_cast<rlim_t>(CurrentVirtualBytes() + kIconDrawingMemoryBytes);
    const rlimit space{memory, memory};
    ::setrlimit(RLIMIT_AS, &space);
    const rlim_t written = static_cast<rlim_t>(64) << 20;
    const rlimit output{written, written};
    ::setrlimit(RLIMIT_FSIZE, &output);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

std::string ReadInput() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > kIconFileMaxBytes)
            std::_Exit(1);
    }
    return bytes;
}

uint32_t BigEndian(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The bytes a PNG's rows take once inflated (a filter byte before each row), 0 when its header is
// not one a decoder takes.
uint64_t PngRowBytes(uint32_t width, uint32_t height, unsigned depth, unsigned colourType, bool interlaced) {
    unsigned channels = 0;
    switch (colourType) {
    case 0:
    case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return 0;
    }
    const uint64_t bits = uint64_t{channels} * depth;
    const auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
    if (!interlaced)
        return rows(width, height);
    // The seven passes of an interlaced picture: their first column and row, and their steps.
    static constexpr unsigned kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto& pass : kPasses)
        total += rows((width + pass[2] - 1 - pass[0]) / pass[2], (height + pass[3] - 1 - pass[1]) / pass[3]);
    return total;
}

// False when the compressed picture data inflates to more than the rows need: a decoder inflates
// all of it, and a megabyte may hold a gigabyte. Inflating up to the rows' size costs what the
// picture itself costs.
bool PngDataFitsItsRows(std::string_view bytes) {
    if (bytes.size() < 33 || BigEndian(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
        return true;  // the decoder refuses it
    const uint64_t needed =
        PngRowBytes(BigEndian(bytes, 16), BigEndian(bytes, 20), static_cast<unsigned char>(bytes[24]),
                    static_cast<unsigned char>(bytes[25]), bytes[28] != 0);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::vector<unsigned char> scratch(64 * 1024);
    uint64_t inflated = 0;
    bool fits = true;
    bool ended = false;
    for (size_t at = 8; !ended && fits && at + 12 <= bytes.size();) {
        const uint32_t length = BigEndian(bytes, at);
        if (length > bytes.size() - at - 12)
            break;
        if (bytes.substr(at + 4, 4) == "IDAT") {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 8));
            stream.avail_in = length;
            while (stream.avail_in > 0 && fits && !ended) {
                stream.next_out = scratch.data();
                stream.avail_out = static_cast<uInt>(scratch.size());
                const int result = inflate(&stream, Z_NO_FLUSH);
                inflated += scratch.size() - stream.avail_out;
                fits = inflated <= needed;
                if (result == Z_STREAM_END)
                    ended = true;
                else if (result != Z_OK)
                    break;  // damaged: the decoder says so
            }
        }
        at += 12 + length;
    }
    inflateEnd(&stream);
    return fits;
}

// side 0: the PNG at its own size.
wxImage Decode(const std::string& bytes, bool svg, int side) {
    const wxSize size(side, side);
    if (svg) {
        const wxBitmapBundle bundle = wxBitmapBundle::FromSVG(bytes.c_str(), size);
        const wxBitmap drawn = bundle.IsOk() ? bundle.GetBitmap(size) : wxBitmap();
        return drawn.IsOk() ? drawn.ConvertToImage() : wxImage();
    }
    if (!PngDataFitsItsRows(bytes))
        std::_Exit(kIconDrawerExpandsTooFar);
    wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage png;
    if (!png.LoadFile(stream, wxBITMAP_TYPE_PNG) || !png.IsOk())
        return wxImage();
    if (side > 0 && (png.GetWidth() != side || png.GetHeight() != side))
        png.Rescale(side, side, wxIMAGE_QUALITY_HIGH);
    return png;
}

bool WriteAll(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(1, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

void AppendLittleEndian(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// An allocation refused at the memory limit ends the drawing with the code that says so. A decoder
// that takes a refused allocation as damage, or writes through the null it got, is caught by what
// the C library left in errno (ENOMEM) when it failed or crashed.
[[noreturn]] void OutOfMemory() { std::_Exit(kIconDrawerOutOfMemory); }

void OnCrash(int signal) {
    if (errno == ENOMEM)
        std::_Exit(kIconDrawerOutOfMemory);
    // Any other crash ends the drawer as the signal would have.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

void CatchCrashes() {
    struct sigaction crash {};
    crash.sa_handler = OnCrash;
    crash.sa_flags = static_cast<int>(SA_RESETHAND);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT})
        ::sigaction(signal, &crash, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    LimitSelf();
    std::set_new_handler(OutOfMemory);
    CatchCrashes();
    const bool strip = argc == 2 && std::strcmp(argv[1], "strip") == 0;
    if (argc != 3 && !strip)
        return 2;
    const bool svg = !strip && std::strcmp(argv[1], "svg") == 0;
    const int side = strip ? 0 : std::atoi(argv[2]);
    if (!strip && ((!svg && std::strcmp(argv[1], "png") != 0) || side <= 0 || side > 1024))
        return 2;
    const std::string bytes = ReadInput();
    wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxLogNull quiet;
    errno = 0;
    wxImage picture = Decode(bytes, svg, side);
    if (!picture.IsOk() && errno == ENOMEM)
        OutOfMemory();
    if (!picture.IsOk() || (side > 0 && (picture.GetWidth() != side || picture.GetHeight() != side)))
        std::_Exit(1);
    if (!picture.HasAlpha())
        picture.InitAlpha();
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    std::string out(kDrawnIconTag, sizeof kDrawnIconTag);
    AppendLittleEndian(out, static_cast<uint32_t>(width));
    AppendLittleEndian(out, static_cast<uint32_t>(height));
    const unsigned char* rgb = picture.GetData();
    const unsigned char* alpha = picture.GetAlpha();
    out.reserve(out.size() + static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        out.append(reinterpret_cast<const char*>(rgb + 3 * i), 3);
        out.push_back(static_cast<char>(alpha[i]));
    }
    // Ended at once: what this process holds goes with it (no leak check, no library's clean-up).
    std::_Exit(WriteAll(out) ? 0 : 1);
}
