#include "explorer/icon_drawing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "celltree/icon_files.h"
#include "foundation/call_after.h"
#include "foundation/trace_log.h"
#include "platform/runtime_dir.h"

namespace {

// How long a drawer ending for want of icons is given to end itself before it is killed.
constexpr uint32_t kIdleDrawerEndMs = 2000;
// Drawings that take this long at most are given to a drawer while it draws others.
constexpr std::chrono::milliseconds kQuickDrawing{20};

std::string LostDrawerText(pid_t pid, const std::string& why) {
    return "Icon drawer " + std::to_string(pid) + " had ended before its next icon (" + why +
           "); a new drawer draws it";
}

std::string NotStartedText(const std::string& why) { return "the icon drawer did not start (" + why + ")"; }

enum class Handed { kGiven, kRefused, kBack };

// Gives the icon to the drawer at drawerPath, started for it when it is not running. A drawer found
// ended while it held no icon is named in the trace and replaced once (found ended again, the icon
// is refused with the reason). kBack: the drawer ended while it held icons; the icon goes to another.
Handed Hand(CIconDrawer& drawer, const std::string& drawerPath, const std::string& bytes, const char* kind, int side,
            int waitMs, const std::function<bool()>& stopped, std::string& refusal) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!drawer.IsStarted()) {
            const std::string why = drawer.Start(drawerPath, waitMs, stopped);
            if (!why.empty()) {
                refusal = NotStartedText(why);
                return Handed::kRefused;
            }
        }
        const pid_t pid = drawer.Pid();
        const bool holding = drawer.Held() > 0;
        switch (drawer.Give(bytes, kind, side, refusal)) {
        case CIconDrawer::Given::kGiven: return Handed::kGiven;
        case CIconDrawer::Given::kNotGiven: return Handed::kRefused;
        case CIconDrawer::Given::kGone: break;
        }
        if (holding)
            return Handed::kBack;
        if (attempt == 0)
            WriteTrace(LostDrawerText(pid, refusal));
    }
    return Handed::kRefused;
}

DrawnStrip DrawApart(const std::string& drawerPath, const std::string& bytes, const char* kind, int side, int waitMs,
                     const std::function<bool()>& stopped) {
    CIconDrawer drawer;
    DrawnStrip drawn;
    if (const std::string why = drawer.Start(drawerPath, waitMs); !why.empty())
        drawn.refusal = NotStartedText(why);
    else if (drawer.Give(bytes, kind, side, drawn.refusal) == CIconDrawer::Given::kGiven)
        drawer.Take(waitMs, stopped, drawn);
    return drawn;
}

// A drawing of an icon (the drawer drew it square, at the side asked).
DrawnIcon IconOf(DrawnStrip drawn) {
    DrawnIcon icon;
    if (!drawn.IsDrawn()) {
        icon.refusal = std::move(drawn.refusal);
        return icon;
    }
    icon.side = drawn.width;
    icon.pixels = std::move(drawn.pixels);
    return icon;
}

}  // namespace

std::string IconDrawerPath() {
    const std::string folder = platform::ExecutableFolder();
    return folder.empty() ? std::string() : folder + "/vexa-icon-drawer";
}

DrawnIcon DrawIconApart(const std::string& drawerPath, const std::string& bytes, bool svg, int side, int waitMs,
                        const std::function<bool()>& stopped) {
    return IconOf(DrawApart(drawerPath, bytes, svg ? "svg" : "png", side, waitMs, stopped));
}

DrawnStrip DrawStripApart(const std::string& drawerPath, const std::string& bytes, int waitMs,
                          const std::function<bool()>& stopped) {
    return DrawApart(drawerPath, bytes, "strip", 0, waitMs, stopped);
}

// ---- The drawing threads -----------------------------------------------------------------------

struct CIconDrawingQueue::State {
    using Clock = std::chrono::steady_clock;
    struct Drawing {
        std::string bytes;
        const char* kind = "svg";
        int side = 0;
        std::function<void(DrawnStrip)> done;
    };
    struct Worker {
        std::thread thread;
        std::optional<Clock::time_point> drawingSince;  // while it draws
        bool finished = false;                          // its drawer has ended and the thread returns
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Drawing> drawings;
    std::string drawerPath;
    size_t drawers = 1;
    std::chrono::milliseconds idleFor{kIconDrawerIdleMs};
    size_t idle = 0;        // threads waiting for a drawing
    size_t working = 0;     // threads not ending
    bool starting = false;  // a thread's drawer is starting
    bool stopping = false;
    std::list<Worker> workers;
    Clock::duration startTook{};     // the last drawer's start, until it was ready
    Clock::duration drawingTakes{};  // a drawing, on average of the last few

    // Under the lock: another drawer when the drawings that wait would wait longer for the drawers
    // there are than twice what a new one takes to start. One starts at a time: drawers starting
    // at once slow each other down, and the first one ready takes the drawings.
    void StartAnotherIfWaiting() {
        if (stopping)
            return;  // the threads are the destructor's to join
        // A finished thread has only to return: joining it never waits for a drawer.
        workers.remove_if([](Worker& worker) {
            if (!worker.finished)
                return false;
            worker.thread.join();
            return true;
        });
        if (starting || idle >= drawings.size() || working >= drawers)
            return;
        if (working > 0) {
            const Clock::time_point now = Clock::now();
            Clock::duration each = drawingTakes;
            for (const Worker& worker : workers)
                if (worker.drawingSince)
                    each = std::max(each, now - *worker.drawingSince);
            const auto waiting = static_cast<Clock::rep>(drawings.size() - idle);
            // A drawer starting takes processor time from those drawing: it has to save more than
            // its start.
            if (each * waiting / static_cast<Clock::rep>(working) <= 2 * startTook)
                return;
        }
        ++working;
        starting = true;
        Worker& worker = workers.emplace_back();
        worker.thread = std::thread([this, &worker] { Run(worker); });
    }

    void Queue(Drawing drawing) {
        std::lock_guard<std::mutex> held(lock);
        drawings.push_back(std::move(drawing));
        StartAnotherIfWaiting();
        wake.notify_one();
    }

    // Asked while a drawer starts or draws: whether the queue stops. Drawings that wait meanwhile
    // may call for another drawer.
    bool Stopped() {
        std::lock_guard<std::mutex> held(lock);
        StartAnotherIfWaiting();
        return stopping;
    }

    void Started(Clock::duration took) {
        std::lock_guard<std::mutex> held(lock);
        starting = false;
        startTook = took;
    }

    // Takes the next drawing; false when the queue stops, or when none came for idleFor.
    bool Next(Drawing& drawing, std::string& path) {
        std::unique_lock<std::mutex> held(lock);
        ++idle;
        const bool woken = wake.wait_for(held, idleFor, [&] { return stopping || !drawings.empty(); });
        --idle;
        if (stopping || !woken) {
            --working;
            return false;
        }
        drawing = std::move(drawings.front());
        drawings.pop_front();
        path = drawerPath;
        StartAnotherIfWaiting();
        return true;
    }

    // Takes a drawing that waits now for the drawer, which holds others: none while another
    // thread waits for drawings, or when the drawer does not take it beside those it holds. Only
    // while drawings have been quick: one behind a costly drawing would wait for it, where
    // another drawer could draw it.
    bool NextBeside(const CIconDrawer& drawer, const std::string& path, Drawing& drawing) {
        std::lock_guard<std::mutex> held(lock);
        if (stopping || drawings.empty() || idle > 0 || drawerPath != path || drawingTakes == Clock::duration::zero() ||
            drawingTakes > kQuickDrawing || !drawer.Takes(drawings.front().bytes.size(), drawings.front().side))
            return false;
        drawing = std::move(drawings.front());
        drawings.pop_front();
        StartAnotherIfWaiting();
        return true;
    }

    // Drawings a drawer held when it ended go first to the next drawer free.
    void GiveBack(std::deque<Drawing>& back) {
        {
            std::lock_guard<std::mutex> held(lock);
            while (!back.empty()) {
                drawings.push_front(std::move(back.back()));
                back.pop_back();
            }
            StartAnotherIfWaiting();
        }
        wake.notify_all();
    }

    // The worker's drawer starts on a drawing (when it was not on one already).
    void BeganDrawing(Worker& worker) {
        std::lock_guard<std::mutex> held(lock);
        if (!worker.drawingSince)
            worker.drawingSince = Clock::now();
    }

    // A drawing came; more: the drawer goes on to the next it holds.
    void Answered(Worker& worker, bool more) {
        std::lock_guard<std::mutex> held(lock);
        const Clock::time_point now = Clock::now();
        if (worker.drawingSince) {
            const Clock::duration took = now - *worker.drawingSince;
            drawingTakes = drawingTakes == Clock::duration::zero() ? took : (drawingTakes * 3 + took) / 4;
        }
        worker.drawingSince = more ? std::optional<Clock::time_point>(now) : std::nullopt;
    }

    static void Deliver(std::function<void(DrawnStrip)> done, DrawnStrip drawn) {
        try {
            CallAfter([done = std::move(done), drawn = std::move(drawn)]() mutable { done(std::move(drawn)); });
        } catch (const std::exception&) {
            // Nothing could be handed over: the receiver keeps waiting, as for a drawing never run.
        }
    }

    void Run(Worker& worker) {
        const std::function<bool()> stopped = [this] { return Stopped(); };
        CIconDrawer drawer;
        std::string drawerUsed;
        {
            std::lock_guard<std::mutex> held(lock);
            drawerUsed = drawerPath;
        }
        const Clock::time_point start = Clock::now();
        try {
            // Not started: each drawing tries again, and is refused with the reason.
            static_cast<void>(drawer.Start(drawerUsed, kIconDrawingWaitMs, stopped));
        } catch (const std::exception&) {
        }
        Started(Clock::now() - start);
        std::deque<Drawing> given;  // to the drawer, in the order it draws them
        // Waits for the drawing of the first icon the drawer holds and hands it over; false when
        // the queue stops meanwhile.
        const auto takeOne = [&] {
            DrawnStrip drawn;
            CIconDrawer::Outcome outcome = CIconDrawer::Outcome::kEnded;
            try {
                outcome = drawer.Take(kIconDrawingWaitMs, stopped, drawn);
            } catch (const std::exception& e) {
                drawn = DrawnStrip();
                drawn.refusal = e.what();
                drawer.End();
            }
            if (stopped())
                return false;
            Deliver(std::move(given.front().done), std::move(drawn));
            given.pop_front();
            if (outcome == CIconDrawer::Outcome::kEnded || !drawer.IsStarted())
                GiveBack(given);  // the icons after the one it ended on go to another drawer
            Answered(worker, !given.empty());
            return true;
        };
        for (;;) {
            Drawing drawing;
            if (given.empty()) {
                std::string path;
                if (!Next(drawing, path))
                    break;
                if (path != drawerUsed)
                    drawer.End();
                drawerUsed = path;
            } else if (!NextBeside(drawer, drawerUsed, drawing)) {
                if (!takeOne())
                    break;
                continue;
            }
            std::string refusal;
            Handed handed = Handed::kRefused;
            try {
                handed = Hand(drawer, drawerUsed, drawing.bytes, drawing.kind, drawing.side, kIconDrawingWaitMs,
                              stopped, refusal);
            } catch (const std::exception& e) {
                refusal = e.what();
            }
            if (stopped())
                break;
            if (handed == Handed::kGiven) {
                BeganDrawing(worker);
                given.push_back(std::move(drawing));
            } else if (handed == Handed::kBack) {
                std::deque<Drawing> back;
                back.push_back(std::move(drawing));
                GiveBack(back);
                if (!takeOne())  // the drawer's end comes with the icon it was drawing
                    break;
            } else {
                DrawnStrip drawn;
                drawn.refusal = std::move(refusal);
                Deliver(std::move(drawing.done), std::move(drawn));
            }
        }
        drawer.End(Stopped() ? 0 : kIdleDrawerEndMs);
        std::lock_guard<std::mutex> held(lock);
        worker.finished = true;
    }
};

CIconDrawingQueue& CIconDrawingQueue::Get() {
    // The process's own CallAfter queue is made before this one, so it outlives this one's threads.
    static_cast<void>(NullServiceOf<CallAfterQueue>());
    static CIconDrawingQueue queue(IconDrawerPath());
    return queue;
}

CIconDrawingQueue::CIconDrawingQueue(std::string drawerPath, int drawers, uint32_t idleMs)
    : m_State(std::make_shared<State>()) {
    m_State->drawerPath = std::move(drawerPath);
    const unsigned processors = std::thread::hardware_concurrency();
    m_State->drawers = drawers > 0 ? static_cast<size_t>(drawers) : std::max(1u, processors);
    m_State->idleFor = std::chrono::milliseconds(idleMs);
}

CIconDrawingQueue::~CIconDrawingQueue() {
    {
        std::lock_guard<std::mutex> held(m_State->lock);
        m_State->stopping = true;
    }
    m_State->wake.notify_all();
    for (State::Worker& worker : m_State->workers)
        if (worker.thread.joinable())
            worker.thread.join();
}

void CIconDrawingQueue::Draw(std::string bytes, bool svg, int side, std::function<void(DrawnIcon)> done) {
    m_State->Queue({std::move(bytes), svg ? "svg" : "png", side,
                    [done = std::move(done)](DrawnStrip drawn) { done(IconOf(std::move(drawn))); }});
}

void CIconDrawingQueue::DrawStrip(std::string bytes, std::function<void(DrawnStrip)> done) {
    m_State->Queue({std::move(bytes), "strip", 0, std::move(done)});
}

std::string CIconDrawingQueue::SetDrawerPath(std::string path) {
    std::lock_guard<std::mutex> held(m_State->lock);
    std::swap(m_State->drawerPath, path);
    return path;
}
