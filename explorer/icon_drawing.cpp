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

DrawnIcon Refused(std::string why) {
    DrawnIcon icon;
    icon.refusal = std::move(why);
    return icon;
}

std::string CostText(const platform::ProcessExit& exit, bool waitedOut) {
    if (waitedOut)
        return "drawing it took longer than " + std::to_string(kIconDrawingWaitMs / 1000) + " s";
    if (exit.signalled && (exit.signal == SIGXCPU || exit.signal == SIGKILL))
        return "drawing it took more than " + std::to_string(kIconDrawingCpuSeconds) + " s of processor time";
    if (exit.exited && exit.code == kIconDrawerExpandsTooFar)
        return "its compressed data expands beyond its picture";
    return "it could not be decoded";
}

}  // namespace

std::string IconDrawerPath() {
    const std::string folder = platform::ExecutableFolder();
    return folder.empty() ? std::string() : folder + "/vexa-icon-drawer";
}

DrawnIcon DrawIconApart(const std::string& drawerPath, const std::string& bytes, bool svg, int side, int waitMs,
                        const std::function<bool()>& stopped) {
    // In memory, not pipes: neither side can block the other, and what the drawer writes stays in
    // a file whose size its own limit bounds.
    platform::UniqueFd input(static_cast<int>(::memfd_create("icon-file", MFD_CLOEXEC)));
    platform::UniqueFd output(static_cast<int>(::memfd_create("drawn-icon", MFD_CLOEXEC)));
    if (input.Get() < 0 || output.Get() < 0 || !WriteWhole(input.Get(), bytes) ||
        ::lseek(input.Get(), 0, SEEK_SET) != 0)
        return Refused(std::string("the icon drawer could not be given it: ") + std::strerror(errno));
    platform::SpawnRequest request;
    request.program = drawerPath;
    request.arguments = {svg ? "svg" : "png", std::to_string(side)};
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

    const size_t expected = sizeof kDrawnIconTag + 4 + static_cast<size_t>(side) * side * 4;
    struct stat info {};
    if (::fstat(output.Get(), &info) != 0 || static_cast<size_t>(info.st_size) != expected)
        return Refused("it could not be decoded");
    std::string drawn(expected, '\0');
    if (::pread(output.Get(), drawn.data(), expected, 0) != static_cast<ssize_t>(expected) ||
        drawn.compare(0, sizeof kDrawnIconTag, kDrawnIconTag, sizeof kDrawnIconTag) != 0)
        return Refused("it could not be decoded");
    uint32_t drawnSide = 0;
    for (int i = 3; i >= 0; --i)
        drawnSide = drawnSide << 8 | static_cast<unsigned char>(drawn[sizeof kDrawnIconTag + i]);
    if (drawnSide != static_cast<uint32_t>(side))
        return Refused("it could not be decoded");
    DrawnIcon icon;
    icon.side = side;
    icon.pixels.assign(drawn.begin() + static_cast<long>(sizeof kDrawnIconTag + 4), drawn.end());
    return icon;
}

// ---- The drawing thread ------------------------------------------------------------------------

struct CIconDrawingQueue::State {
    struct Job {
        std::string bytes;
        bool svg = false;
        int side = 0;
        std::function<void(DrawnIcon)> done;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::string drawerPath;
    bool stopping = false;
    std::thread thread;

    void Run() {
        for (;;) {
            Job job;
            std::string drawer;
            {
                std::unique_lock<std::mutex> held(lock);
                wake.wait(held, [&] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
                drawer = drawerPath;
            }
            DrawnIcon icon;
            try {
                icon = DrawIconApart(drawer, job.bytes, job.svg, job.side, kIconDrawingWaitMs, [this] {
                    std::lock_guard<std::mutex> held(lock);
                    return stopping;
                });
            } catch (const std::exception& e) {
                icon = Refused(e.what());
            }
            {
                std::lock_guard<std::mutex> held(lock);
                if (stopping)
                    return;
            }
            CallAfter([done = std::move(job.done), icon = std::move(icon)]() mutable { done(std::move(icon)); });
        }
    }
};

CIconDrawingQueue& CIconDrawingQueue::Get() {
    // The process's own CallAfter queue is made before this one, so it outlives this one's thread.
    static_cast<void>(NullServiceOf<CallAfterQueue>());
    static CIconDrawingQueue queue(IconDrawerPath());
    return queue;
}

CIconDrawingQueue::CIconDrawingQueue(std::string drawerPath) : m_State(std::make_shared<State>()) {
    m_State->drawerPath = std::move(drawerPath);
}

CIconDrawingQueue::~CIconDrawingQueue() {
    {
        std::lock_guard<std::mutex> held(m_State->lock);
        m_State->stopping = true;
    }
    m_State->wake.notify_all();
    if (m_State->thread.joinable())
        m_State->thread.join();
}

void CIconDrawingQueue::Draw(std::string bytes, bool svg, int side, std::function<void(DrawnIcon)> done) {
    std::lock_guard<std::mutex> held(m_State->lock);
    m_State->jobs.push_back({std::move(bytes), svg, side, std::move(done)});
    if (!m_State->thread.joinable())
        m_State->thread = std::thread([state = m_State.get()] { state->Run(); });
    m_State->wake.notify_one();
}

std::string CIconDrawingQueue::SetDrawerPath(std::string path) {
    std::lock_guard<std::mutex> held(m_State->lock);
    std::swap(m_State->drawerPath, path);
    return path;
}
