/*
 * Follows a WorkerThread through its life: it is created suspended, runs its body once resumed, is
 * asked to stop through an event handed to the body, and is then joined or abandoned. The bodies
 * report through shared atomics and their return value, which becomes the exit code. Waiting for
 * the end, by Join or on the ended event, comes before the results are read. The trace hook and
 * the count of held threads belong to the whole process, so the tests put the hook back and
 * compare the count with its earlier value.
 */
#include "platform/worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace_hook.h"

namespace {

using platform::Event;
using platform::EventReset;
using platform::WorkerThread;

TEST(WorkerThread, RunsItsBodyOnlyAfterResume) {
    // Shared, so the body's copy stays valid whatever becomes of the test's own.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    WorkerThread thread;
    ASSERT_EQ(thread.Create([ran](const Event&) {
        ran->store(true);
        return 7u;
    }),
              platform::kErrorSuccess);
    EXPECT_NE(thread.ThreadId(), 0u);
    EXPECT_NE(thread.ThreadId(), platform::CurrentThreadId());
    EXPECT_FALSE(thread.Join(20));  // suspended: it cannot end
    EXPECT_FALSE(ran->load());
    EXPECT_EQ(thread.ExitCode(), platform::kStillActive);
    EXPECT_TRUE(thread.Resume());
    // A thread can be resumed once; the second call changes nothing and says so.
    EXPECT_FALSE(thread.Resume());
    EXPECT_TRUE(thread.Join());
    EXPECT_TRUE(ran->load());
    EXPECT_TRUE(thread.RanBody());
    EXPECT_EQ(thread.ExitCode(), 7u);
    EXPECT_TRUE(thread.EndedEvent().IsSet());
}

TEST(WorkerThread, StoppedBeforeResumeNeverRunsItsBody) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    WorkerThread thread;
    ASSERT_EQ(thread.Create([ran](const Event&) {
        ran->store(true);
        return 1u;
    }),
              platform::kErrorSuccess);
    // A stop that comes before the start wins: Resume reports false and the thread ends without
    // entering the body. Join still succeeds, and the special exit code tells this end from a body
    // that returned.
    thread.RequestStop();
    EXPECT_FALSE(thread.Resume());
    ASSERT_TRUE(thread.Join());
    EXPECT_FALSE(ran->load());
    EXPECT_FALSE(thread.RanBody());
    EXPECT_EQ(thread.ExitCode(), platform::kWorkerStoppedBeforeStartExitCode);
}

TEST(WorkerThread, DestroyingANeverResumedThreadEndsIt) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    Event ended;
    {
        WorkerThread thread;
        ASSERT_EQ(thread.Create([ran](const Event&) {
            ran->store(true);
            return 0u;
        }),
                  platform::kErrorSuccess);
        // A copy of the event refers to the same state, so it can still be asked after the handle
        // is gone.
        ended = thread.EndedEvent();
    }
    // IsSet does not wait, so this holds only if the destructor itself saw the thread to its end.
    EXPECT_TRUE(ended.IsSet());
    EXPECT_FALSE(ran->load());
}

TEST(WorkerThread, BodyEndsWhenItsStopEventIsSet) {
    Event stop(EventReset::Manual);
    WorkerThread thread;
    // The body returns 1 only when the stop event ended its wait. The caller supplies the event
    // here, and StopEvent must give back that same one.
    ASSERT_EQ(thread.Create([](const Event& stopEvent) { return stopEvent.Wait() == platform::kWaitObject0 ? 1u : 2u; },
                            stop),
              platform::kErrorSuccess);
    ASSERT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.StopEvent() == stop);
    thread.RequestStop();
    ASSERT_TRUE(thread.Join(platform::kInfinite));
    EXPECT_EQ(thread.ExitCode(), 1u);
}

TEST(WorkerThread, HonoursTheStackSize) {
    constexpr size_t kRequested = 5 * 1024 * 1024;
    auto seen = std::make_shared<std::atomic<size_t>>(0);
    WorkerThread thread;
    platform::WorkerThreadOptions options;
    options.stackSize = kRequested;
    options.name = "stack-test";
    ASSERT_EQ(thread.Create(
                  [seen](const Event&) {
                      pthread_attr_t attributes;
                      size_t size = 0;
                      // Asks for the attributes of the running thread, not those requested. If it
                      // fails, size stays 0 and the check below fails. The call allocates, hence
                      // the destroy.
                      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                          pthread_attr_getstacksize(&attributes, &size);
                          pthread_attr_destroy(&attributes);
                      }
                      seen->store(size);
                      return 0u;
                  },
                  options),
              platform::kErrorSuccess);
    thread.Resume();
    ASSERT_TRUE(thread.Join());
    // At least, not exactly: the system may round a stack size up.
    EXPECT_GE(seen->load(), kRequested);
}

// The nice value the calling thread has of its own (Linux keeps one per thread).
int OwnNiceValue() {
    // -1 is a valid nice value as well as the error return, so errno has to be cleared first and
    // decides. -100 lies outside the range of -20 to 19 and cannot be taken for a real value.
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? value : -100;
}

TEST(WorkerThread, ABelowNormalThreadLowersOnlyItsOwnPriority) {
    // Measured and not assumed to be 0, since the tests may themselves run under nice. 19 is the
    // highest nice value, so from a creator at 19 the expected value stays 19.
    const int creator = OwnNiceValue();
    ASSERT_NE(creator, -100);
    struct Case {
        platform::ThreadPriority priority;
        int expected;
    };
    for (const Case& c :
         {Case{platform::ThreadPriority::BelowNormal, std::min(creator + platform::kBelowNormalNiceSteps, 19)},
          Case{platform::ThreadPriority::Normal, creator}}) {
        auto seen = std::make_shared<std::atomic<int>>(-100);
        WorkerThread thread;
        platform::WorkerThreadOptions options;
        options.priority = c.priority;
        ASSERT_EQ(thread.Create(
                      [seen](const Event&) {
                          seen->store(OwnNiceValue());
                          return 0u;
                      },
                      options),
                  platform::kErrorSuccess);
        thread.Resume();
        ASSERT_TRUE(thread.Join());
        EXPECT_EQ(seen->load(), c.expected) << static_cast<int>(c.priority);
        // The creating thread (and so the process's other threads) keep theirs.
        EXPECT_EQ(OwnNiceValue(), creator);
    }
    // A below-normal thread started by another is lowered as far, not further.
    auto inner = std::make_shared<std::atomic<int>>(-100);
    WorkerThread outer;
    platform::WorkerThreadOptions below;
    below.priority = platform::ThreadPriority::BelowNormal;
    // On Linux a new thread starts with its creator's nice value, so nested begins already
    // lowered. From a creator at 0 it must read kBelowNormalNiceSteps, not twice that.
    ASSERT_EQ(outer.Create(
                  [inner, below](const Event&) {
                      WorkerThread nested;
                      // If this fails, inner keeps -100 and the check at the end fails.
                      if (nested.Create(
                              [inner](const Event&) {
                                  inner->store(OwnNiceValue());
                                  return 0u;
                              },
                              below) == platform::kErrorSuccess) {
                          nested.Resume();
                          nested.Join();
                      }
                      return 0u;
                  },
                  below),
              platform::kErrorSuccess);
    outer.Resume();
    ASSERT_TRUE(outer.Join());
    EXPECT_EQ(inner->load(), std::min(creator + platform::kBelowNormalNiceSteps, 19));
}

// Kept outside the test because the hook lambda captures nothing and needs a place to write to.
// There is no lock: the test reads the lines only after joining the thread.
std::vector<std::string>& TraceLines() {
    static std::vector<std::string> lines;
    return lines;
}

TEST(WorkerThread, AnExceptionEndsTheThreadWithACodeAndAReport) {
    TraceLines().clear();
    const auto previous = platform::SetTraceHook([](const char* line) { TraceLines().push_back(line); });
    WorkerThread thread;
    platform::WorkerThreadOptions options;
    options.name = "thrower";
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    ASSERT_EQ(thread.Create([](const Event&) -> uint32_t { throw std::runtime_error("boom"); }, options),
              platform::kErrorSuccess);
    thread.Resume();
    ASSERT_TRUE(thread.Join());
    // Put back only after Join, so that the report is caught however late the thread makes it.
    platform::SetTraceHook(previous);
    EXPECT_EQ(thread.ExitCode(), platform::kWorkerExceptionExitCode);
    ASSERT_EQ(TraceLines().size(), 1u);
    EXPECT_NE(TraceLines()[0].find("thrower"), std::string::npos);
    EXPECT_NE(TraceLines()[0].find("boom"), std::string::npos);
}

// A thread that ignores its stop event is abandoned; it goes on using the state it shares, which
// must stay alive after the owner is gone.
TEST(WorkerThread, AbandonedThreadKeepsItsSharedStateAlive) {
    Event release(EventReset::Manual);
    auto counter = std::make_shared<std::atomic<int>>(0);
    // Watches the counter's lifetime without prolonging it.
    std::weak_ptr<std::atomic<int>> watch = counter;
    Event ended;
    {
        WorkerThread thread;
        ASSERT_EQ(thread.Create([release, counter](const Event&) {
            release.Wait();  // deaf to its stop event
            counter->fetch_add(1);
            return 3u;
        }),
                  platform::kErrorSuccess);
        thread.Resume();
        thread.RequestStop();
        EXPECT_FALSE(thread.Join(30));
        EXPECT_EQ(thread.ExitCode(), platform::kStillActive);
        ended = thread.EndedEvent();
        // release is set only after this scope ends, so a destructor that waited for the thread
        // would hang here. Abandon is what lets the handle go while the body still runs.
        thread.Abandon();
        EXPECT_TRUE(thread.IsAbandoned());
    }
    counter.reset();
    EXPECT_FALSE(watch.expired());  // the thread still holds it
    release.Set();
    ASSERT_EQ(ended.Wait(platform::kInfinite), platform::kWaitObject0);
    // The body (and its captures) are released on the thread right before it signals its end.
    EXPECT_TRUE(watch.expired());
}

TEST(WorkerThread, InterruptBreaksABlockingRead) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Event inRead(EventReset::Manual);
    WorkerThread thread;
    ASSERT_EQ(thread.Create([fds, inRead](const Event& stop) {
        char byte;
        for (;;) {
            inRead.Set();
            // Nothing is ever written to the pipe, so this blocks until a signal breaks it.
            const ssize_t n = read(fds[0], &byte, 1);
            // Both conditions are needed: a signal without a stop request sends the loop back into
            // the read.
            if (n < 0 && errno == EINTR && stop.IsSet())
                return 2u;
            if (n >= 0)
                return 0u;
        }
    }),
              platform::kErrorSuccess);
    EXPECT_EQ(thread.InterruptBlockingCall(), platform::kErrorNotFound);  // not running yet
    thread.Resume();
    inRead.Wait();
    // The stop must come before the interrupt; the other way round the body could see EINTR with
    // no stop set and block again.
    thread.RequestStop();
    // The signal may come just before the read starts; repeat until the thread has left.
    while (!thread.Join(10))
        thread.InterruptBlockingCall();
    EXPECT_EQ(thread.ExitCode(), 2u);
    EXPECT_EQ(thread.InterruptBlockingCall(), platform::kErrorNotFound);
    // Closed only now that the thread has ended, since its body reads from them.
    close(fds[0]);
    close(fds[1]);
}

TEST(WorkerThread, JoinFromTheThreadItselfIsRefused) {
    auto self = std::make_shared<WorkerThread>();
    // -1 means that the body never got to ask, 1 that the join was granted, 0 that it was refused.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    Event go;
    // A weak reference, because a shared one would make the handle own a body that owns the
    // handle.
    ASSERT_EQ(self->Create([self_weak = std::weak_ptr<WorkerThread>(self), answer, go](const Event&) {
        go.Wait();
        if (auto me = self_weak.lock())
            answer->store(me->Join(0) ? 1 : 0);
        return 0u;
    }),
              platform::kErrorSuccess);
    self->Resume();
    go.Set();
    ASSERT_TRUE(self->Join());
    EXPECT_EQ(answer->load(), 0);
}

TEST(WorkerThread, CreateRefusesAnEmptyBodyOrASecondCreate) {
    WorkerThread thread;
    // The refusal leaves the handle unused, so the Create that follows still works. The later
    // refusal does not disturb the thread already made, which resumes and joins as usual.
    EXPECT_EQ(thread.Create(nullptr), platform::kErrorInvalidParameter);
    ASSERT_EQ(thread.Create([](const Event&) { return 0u; }), platform::kErrorSuccess);
    EXPECT_EQ(thread.Create([](const Event&) { return 0u; }), platform::kErrorInvalidParameter);
    thread.Resume();
    EXPECT_TRUE(thread.Join());
}

}  // namespace

namespace {

// Holders of one shared handle on other threads keep asking it while the owner abandons the
// thread: what they read stays true to the thread (running until it really ends).
TEST(WorkerThread, AbandonLeavesTheSharedHandleAnswering) {
    Event release(EventReset::Manual);
    // Taken as a baseline, because the count covers the whole process and other threads may be
    // held already.
    const size_t held = platform::WorkerThreadsHeld();
    auto thread = std::make_shared<WorkerThread>();
    ASSERT_EQ(thread->Create([release](const Event&) { return release.Wait() == 0 ? 7u : 1u; }),
              platform::kErrorSuccess);
    ASSERT_TRUE(thread->Resume());
    EXPECT_EQ(platform::WorkerThreadsHeld(), held + 1);
    // The readers use both atomics by reference, so they have to be joined before this scope ends.
    std::atomic<bool> stop{false};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([thread, &stop, &wrongAnswers] {
            while (!stop.load()) {
                if (thread->HasEnded() || thread->ExitCode() != platform::kStillActive)
                    wrongAnswers.fetch_add(1);
            }
        });
    // Repeated to overlap with the readers' questions; one call or a thousand must have the same
    // effect.
    for (int i = 0; i < 1000; ++i)
        thread->Abandon();
    EXPECT_TRUE(thread->IsAbandoned());
    // The thread still runs, but nothing is held for it any more: given back once, not per call.
    EXPECT_EQ(platform::WorkerThreadsHeld(), held);
    EXPECT_FALSE(thread->HasEnded());
    stop.store(true);
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    // Set only after the readers are joined, otherwise they would see the real end and count it as
    // a wrong answer.
    release.Set();
    ASSERT_EQ(thread->EndedEvent().Wait(platform::kInfinite), platform::kWaitObject0);
    EXPECT_TRUE(thread->HasEnded());
    EXPECT_EQ(thread->ExitCode(), 7u);
}

// A thread whose handle is kept past its end holds its stack until it is joined, unless it is
// released at its end; either way Join and the exit code answer as before.
TEST(WorkerThread, AThreadReleasedWhenEndedHoldsNothingOnceItEnds) {
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released when ended" : "joined");
        const size_t before = platform::WorkerThreadsHeld();
        platform::WorkerThreadOptions options;
        options.releaseWhenEnded = release;
        WorkerThread thread;
        ASSERT_EQ(thread.Create([](const Event&) { return 5u; }, options), platform::kErrorSuccess);
        // The thread counts as held from Create on, before it is resumed.
        EXPECT_EQ(platform::WorkerThreadsHeld(), before + 1);
        ASSERT_TRUE(thread.Resume());
        // Waits on the event and not with Join, since joining would itself give the thread back
        // and hide the difference.
        ASSERT_EQ(thread.EndedEvent().Wait(platform::kInfinite), platform::kWaitObject0);
        // Checked right after the event without a further wait, so a releasing thread must be
        // given back before it signals its end.
        EXPECT_EQ(platform::WorkerThreadsHeld(), release ? before : before + 1);
        EXPECT_EQ(thread.ExitCode(), 5u);
        // The thread has ended, so even a zero timeout succeeds, whether or not it was released;
        // after this the count is back at its start in both cases.
        EXPECT_TRUE(thread.Join(0));
        EXPECT_EQ(platform::WorkerThreadsHeld(), before);
        EXPECT_FALSE(thread.IsAbandoned());
    }
}

}  // namespace
