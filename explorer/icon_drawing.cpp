#include "explorer/icon_drawing.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "celltree/icon_files.h"
#include "foundation/call_after.h"
#include "platform/process_spawn.h"
#include "platform/runtime_dir.h"
#include "platform/unique_fd.h"

namespace {

// How long one wait for the drawer lasts before the stop is asked again.
constexpr uint32_t kDrawerWaitSliceMs = 50;

bool WriteWhole(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

DrawnStrip Refused(std::string why) {
    DrawnStrip strip;
    strip.refusal = std::move(why);
    return strip;
}

// Signals that come from outside the drawer, not from what it drew.
bool IsSentFromOutside(int signal) {
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT;
}

std::string SignalText(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
}

std::string CostText(const platform::ProcessExit& exit, bool waitedOut) {
    if (waitedOut)
        return "drawing it took longer than " + std::to_string(kIconDrawingWaitMs / 1000) + " s";
    // The processor limit sends SIGXCPU, then SIGKILL a second later: a SIGKILL before the drawer
    // used its time came from someone else.
    const bool atProcessorLimit = exit.processorMs >= static_cast<uint64_t>(kIconDrawingCpuSeconds) * 1000;
    if (exit.signalled && (exit.signal == SIGXCPU || (exit.signal == SIGKILL && atProcessorLimit)))
        return "drawing it took more than " + std::to_string(kIconDrawingCpuSeconds) + " s of processor time";
    if (exit.signalled && IsSentFromOutside(exit.signal))
        return "the icon drawer was ended from outside by " + SignalText(exit.signal);
    if (exit.signalled)
        return "the icon drawer failed on it with " + SignalText(exit.signal);
    if (exit.exited && exit.code == kIconDrawerExpandsTooFar)
        return "its compressed data expands beyond its picture";
    if (exit.exited && exit.code == kIconDrawerOutOfMemory)
        return "drawing it took more than " + std::to_string(kIconDrawingMemoryBytes >> 20) + " MB of memory";
    return "it could not be decoded";
}

uint32_t LittleEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// Runs the drawer with these arguments over bytes; side 0 takes the picture at any size up to
// kIconMaxPixels, else it must be side x side.
DrawnStrip DrawApart(const std::string& drawerPath, const std::string& bytes, std::vector<std::string> arguments,
                     int side, int waitMs, const std::function<bool()>& stopped) {
    // In memory, not pipes: neither side can block the other, and what the drawer writes stays in
    // a file whose size its own limit bounds.
    platform::UniqueFd input(static_cast<int>(::memfd_create("icon-file", MFD_CLOEXEC)));
    platform::UniqueFd output(static_cast<int>(::memfd_create("drawn-icon", MFD_CLOEXEC)));
    if (input.Get() < 0 || output.Get() < 0 || !WriteWhole(input.Get(), bytes) ||
        ::lseek(input.Get(), 0, SEEK_SET) != 0)
        return Refused(std::string("the icon drawer could not be given it: ") + std::strerror(errno));
    platform::SpawnRequest request;
    request.program = drawerPath;
    request.arguments = std::move(arguments);
    request.inputDescriptor = input.Get();
    request.outputDescriptor = output.Get();
    platform::ChildProcess drawer;
    std::string error;
    if (drawer.Spawn(request, &error) != 0)
        return Refused("the icon drawer did not start (" + error + ")");
    const platform::Deadline deadline = platform::Deadline::AfterMs(static_cast<uint32_t>(waitMs));
    platform::ProcessExit exit;
    bool waitedOut = false;
    for (;;) {
        if (drawer.Wait(std::min(kDrawerWaitSliceMs, deadline.RemainingMs()), &exit) == 0)
            break;
        if (deadline.Expired() || (stopped && stopped())) {
            waitedOut = true;
            drawer.Kill();
            drawer.Wait(platform::kInfinite, &exit);
            break;
        }
    }
    if (waitedOut || !exit.exited || exit.code != 0)
        return Refused(CostText(exit, waitedOut));

    constexpr size_t kHeader = sizeof kDrawnIconTag + 8;
    std::string header(kHeader, '\0');
    if (::pread(output.Get(), header.data(), kHeader, 0) != static_cast<ssize_t>(kHeader) ||
        header.compare(0, sizeof kDrawnIconTag, kDrawnIconTag, sizeof kDrawnIconTag) != 0)
        return Refused("it could not be decoded");
    const uint32_t width = LittleEndian(header, sizeof kDrawnIconTag);
    const uint32_t height = LittleEndian(header, sizeof kDrawnIconTag + 4);
    const bool fits = side > 0 ? width == static_cast<uint32_t>(side) && height == static_cast<uint32_t>(side)
                               : width > 0 && height > 0 && uint64_t{width} * height <= kIconMaxPixels;
    struct stat info {};
    const size_t expected = kHeader + static_cast<size_t>(width) * height * 4;
    if (!fits || ::fstat(output.Get(), &info) != 0 || static_cast<size_t>(info.st_size) != expected)
        return Refused("it could not be decoded");
    DrawnStrip strip;
    strip.pixels.resize(expected - kHeader);
    if (::pread(output.Get(), strip.pixels.data(), strip.pixels.size(), static_cast<off_t>(kHeader)) !=
        static_cast<ssize_t>(strip.pixels.size()))
        return Refused("it could not be decoded");
    strip.width = static_cast<int>(width);
    strip.height = static_cast<int>(height);
    return strip;
}

}  // namespace

std::string IconDrawerPath() {
    const std::string folder = platform::ExecutableFolder();
    return folder.empty() ? std::string() : folder + "/vexa-icon-drawer";
}

DrawnIcon DrawIconApart(const std::string& drawerPath, const std::string& bytes, bool svg, int side, int waitMs,
                        const std::function<bool()>& stopped) {
    DrawnStrip drawn = DrawApart(drawerPath, bytes, {svg ? "svg" : "png", std::to_string(side)}, side, waitMs, stopped);
    DrawnIcon icon;
    if (!drawn.IsDrawn()) {
        icon.refusal = std::move(drawn.refusal);
        return icon;
    }
    icon.side = side;
    icon.pixels = std::move(drawn.pixels);
    return icon;
}

DrawnStrip DrawStripApart(const std::string& drawerPath, const std::string& bytes, int waitMs,
                          const std::function<bool()>& stopped) {
    return DrawApart(drawerPath, bytes, {"strip"}, 0, waitMs, stopped);
}

// ---- The drawing thread ------------------------------------------------------------------------

struct CIconDrawingQueue::State {
    // A drawing: draws with the drawer given, asking stopped while it waits, and returns what hands
    // its result to its receiver.
    using Job = std::function<std::function<void()>(const std::string&, const std::function<bool()>&)>;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::string drawerPath;
    size_t drawers = 1;
    size_t idle = 0;  // threads waiting for a drawing
    bool stopping = false;
    std::vector<std::thread> threads;

    void Queue(Job job) {
        std::lock_guard<std::mutex> held(lock);
        jobs.push_back(std::move(job));
        if (idle < jobs.size() && threads.size() < drawers)
            threads.emplace_back([this] { Run(); });
        wake.notify_one();
    }

    void Run() {
        const std::function<bool()> stopped = [this] {
            std::lock_guard<std::mutex> held(lock);
            return stopping;
        };
        for (;;) {
            Job job;
            std::string drawer;
            {
                std::unique_lock<std::mutex> held(lock);
                ++idle;
                wake.wait(held, [&] { return stopping || !jobs.empty(); });
                --idle;
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
                drawer = drawerPath;
            }
            std::function<void()> deliver;
            try {
                deliver = job(drawer, stopped);
            } catch (const std::exception&) {
                continue;  // nothing to hand over: the receiver keeps waiting, as for a drawing never run
            }
            if (stopped())
                return;
            CallAfter(std::move(deliver));
        }
    }
};

CIconDrawingQueue& CIconDrawingQueue::Get() {
    // The process's own CallAfter queue is made before this one, so it outlives this one's threads.
    static_cast<void>(NullServiceOf<CallAfterQueue>());
    static CIconDrawingQueue queue(IconDrawerPath());
    return queue;
}

CIconDrawingQueue::CIconDrawingQueue(std::string drawerPath, int drawers) : m_State(std::make_shared<State>()) {
    m_State->drawerPath = std::move(drawerPath);
    const unsigned processors = std::thread::hardware_concurrency();
    m_State->drawers = drawers > 0 ? static_cast<size_t>(drawers) : std::max(1u, processors);
}

CIconDrawingQueue::~CIconDrawingQueue() {
    {
        std::lock_guard<std::mutex> held(m_State->lock);
        m_State->stopping = true;
    }
    m_State->wake.notify_all();
    for (std::thread& thread : m_State->threads)
        if (thread.joinable())
            thread.join();
}

void CIconDrawingQueue::Draw(std::string bytes, bool svg, int side, std::function<void(DrawnIcon)> done) {
    m_State->Queue([bytes = std::move(bytes), svg, side, done = std::move(done)](
                       const std::string& drawer, const std::function<bool()>& stopped) mutable {
        DrawnIcon icon;
        try {
            icon = DrawIconApart(drawer, bytes, svg, side, kIconDrawingWaitMs, stopped);
        } catch (const std::exception& e) {
            icon.refusal = e.what();
        }
        return std::function<void()>(
            [done = std::move(done), icon = std::move(icon)]() mutable { done(std::move(icon)); });
    });
}

void CIconDrawingQueue::DrawStrip(std::string bytes, std::function<void(DrawnStrip)> done) {
    m_State->Queue([bytes = std::move(bytes), done = std::move(done)](const std::string& drawer,
                                                                      const std::function<bool()>& stopped) mutable {
        DrawnStrip strip;
        try {
            strip = DrawStripApart(drawer, bytes, kIconDrawingWaitMs, stopped);
        } catch (const std::exception& e) {
            strip.refusal = e.what();
        }
        return std::function<void()>(
            [done = std::move(done), strip = std::move(strip)]() mutable { done(std::move(strip)); });
    });
}

std::string CIconDrawingQueue::SetDrawerPath(std::string path) {
    std::lock_guard<std::mutex> held(m_State->lock);
    std::swap(m_State->drawerPath, path);
    return path;
}
