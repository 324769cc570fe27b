#include "explorer/icon_drawer.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "celltree/icon_files.h"
#include "platform/positioned_io.h"

namespace {

// How long one wait for the drawer's answer lasts before the stop is asked again.
constexpr uint32_t kDrawerAnswerSliceMs = 50;
// A drawer whose socket has closed has ended, or is ending: how long its end is waited for.
constexpr uint32_t kDrawerEndingMs = 5000;
// How many icons a drawer holds at most, and how much of its file they may use (its own limit on
// what it writes is 64 MB): enough that it never waits for the next icon.
constexpr size_t kDrawerHeldIcons = 16;
constexpr size_t kDrawerFileBytes = size_t{8} << 20;

constexpr size_t kDrawingHeader = sizeof kDrawnIconTag + 8;

// The bytes a drawing at side takes in the file (a strip: the largest picture).
size_t DrawingBytes(int side) {
    const uint64_t pixels =
        side > 0 ? uint64_t{static_cast<uint32_t>(side)} * static_cast<uint32_t>(side) : kIconMaxPixels;
    return kDrawingHeader + static_cast<size_t>(pixels) * 4;
}

void Refuse(DrawnStrip& drawn, std::string why) {
    drawn = DrawnStrip();
    drawn.refusal = std::move(why);
}

// Signals that come from outside the drawer, not from what it drew.
bool IsSentFromOutside(int signal) {
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT;
}

std::string SignalText(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
}

// Why the drawer refused an icon, by the code it answered or exited with.
std::string RefusalText(int code) {
    if (code == kIconDrawerExpandsTooFar)
        return "its compressed data expands beyond its picture";
    if (code == kIconDrawerOutOfMemory)
        return "drawing it took more than " + std::to_string(kIconDrawingMemoryBytes >> 20) + " MB of memory";
    return "it could not be decoded";
}

std::string EndText(const platform::ProcessExit& exit, bool waitedOut) {
    if (waitedOut)
        return "drawing it took longer than " + std::to_string(kIconDrawingWaitMs / 1000) + " s";
    // The processor limit sends SIGXCPU; the drawer's hard limit, which would send SIGKILL, is
    // never reached as SIGXCPU ends it: a SIGKILL came from someone else.
    if (exit.signalled && exit.signal == SIGXCPU)
        return "drawing it took more than " + std::to_string(kIconDrawingCpuSeconds) + " s of processor time";
    if (exit.signalled && IsSentFromOutside(exit.signal))
        return "the icon drawer was ended from outside by " + SignalText(exit.signal);
    if (exit.signalled)
        return "the icon drawer failed on it with " + SignalText(exit.signal);
    return RefusalText(exit.exited ? exit.code : 1);
}

uint32_t LittleEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// Reads the drawing the drawer left in the file at at; side 0 takes any size up to kIconMaxPixels.
void ReadDrawing(int file, size_t at, int side, DrawnStrip& drawn) {
    constexpr size_t kHeader = kDrawingHeader;
    std::string header(kHeader, '\0');
    if (!platform::ReadWholeAt(file, header.data(), kHeader, at) ||
        header.compare(0, sizeof kDrawnIconTag, kDrawnIconTag, sizeof kDrawnIconTag) != 0)
        return Refuse(drawn, RefusalText(1));
    const uint32_t width = LittleEndian(header, sizeof kDrawnIconTag);
    const uint32_t height = LittleEndian(header, sizeof kDrawnIconTag + 4);
    const bool fits = side > 0 ? width == static_cast<uint32_t>(side) && height == static_cast<uint32_t>(side)
                               : width > 0 && height > 0 && uint64_t{width} * height <= kIconMaxPixels;
    if (!fits)
        return Refuse(drawn, RefusalText(1));
    drawn = DrawnStrip();
    drawn.pixels.resize(static_cast<size_t>(width) * height * 4);
    if (!platform::ReadWholeAt(file, drawn.pixels.data(), drawn.pixels.size(), at + kHeader))
        return Refuse(drawn, RefusalText(1));
    drawn.width = static_cast<int>(width);
    drawn.height = static_cast<int>(height);
}

}  // namespace

CIconDrawer::~CIconDrawer() { End(); }

std::string CIconDrawer::Start(const std::string& path, int waitMs, const std::function<bool()>& stopped) {
    End();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::strerror(errno);
    m_Socket = platform::UniqueFd(ends[0]);
    platform::UniqueFd drawerEnd(ends[1]);
    m_File = platform::UniqueFd(static_cast<int>(::memfd_create("icon-drawing", MFD_CLOEXEC)));
    if (!m_File)
        return std::strerror(errno);
    platform::SpawnRequest request;
    request.program = path;
    request.arguments = {"serve"};
    request.inputDescriptor = drawerEnd.Get();
    request.outputDescriptor = m_File.Get();
    std::string error;
    const uint32_t spawned = m_Process.Spawn(request, &error);
    // Only the drawer holds its end now: one that ends before it is ready closes the socket.
    drawerEnd = platform::UniqueFd();
    if (spawned != 0) {
        m_Process = platform::ChildProcess();
        return error.empty() ? std::string("it could not be started") : error;
    }
    char ready = 1;
    switch (Listen(platform::Deadline::AfterMs(static_cast<uint32_t>(waitMs)), stopped, ready)) {
    case Heard::kAnswer:
        if (ready == 0)
            return std::string();
        Reap(true);
        return "it answered what no drawer answers";
    case Heard::kClosed: return "it ended as it started: " + EndText(Reap(false), false);
    case Heard::kWaitedOut: break;
    }
    Reap(true);
    return "it was not ready within " + std::to_string(waitMs / 1000) + " s";
}

CIconDrawer::Heard CIconDrawer::Listen(const platform::Deadline& deadline, const std::function<bool()>& stopped,
                                       char& answer) {
    for (;;) {
        pollfd socket{m_Socket.Get(), POLLIN, 0};
        const int ready = ::poll(&socket, 1, static_cast<int>(std::min(kDrawerAnswerSliceMs, deadline.RemainingMs())));
        if (ready > 0) {
            const ssize_t got = ::recv(m_Socket.Get(), &answer, 1, 0);
            if (got < 0 && errno == EINTR)
                continue;
            return got == 1 ? Heard::kAnswer : Heard::kClosed;
        }
        if (ready < 0 && errno != EINTR)
            return Heard::kClosed;
        if (deadline.Expired() || (stopped && stopped()))
            return Heard::kWaitedOut;
    }
}

platform::ProcessExit CIconDrawer::Reap(bool kill) {
    platform::ProcessExit exit;
    if (kill || m_Process.Wait(kDrawerEndingMs, &exit) != 0) {
        m_Process.Kill();
        m_Process.Wait(platform::kInfinite, &exit);
    }
    m_Process = platform::ChildProcess();
    m_Socket = platform::UniqueFd();
    m_File = platform::UniqueFd();
    m_Held.clear();
    m_FileUsed = 0;
    return exit;
}

bool CIconDrawer::Takes(size_t bytes, int side) const {
    return m_Held.empty() ||
           (m_Held.size() < kDrawerHeldIcons && m_FileUsed + bytes + DrawingBytes(side) <= kDrawerFileBytes);
}

CIconDrawer::Given CIconDrawer::Give(const std::string& bytes, const char* kind, int side, std::string& refusal) {
    if (!IsStarted()) {
        refusal = "the icon drawer is not running";
        return Given::kGone;
    }
    if (m_Held.empty() && !m_Process.IsRunning()) {
        refusal = EndText(Reap(false), false);
        return Given::kGone;
    }
    const size_t at = m_Held.empty() ? 0 : m_FileUsed;
    const size_t drawingAt = at + bytes.size();
    // The drawing's place starts empty: a drawer that answers without writing it gives no picture.
    const char noDrawing[kDrawingHeader] = {};
    if (!platform::WriteWholeAt(m_File.Get(), bytes.data(), bytes.size(), at) ||
        !platform::WriteWholeAt(m_File.Get(), noDrawing, sizeof noDrawing, drawingAt)) {
        refusal = std::string("the icon drawer could not be given it: ") + std::strerror(errno);
        return Given::kNotGiven;
    }
    const std::string asked = std::string(kind) + " " + std::to_string(side) + " " + std::to_string(at) + " " +
                              std::to_string(bytes.size()) + " " + std::to_string(drawingAt) + "\n";
    // A few bytes into a socket that holds at most a few lines: sent whole at once, or the drawer
    // has gone.
    if (::send(m_Socket.Get(), asked.data(), asked.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(asked.size())) {
        refusal = "the icon drawer has ended";
        if (m_Held.empty())  // else what ended it is told with the icon it was drawing
            refusal = EndText(Reap(true), false);
        return Given::kGone;
    }
    const auto now = platform::Deadline::Clock::now();
    if (m_Held.empty())
        m_LastAnswer = now;
    m_Held.push_back({drawingAt, side, now});
    m_FileUsed = drawingAt + DrawingBytes(side);
    return Given::kGiven;
}

CIconDrawer::Outcome CIconDrawer::Take(int waitMs, const std::function<bool()>& stopped, DrawnStrip& drawn) {
    if (m_Held.empty() || !IsStarted()) {
        Refuse(drawn, "the icon drawer holds no icon");
        return Outcome::kEnded;
    }
    const HeldIcon icon = m_Held.front();
    // Its time runs from when the drawer could start on it: given, and the icon before answered.
    const platform::Deadline deadline =
        platform::Deadline::At(std::max(icon.given, m_LastAnswer) + std::chrono::milliseconds(waitMs));
    char answer = 1;
    switch (Listen(deadline, stopped, answer)) {
    case Heard::kAnswer:
        m_Held.pop_front();
        m_LastAnswer = platform::Deadline::Clock::now();
        if (answer != 0)
            Refuse(drawn, RefusalText(answer));
        else
            ReadDrawing(m_File.Get(), icon.drawingAt, icon.side, drawn);
        return Outcome::kAnswered;
    case Heard::kClosed:  // its socket closed: the drawer ended on the icon
        Refuse(drawn, EndText(Reap(false), false));
        return Outcome::kEnded;
    case Heard::kWaitedOut: break;
    }
    Reap(true);
    Refuse(drawn, EndText(platform::ProcessExit(), true));
    return Outcome::kEnded;
}

void CIconDrawer::End(uint32_t graceMs) {
    if (!IsStarted())
        return;
    m_Socket = platform::UniqueFd();  // the drawer reads the end of its socket and ends
    platform::ProcessExit exit;
    if (m_Process.Wait(graceMs, &exit) != 0) {
        m_Process.Kill();
        m_Process.Wait(platform::kInfinite, &exit);
    }
    m_Process = platform::ChildProcess();
    m_File = platform::UniqueFd();
    m_Held.clear();
    m_FileUsed = 0;
}
