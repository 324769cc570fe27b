// vexa-icon-drawer: draws the icon files of the icon libraries in a process of its own, one after
// another. The window program starts it with the argument "serve"; its standard input is a socket
// the window program talks over, its standard output (and error) a memory file both share. The
// drawer answers one byte 0 once it is ready. For each icon the window program puts the file's
// bytes in that file and sends a line "<kind> <side> <at> <bytes> <drawing at>": kind "svg" or
// "png" at side x side pixels, or "strip" with side 0 for a PNG strip of pictures kept at its own
// size. The drawer puts the tag, the width, the height and the picture's rows of red, green, blue
// and alpha bytes (celltree/icon_files.h) in the file at <drawing at> and answers one byte: 0 when
// drawn, else why not (the codes of icon_files.h). Lines for the next icons may wait on the
// socket meanwhile; they are drawn in turn. It ends when the socket closes.
//
// A short file may cost minutes and gigabytes to draw, and no drawing library can be stopped from
// outside once it runs: this process limits its own processor time and memory before it reads a
// byte, and again before each icon, so each icon gets the whole budget and an icon over it ends the
// process (the window program starts another for the icons after it). The window program also ends
// it when it waits longer than that allows.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The program's virtual memory now (a sanitizer's reservations are most of it in a test build),
// read again before each icon through a file kept open.
uint64_t CurrentVirtualBytes() {
    static const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[64] = {};
    if (statm < 0 || ::pread(statm, text, sizeof text - 1, 0) <= 0)
        return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Sets a soft limit below the hard one, which stays: the soft one can then be moved on for each
// icon. The processor limit sends SIGXCPU, which ends the drawer.
void SetSoftLimit(int resource, rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(resource, &limit);
}

uint64_t UsedProcessorMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_usec) / 1000;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// At start: the whole budget of one icon covers the start too.
void LimitSelf() {
    SetSoftLimit(RLIMIT_CPU, kIconDrawingCpuSeconds);
    SetSoftLimit(RLIMIT_AS, static_cast<rlim_t>(CurrentVirtualBytes() + kIconDrawingMemoryBytes));
    const rlim_t written = static_cast<rlim_t>(64) << 20;
    const rlimit output{written, written};
    ::setrlimit(RLIMIT_FSIZE, &output);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

// Before each icon: its own budget beyond what the drawer has used and holds now (the limit counts
// whole seconds, so the icon gets between the budget and a second more).
void LimitIcon() {
    SetSoftLimit(RLIMIT_CPU, static_cast<rlim_t>(UsedProcessorMs() / 1000 + kIconDrawingCpuSeconds + 1));
    SetSoftLimit(RLIMIT_AS, static_cast<rlim_t>(CurrentVirtualBytes() + kIconDrawingMemoryBytes));
}

// An icon the window program asks for: what its bytes are, the side to draw it at (0: a strip at
// its own size), where in the shared file its bytes are and where its drawing goes.
struct IconAsked {
    std::string kind;
    int side = 0;
    size_t at = 0;
    size_t bytes = 0;
    size_t drawingAt = 0;
};

// Beyond this the drawer's own limit on what it writes would end it.
constexpr unsigned long long kSharedFileBytes = 48ull << 20;

// Reads the next line from the socket; false at its end (or on a line no window program sends).
bool ReadAsked(IconAsked& asked) {
    static std::string pending;
    size_t end = pending.find('\n');
    while (end == std::string::npos) {
        char buffer[256];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || pending.size() > 256)
            return false;
        pending.append(buffer, static_cast<size_t>(got));
        end = pending.find('\n');
    }
    char kind[8] = {};
    unsigned long long at = 0, bytes = 0, drawingAt = 0;
    const bool read = std::sscanf(pending.substr(0, end).c_str(), "%7s %d %llu %llu %llu", kind, &asked.side, &at,
                                  &bytes, &drawingAt) == 5;
    pending.erase(0, end + 1);
    asked.kind = kind;
    asked.at = static_cast<size_t>(at);
    asked.bytes = static_cast<size_t>(bytes);
    asked.drawingAt = static_cast<size_t>(drawingAt);
    return read && bytes <= kIconFileMaxBytes && at <= kSharedFileBytes && drawingAt <= kSharedFileBytes &&
           ((asked.kind == "strip" && asked.side == 0) ||
            ((asked.kind == "svg" || asked.kind == "png") && asked.side > 0 && asked.side <= 1024));
}

bool ReadIcon(size_t at, size_t size, std::string& bytes) {
    bytes.resize(size);
    for (size_t done = 0; done < size;) {
        const ssize_t got = ::pread(1, bytes.data() + done, size - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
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

// side 0: the PNG at its own size. Not drawn: an empty picture and why (a code of icon_files.h).
wxImage Decode(const std::string& bytes, bool svg, int side, int& refusal) {
    refusal = 1;
    const wxSize size(side, side);
    if (svg) {
        const wxBitmapBundle bundle = wxBitmapBundle::FromSVG(bytes.c_str(), size);
        const wxBitmap drawn = bundle.IsOk() ? bundle.GetBitmap(size) : wxBitmap();
        return drawn.IsOk() ? drawn.ConvertToImage() : wxImage();
    }
    if (!PngDataFitsItsRows(bytes)) {
        refusal = kIconDrawerExpandsTooFar;
        return wxImage();
    }
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage png;
    if (!png.LoadFile(stream, wxBITMAP_TYPE_PNG) || !png.IsOk())
        return wxImage();
    if (side > 0 && (png.GetWidth() != side || png.GetHeight() != side))
        png.Rescale(side, side, wxIMAGE_QUALITY_HIGH);
    return png;
}

bool WriteDrawing(const std::string& out, size_t at) {
    for (size_t done = 0; done < out.size();) {
        const ssize_t wrote = ::pwrite(1, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool Answer(char code) {
    for (;;) {
        const ssize_t sent = ::send(0, &code, 1, MSG_NOSIGNAL);
        if (sent == 1)
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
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

// Draws one icon into the shared file: 0, or why it was not drawn.
int Draw(const IconAsked& asked) {
    std::string bytes;
    if (!ReadIcon(asked.at, asked.bytes, bytes))
        return 1;
    const int side = asked.side;
    errno = 0;
    int refusal = 1;
    wxImage picture = Decode(bytes, asked.kind == "svg", side, refusal);
    if (!picture.IsOk() && errno == ENOMEM)
        OutOfMemory();
    if (!picture.IsOk() || (side > 0 && (picture.GetWidth() != side || picture.GetHeight() != side)))
        return refusal;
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
    return WriteDrawing(out, asked.drawingAt) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    LimitSelf();
    std::set_new_handler(OutOfMemory);
    CatchCrashes();
    if (argc != 2 || std::strcmp(argv[1], "serve") != 0)
        return 2;
    wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxLogNull quiet;
    wxImage::AddHandler(new wxPNGHandler);
    if (!Answer(0))  // ready
        std::_Exit(0);
    IconAsked asked;
    while (ReadAsked(asked)) {
        LimitIcon();
        if (!Answer(static_cast<char>(Draw(asked))))
            break;
    }
    // Ended at once: what this process holds goes with it (no leak check, no library's clean-up).
    std::_Exit(0);
}
