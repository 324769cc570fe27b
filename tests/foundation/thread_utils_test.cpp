/*
 * Starts real worker threads and checks how the stop functions end them, what result they return
 * and what they leave in the caller's handle, running flag and stop event. Two fixtures supply the
 * hard cases: a worker blocked in a system call and one that ignores its stop event. A stop asks
 * through the event, may interrupt a blocking call, waits up to a time-out and then abandons the
 * thread. Since an abandoned thread can outlive the objects of its test, the stubborn workers own
 * copies of the events they wait on. The remaining tests cover tick arithmetic, remaining stack
 * size and the scoped lock.
 */
#include "foundation/thread_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/deadline.h"
#include "platform/event.h"
#include "platform/worker_thread.h"

namespace {

using platform::Event;
using platform::WorkerThread;

constexpr uint32_t kGenerousMs = 10000;  // never reached by a correct stop
constexpr uint32_t kShortMs = 100;       // for workers that are meant to be abandoned

// Create returns 0 on success and leaves the worker suspended, so its body runs only after Resume.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
WorkerThreadHandle StartWorker(WorkerThread::Body body, const Event& stopEvent) {
    auto thread = std::make_shared<WorkerThread>();
    EXPECT_EQ(thread->Create(std::move(body), stopEvent), 0u);
    EXPECT_TRUE(thread->Resume());
    return thread;
}

// The kernel's scheduling state of a thread of this process ('S' while blocked in a call).
char ThreadState(uint32_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may itself contain blanks or a ')', so the search
    // runs from the end. In "12 (a) b) S 1" the last ')' is the one before the state, which sits
    // two characters further on. A thread that has gone gives '?', so callers that poll need a
    // deadline.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// A worker blocked in read() on an empty pipe that ends only when the read is interrupted while
// its stop event is set.
struct BlockedReader {
    int fds[2] = {-1, -1};
    Event ready;
    Event stop;
    WorkerThreadHandle thread;
    std::atomic<bool> running{true};

    BlockedReader() {
        EXPECT_EQ(::pipe(fds), 0);
        const int readFd = fds[0];
        // The lambda captures this local copy by value, so the thread does not reach into the
        // fixture for the event. Copies share one state: setting the copy in the worker ends the
        // wait on the member below.
        Event readyEvent = ready;
        thread = StartWorker(
            [readFd, readyEvent](const Event& stopEvent) -> uint32_t {
                readyEvent.Set();
                char byte;
                for (;;) {
                    const ssize_t n = ::read(readFd, &byte, 1);
                    // Both conditions are needed. An interrupted read without a stop request goes
                    // round the loop and blocks again, and a stop request without an interruption
                    // is not noticed, because the thread is inside read().
                    if (n < 0 && errno == EINTR && stopEvent.IsSet())
                        return 0;
                }
            },
            stop);
        // The event is set just before read(), so it only proves that the worker is about to
        // block. Polling for state 'S' closes that gap, and the deadline keeps a worker that never
        // gets there from hanging the test.
        EXPECT_EQ(ready.Wait(kGenerousMs), platform::kWaitObject0);
        const platform::Deadline deadline = platform::Deadline::AfterMs(kGenerousMs);
        while (ThreadState(thread->ThreadId()) != 'S' && !deadline.Expired())
            std::this_thread::yield();
    }
    // The worker must have been stopped before this runs, as both users of the fixture do. A
    // descriptor closed under a running reader could be given out again by a later open, and the
    // thread would then read from the wrong file.
    ~BlockedReader() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

// A worker that ignores its stop event until the test lets it go.
struct StubbornWorker {
    Event release;
    Event stop;
    WorkerThreadHandle thread;
    std::atomic<bool> running{true};

    StubbornWorker() {
        // Copied to a local so that the lambda holds its own event and not a pointer to the
        // fixture. The abandoned thread may still be waiting on it after the fixture is destroyed.
        Event releaseEvent = release;
        thread =
            StartWorker([releaseEvent](const Event&) -> uint32_t { return releaseEvent.Wait() == 0 ? 0 : 1; }, stop);
    }
    ~StubbornWorker() { release.Set(); }  // the abandoned thread then ends on its own
};

TEST(StopWorkerThreads, CooperativeWorkerEndsWhenAsked) {
    Event stop;
    std::atomic<bool> running{true};
    WorkerThreadHandle thread = StartWorker([](const Event& s) -> uint32_t { return s.Wait(); }, stop);
    const int result = StopWorkerThread(&running, &thread, &stop, kGenerousMs, 99);
    // Whether it has ended at the zero-wait check or only during the wait depends on scheduling.
    EXPECT_TRUE(result == kStopEnded || result == kStopEndedAfterCancel) << result;
    EXPECT_TRUE(stop.IsSet());
    EXPECT_EQ(thread, nullptr);
    EXPECT_FALSE(running);
}

TEST(StopWorkerThreads, BlockedWorkerEndsOnceItsCallIsInterrupted) {
    BlockedReader reader;
    // Unlike the cooperative case, only one result is possible: setting the event alone cannot end
    // this worker, so the check before the interruption finds it still running.
    EXPECT_EQ(StopWorkerThread(&reader.running, &reader.thread, &reader.stop, kGenerousMs, 99), kStopEndedAfterCancel);
    EXPECT_EQ(reader.thread, nullptr);
    EXPECT_FALSE(reader.running);
}

// A worker that may sit in code the program does not own (a plug-in) is never sent the signal:
// its blocking call goes on, and the worker is abandoned after the time-out.
TEST(StopWorkerThreads, WorkerNotToBeInterruptedKeepsItsBlockingCall) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    Event ready;
    Event stop;
    // The worker refers to this variable directly, so it has to end before the test returns. The
    // join further down takes care of that.
    std::atomic<bool> interrupted{false};
    std::atomic<bool> running{true};
    const int readFd = fds[0];
    WorkerThreadHandle thread = StartWorker(
        [readFd, ready, &interrupted](const Event&) -> uint32_t {
            ready.Set();
            char byte;
            ssize_t n;
            while ((n = ::read(readFd, &byte, 1)) < 0 && errno == EINTR)
                interrupted.store(true);
            return 0;
        },
        stop);
    ASSERT_EQ(ready.Wait(kGenerousMs), platform::kWaitObject0);
    const platform::Deadline deadline = platform::Deadline::AfterMs(kGenerousMs);
    while (ThreadState(thread->ThreadId()) != 'S' && !deadline.Expired())
        std::this_thread::yield();
    // The stop clears the caller's handle even when it gives the thread up. This second reference
    // lets the test go on watching the worker and join it.
    WorkerThreadHandle kept = thread;
    // The false in the last field marks the worker as one not to be interrupted. Its stop event
    // still belongs to the entry, but this worker never looks at it.
    const WorkerStopEntry entry{&running, &thread, &stop, false};
    EXPECT_EQ(StopWorkerThreads(std::span<const WorkerStopEntry>(&entry, 1), kShortMs, 99), kStopAbandoned);
    EXPECT_FALSE(interrupted.load());
    EXPECT_FALSE(kept->HasEnded());
    // Its call returns when its data comes, and it ends on its own.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_TRUE(kept->Join(kGenerousMs));
    EXPECT_FALSE(interrupted.load());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(StopWorkerThreads, WorkerIgnoringTheStopIsAbandonedAfterTheTimeOut) {
    StubbornWorker worker;
    // Handle and flag end up exactly as after a successful stop, so only the return value tells
    // the caller that a thread is still running.
    EXPECT_EQ(StopWorkerThread(&worker.running, &worker.thread, &worker.stop, kShortMs, 99), kStopAbandoned);
    EXPECT_EQ(worker.thread, nullptr);
    EXPECT_FALSE(worker.running);
}

TEST(StopWorkerThreads, TwoWorkersResultIsTheWorstCase) {
    Event stop1;
    std::atomic<bool> running1{true};
    WorkerThreadHandle thread1 = StartWorker([](const Event& s) -> uint32_t { return s.Wait(); }, stop1);
    StubbornWorker stubborn;
    // The order here is flag, event, handle for each worker, while StopWorkerThread takes flag,
    // handle, event. The first worker ends when asked, yet the one abandoned worker decides the
    // common result.
    EXPECT_EQ(StopTwoWorkerThreads(&running1, &stop1, &thread1, &stubborn.running, &stubborn.stop, &stubborn.thread,
                                   kShortMs, 99),
              kStopAbandoned);
    EXPECT_EQ(thread1, nullptr);
    EXPECT_EQ(stubborn.thread, nullptr);
    EXPECT_FALSE(running1);
    EXPECT_FALSE(stubborn.running);
}

TEST(StopWorkerThreads, WorkersThatDoNotTakePartAreLeftAlone) {
    struct Case {
        bool flag;
        bool withEvent;
        const char* why;
    };
    // Either gap is enough to exclude a worker: a running flag that is false, or a null stop
    // event. The stop must then change nothing, so the caller keeps a handle to a thread that is
    // still alive.
    const Case cases[] = {{false, true, "running flag 0"}, {true, false, "no stop event"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Event stop;
        Event release;
        std::atomic<bool> running{c.flag};
        WorkerThreadHandle thread = StartWorker([release](const Event&) -> uint32_t { return release.Wait(); }, stop);
        const WorkerThreadHandle keep = thread;
        EXPECT_EQ(StopWorkerThread(&running, &thread, c.withEvent ? &stop : nullptr, kShortMs, 99), kStopNoThread);
        EXPECT_FALSE(stop.IsSet()) << "not signalled";
        EXPECT_EQ(thread, keep) << "handle kept";
        EXPECT_EQ(running, c.flag) << "flag kept";
        // The worker listens only to this event, so it is let go and joined before the next round
        // creates new objects.
        release.Set();
        EXPECT_TRUE(keep->Join(kGenerousMs));
    }
}

TEST(StopWorkerThreads, CallingWorkerIsSkipped) {
    Event stop;
    Event go;
    // Flag, handle and result are shared pointers captured by value, so the worker's copies stay
    // valid independently of the test's local variables.
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto handle = std::make_shared<WorkerThreadHandle>();
    auto result = std::make_shared<std::atomic<int>>(-99);
    *handle = StartWorker(
        [=](const Event& s) -> uint32_t {
            // Holds the worker back until the handle has been assigned and copied. Without this
            // gate it could read the handle while the test thread is still writing it.
            go.Wait();
            result->store(StopWorkerThread(running.get(), handle.get(), &s, kShortMs, 99));
            return 0;
        },
        stop);
    WorkerThreadHandle self = *handle;
    go.Set();
    ASSERT_TRUE(self->Join(kGenerousMs));
    // A thread that waited for its own end could only run into the time-out. It is therefore
    // passed over as if there were no thread, and its event, flag and handle stay as they were.
    EXPECT_EQ(result->load(), kStopNoThread);
    EXPECT_FALSE(stop.IsSet());
    EXPECT_TRUE(running->load());
    EXPECT_EQ(*handle, self);
}

TEST(StopWorkerThreads, AlreadyEndedWorkersAreOnlyCleared) {
    Event stop;
    std::atomic<bool> running{true};
    WorkerThreadHandle thread = StartWorker([](const Event&) -> uint32_t { return 0; }, stop);
    // Joining first makes sure that the worker has ended before the stop looks at it. The result
    // is then kStopNoThread although handle and flag are cleared, whereas StopThreadByHandle
    // reports kStopEnded for an ended thread.
    ASSERT_TRUE(thread->Join(kGenerousMs));
    EXPECT_EQ(StopWorkerThread(&running, &thread, &stop, kShortMs, 99), kStopNoThread);
    EXPECT_EQ(thread, nullptr);
    EXPECT_FALSE(running);
    EXPECT_FALSE(stop.IsSet());
}

TEST(StopWorkerThreads, LooksAtNoMoreThanSixteenWorkers) {
    // One more than the limit, so that index 16 is the first entry to be ignored.
    Event stops[17];
    std::atomic<bool> running[17];
    WorkerThreadHandle threads[17];
    WorkerStopEntry entries[17];
    for (int i = 0; i < 17; ++i) {
        running[i] = true;
        threads[i] = StartWorker([](const Event& s) -> uint32_t { return s.Wait(); }, stops[i]);
        entries[i] = {&running[i], &threads[i], &stops[i]};
    }
    EXPECT_NE(StopWorkerThreads(entries, kGenerousMs, 99), kStopNoThread);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(threads[i], nullptr) << i;
    EXPECT_FALSE(stops[16].IsSet());
    EXPECT_NE(threads[16], nullptr);
    // The ignored worker still waits for its event, so it gets a stop of its own. This also shows
    // that the earlier call left its entry usable.
    EXPECT_GT(StopWorkerThread(&running[16], &threads[16], &stops[16], kGenerousMs, 99), kStopNoThread);
}

TEST(StopThreadByHandle, EmptyHandleGivesZero) {
    WorkerThreadHandle none;
    EXPECT_EQ(StopThreadByHandle(none, kShortMs, 99), kStopNoThread);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(StopWinThread(none, kShortMs, 99), kStopNoThread);
}

TEST(StopThreadByHandle, EndedThreadGivesOneAndBlockedThreadTwo) {
    Event stop;
    WorkerThreadHandle ended = StartWorker([](const Event&) -> uint32_t { return 0; }, stop);
    ASSERT_TRUE(ended->Join(kGenerousMs));
    EXPECT_EQ(StopThreadByHandle(ended, kShortMs, 99), kStopEnded);
    EXPECT_EQ(ended, nullptr);

    BlockedReader reader;
    reader.stop.Set();  // these functions expect the stop to be requested already
    EXPECT_EQ(StopWinThread(reader.thread, kGenerousMs, 99), kStopEndedAfterCancel);
    EXPECT_EQ(reader.thread, nullptr);

    StubbornWorker stubborn;
    // These functions receive only the handle and so cannot set a stop event or clear a running
    // flag. This worker would ignore the event anyway, so the call runs through the short
    // time-out.
    EXPECT_EQ(StopThreadByHandle(stubborn.thread, kShortMs, 99), kStopAbandoned);
    EXPECT_EQ(stubborn.thread, nullptr);
}

// A worker created suspended and never resumed: every stop function cancels its start gate, so it
// ends at once without running its body instead of waiting out the time-out and leaking.
TEST(StopWorkerThreads, NeverResumedWorkerEndsWithoutRunningItsBody) {
    // One deadline covers the three rounds, and each stop is given the same length of time. A
    // single round that used up its time-out would therefore make the final check fail.
    const platform::Deadline limit = platform::Deadline::AfterMs(kGenerousMs);
    for (const char* how : {"StopWorkerThread", "StopWinThread", "StopThreadByHandle"}) {
        SCOPED_TRACE(how);
        Event stop;
        std::atomic<bool> running{true};
        std::atomic<bool> ranBody{false};
        // Built by hand because StartWorker would resume the thread, and the point here is a
        // worker still held at its start gate.
        auto thread = std::make_shared<WorkerThread>();
        ASSERT_EQ(thread->Create(
                      [&ranBody](const Event&) -> uint32_t {
                          ranBody.store(true);
                          return 0;
                      },
                      stop),
                  0u);
        // Taken before the stop because the stop clears the handle, after which the thread object
        // can no longer be asked. The zero wait below then proves that the thread had ended by the
        // time the stop returned.
        const Event ended = thread->EndedEvent();
        int result;
        if (std::string(how) == "StopWorkerThread")
            result = StopWorkerThread(&running, &thread, &stop, kGenerousMs, 99);
        else if (std::string(how) == "StopWinThread")
            result = StopWinThread(thread, kGenerousMs, 99);
        else
            result = StopThreadByHandle(thread, kGenerousMs, 99);
        EXPECT_NE(result, kStopAbandoned);
        EXPECT_EQ(ended.Wait(0), platform::kWaitObject0);
        EXPECT_FALSE(ranBody.load());
        EXPECT_EQ(thread, nullptr);
    }
    EXPECT_FALSE(limit.Expired());  // none waited out its time-out
}

// The waiting owner is called back between waits while a worker has not ended.
TEST(StopWorkerThreads, OwnerIsNudgedWhileAWorkerHasNotEnded) {
    StubbornWorker worker;
    std::atomic<int> nudges{0};
    const WorkerStopEntry entry{&worker.running, &worker.thread, &worker.stop};
    const Event release = worker.release;
    EXPECT_NE(StopWorkerThreads(std::span<const WorkerStopEntry>(&entry, 1), kGenerousMs, 99,
                                [&] {
                                    // fetch_add returns the count before the increment, so the
                                    // first call sees 0 and the second sees 1 and releases the
                                    // worker. More calls may come before the thread has really
                                    // ended, hence the check for at least 2.
                                    if (nudges.fetch_add(1) == 1)
                                        release.Set();  // the plug-in gives in
                                }),
              kStopAbandoned);
    EXPECT_GE(nudges.load(), 2);
    EXPECT_EQ(worker.thread, nullptr);
}

TEST(DuplicateThreadHandle, CopiesTheHandleAndResetsTheEvent) {
    Event event;
    event.Set();
    // Starts out non-null so that the test can see a null source clear the target and not merely
    // leave it alone.
    WorkerThreadHandle out = std::make_shared<WorkerThread>();
    DuplicateThreadHandle(nullptr, out, &event);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(event.IsSet()) << "also with no thread";

    Event stop;
    WorkerThreadHandle thread = StartWorker([](const Event& s) -> uint32_t { return s.Wait(); }, stop);
    DuplicateThreadHandle(thread, out, nullptr);
    EXPECT_EQ(out, thread);
    // Drops the original reference while the worker is still waiting, so the join below can only
    // go through the copy.
    thread.reset();
    stop.Set();
    EXPECT_TRUE(out->Join(kGenerousMs)) << "the copy keeps the thread reachable";
}

TEST(TickCount, SubtractionSurvivesTheCounterWrap) {
    CTickCount end(0x10);
    // The difference is taken modulo 2^32. 0xFFFFFFF0 is 16 ticks before the wrap and 0x10 is 16
    // after it, which makes 32.
    EXPECT_EQ(end.Subtract(CTickCount(0xFFFFFFF0u)).Milliseconds(), 32u);
    CTickCount now;
    const uint32_t returned = CTickClock::GetMilliseconds(CTickClock::GetNow(now));
    EXPECT_EQ(returned, now.Milliseconds());
    CTickCount later;
    CTickClock::GetNow(later);
    // The upper bound also catches a clock that runs backwards, since a negative difference would
    // wrap to a value near 2^32.
    EXPECT_LT(later.Subtract(now).Milliseconds(), 60'000u);
}

// Uses up stack by recursion, one block of 4096 bytes per level: 64 KiB takes 16 frames. The
// volatile block and the addition after the call keep the compiler from dropping the array or
// turning the recursion into a loop. As block[0] is 1, the added term is zero and the result stays
// exact.
size_t RemainingAfterUsing(size_t bytes) {
    volatile char block[4096];
    block[0] = 1;
    if (bytes > sizeof block)
        return RemainingAfterUsing(bytes - sizeof block) + block[0] - 1;
    return GetRemainingStackSize() + block[0] - 1;
}

TEST(RemainingStack, ShrinksAsTheStackIsUsed) {
    Event stop;
    std::atomic<size_t> shallow{0}, deep{0};
    auto thread = std::make_shared<WorkerThread>();
    platform::WorkerThreadOptions options;
    // A fixed stack size gives the test a known upper bound for the first measurement, which the
    // main thread's stack would not.
    options.stackSize = 512 * 1024;
    ASSERT_EQ(thread->Create(
                  [&](const Event&) -> uint32_t {
                      shallow = GetRemainingStackSize();
                      deep = RemainingAfterUsing(64 * 1024);
                      return 0;
                  },
                  stop, options),
              0u);
    thread->Resume();
    ASSERT_TRUE(thread->Join(kGenerousMs));
    EXPECT_GT(shallow.load(), 0u);
    EXPECT_LE(shallow.load(), 512u * 1024u);
    // Says that deep + 65536 is at most shallow, written with + 1 to fit a strict comparison.
    // Adding on the left avoids a subtraction that could wrap below zero in size_t.
    EXPECT_LT(deep.load() + 64 * 1024, shallow.load() + 1);
}

TEST(ScopedCriticalSection, HoldsTheLockForItsScopeAndToleratesNull) {
    std::recursive_mutex lock;
    {
        CScopedCriticalSection none(nullptr);
        CScopedCriticalSection held(&lock);
        bool lockedElsewhere = true;
        // The attempt has to come from another thread, because a recursive mutex lets its owner
        // lock it again and would hide that it is held. If the attempt succeeds, that same thread
        // must unlock, since only the owner may.
        std::thread other([&] {
            lockedElsewhere = !lock.try_lock();
            if (!lockedElsewhere)
                lock.unlock();
        });
        other.join();
        EXPECT_TRUE(lockedElsewhere);
    }
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

}  // namespace
