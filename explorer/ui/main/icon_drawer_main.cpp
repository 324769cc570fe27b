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
#include "celltree/icons/icon_decoding.h"
#include "platform/positioned_io.h"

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
    std::string bytes(asked.bytes, '\0');
    if (!platform::ReadWholeAt(1, bytes.data(), bytes.size(), asked.at))
        return 1;
    errno = 0;
    DecodedIcon picture;
    const int refusal =
        asked.kind == "svg" ? DecodeSvgIcon(bytes, asked.side, picture) : DecodePngIcon(bytes, asked.side, picture);
    if (refusal == kIconDrawerOutOfMemory || (refusal != kIconDecoded && errno == ENOMEM))
        OutOfMemory();
    if (refusal != kIconDecoded)
        return refusal;
    if (asked.side > 0 && (picture.width != asked.side || picture.height != asked.side))
        return 1;
    std::string out(kDrawnIconTag, sizeof kDrawnIconTag);
    AppendLittleEndian(out, static_cast<uint32_t>(picture.width));
    AppendLittleEndian(out, static_cast<uint32_t>(picture.height));
    return platform::WriteWholeAt(1, out.data(), out.size(), asked.drawingAt) &&
                   platform::WriteWholeAt(1, picture.rgba.data(), picture.rgba.size(), asked.drawingAt + out.size())
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    LimitSelf();
    std::set_new_handler(OutOfMemory);
    CatchCrashes();
    if (argc != 2 || std::strcmp(argv[1], "serve") != 0)
        return 2;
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
