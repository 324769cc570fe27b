/*
 * Exercises events that threads set, reset and wait on, alone or in lists, together with the
 * deadlines that bound those waits. A zero timeout makes a wait a plain poll, so the
 * single-threaded cases step through states without sleeping, while the threaded ones use
 * unbounded waits and join their threads before the locals go away. Polling an auto-reset event
 * with Wait consumes it, so the order of the checks matters; IsSet looks without consuming. Copies
 * refer to one shared event, which is why threads can capture an Event by value and still signal
 * the original.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::Event;
using platform::EventReset;
using platform::kWaitFailed;
using platform::kWaitObject0;
using platform::kWaitTimeout;

TEST(Event, ManualResetStaysSetForEveryWaiter) {
    Event event(EventReset::Manual);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    event.Set();
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
}

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    Event event(EventReset::Auto, /*initiallySet=*/true);
    EXPECT_TRUE(event.IsSet());  // looking does not consume
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    event.Set();
    event.Set();  // setting twice is still one release
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
}

TEST(Event, CopiesShareOneEvent) {
    Event event(EventReset::Manual);
    const Event copy = event;
    copy.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(copy == event);
    // Equality follows the shared event, so a newly made Event differs from every existing one.
    EXPECT_FALSE(Event() == event);
}

// The shared state is made on first use: an untouched event still answers its initial state,
// a no-op Set or Reset keeps it so, and a copy or an assignment shares one event from then on.
TEST(Event, UntouchedEventsKeepTheirInitialStateAndShareOnCopy) {
    struct Case {
        EventReset reset;
        bool initiallySet;
    };
    for (const Case c : {Case{EventReset::Manual, false}, Case{EventReset::Manual, true}, Case{EventReset::Auto, false},
                         Case{EventReset::Auto, true}}) {
        // Labels a failure with its case: the third one reads "auto true set false".
        SCOPED_TRACE(testing::Message() << "auto " << (c.reset == EventReset::Auto) << " set " << c.initiallySet);
        const Event event(c.reset, c.initiallySet);
        EXPECT_EQ(event.IsSet(), c.initiallySet);
        EXPECT_EQ(event.IsAutoReset(), c.reset == EventReset::Auto);
        // Asks for the state the event already has, so the answer after it must not change.
        if (c.initiallySet)
            event.Set();
        else
            event.Reset();
        EXPECT_EQ(event.IsSet(), c.initiallySet);
        // Starts as an event of its own; the assignment must replace its reset mode and state as
        // well as its identity.
        Event assigned;
        assigned = event;
        EXPECT_TRUE(assigned == event);
        EXPECT_EQ(assigned.IsAutoReset(), c.reset == EventReset::Auto);
        EXPECT_EQ(assigned.IsSet(), c.initiallySet);
        // Flips the state through the assigned handle and reads it back through the original. Two
        // separate events that merely held equal values would fail here.
        if (c.initiallySet)
            assigned.Reset();
        else
            assigned.Set();
        EXPECT_EQ(event.IsSet(), !c.initiallySet);
    }
}

// Threads that first touch one event at the same moment end with one event between them.
TEST(Event, FirstUseFromManyThreadsMakesOneEvent) {
    for (int round = 0; round < 20; ++round) {
        const Event event(EventReset::Manual);
        // Manual reset lets one Set release all five threads, the four waiters and the setter, so
        // their first uses of the other event collide as closely as possible. Twenty rounds give
        // the race more chances to show.
        const Event go(EventReset::Manual);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i) {
            waiters.emplace_back([&] {
                go.Wait();
                if (event.Wait() == kWaitObject0)
                    woken.fetch_add(1);
            });
        }
        std::thread setter([&] {
            go.Wait();
            event.Set();
        });
        go.Set();
        setter.join();
        for (std::thread& waiter : waiters)
            waiter.join();
        // Had two threads each made their own state, a waiter could block on one that is never
        // set, and the joins above would hang before this count is reached.
        EXPECT_EQ(woken.load(), 4);
    }
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
    Event event(EventReset::Auto);
    // The setter may run before or after the wait begins; either order works because an auto-reset
    // event stays set until a wait consumes it.
    std::thread setter([event] { event.Set(); });
    EXPECT_EQ(event.Wait(platform::kInfinite), kWaitObject0);
    setter.join();
}

TEST(Event, AutoResetWakesExactlyOneOfSeveralWaiters) {
    Event event(EventReset::Auto);
    Event done(EventReset::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // Index 0 means this waiter consumed the event; index 1 means it left because of the
            // manual-reset done event, which frees whoever is still waiting.
            if (platform::WaitAny({&event, &done}) == 0)
                ++released;
        });
    }
    for (int i = 0; i < 3; ++i)
        event.Set();  // each Set may or may not meet a waiter yet...
    // ...so count only what the waiters consumed plus what is still pending.
    done.Set();
    for (auto& waiter : waiters)
        waiter.join();
    const int pending = event.Wait(0) == kWaitObject0 ? 1 : 0;
    // Three Sets give at most three releases, when each is consumed before the next. If no waiter
    // runs in between, they merge into one, hence the lower bound of 1.
    EXPECT_LE(released.load() + pending, 3);
    EXPECT_GE(released.load() + pending, 1);
}

TEST(WaitAny, ReturnsTheLowestSetIndexAndConsumesOnlyIt) {
    Event a(EventReset::Auto);
    Event b(EventReset::Auto);
    Event c(EventReset::Manual);
    EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), kWaitTimeout);
    b.Set();
    c.Set();
    // The first event is unset, so index 1 wins over index 2. That consumes the auto-reset event,
    // and the next call therefore falls through to 2.
    EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), 1u);
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), 2u);
    EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), 2u);  // manual stays set
}

TEST(WaitAny, TimesOutAndWakesOnALaterSet) {
    Event a(EventReset::Manual);
    Event b(EventReset::Manual);
    EXPECT_EQ(platform::WaitAny({&a, &b}, 20), kWaitTimeout);
    std::thread setter([b] { b.Set(); });
    EXPECT_EQ(platform::WaitAny({&a, &b}, platform::kInfinite), 1u);
    setter.join();
}

TEST(WaitAll, NeedsEveryEventAndConsumesAutoResetOnesTogether) {
    Event a(EventReset::Auto);
    Event b(EventReset::Manual);
    a.Set();
    // Only one of the two is set, so the wait must run out its 10 ms without taking the one that
    // is ready.
    EXPECT_EQ(platform::WaitAll({&a, &b}, 10), kWaitTimeout);
    EXPECT_TRUE(a.IsSet());  // a failed wait consumes nothing
    b.Set();
    EXPECT_EQ(platform::WaitAll({&a, &b}, 0), kWaitObject0);
    EXPECT_FALSE(a.IsSet());
    EXPECT_TRUE(b.IsSet());
}

TEST(WaitAll, CompletesWhenTheLastEventIsSetElsewhere) {
    Event a(EventReset::Manual, true);
    Event b(EventReset::Auto);
    std::thread setter([b] { b.Set(); });
    EXPECT_EQ(platform::WaitAll({&a, &b}, platform::kInfinite), kWaitObject0);
    setter.join();
    // The successful wait has already consumed the auto-reset event.
    EXPECT_FALSE(b.IsSet());
}

TEST(WaitMultiple, RefusesUnusableLists) {
    Event a;
    // One entry more than the limit, all pointing at the same event.
    std::vector<const Event*> tooMany(platform::kMaximumWaitObjects + 1, &a);
    // An empty list is refused at once rather than reported as a timeout.
    EXPECT_EQ(platform::WaitAny({}, 0), kWaitFailed);
    EXPECT_EQ(platform::WaitAny({&a, nullptr}, 0), kWaitFailed);
    EXPECT_EQ(platform::WaitAny(tooMany, platform::Deadline::AfterMs(0)), kWaitFailed);
    EXPECT_EQ(platform::WaitAll({&a, &a}, 0), kWaitFailed);
    const Event copy = a;
    EXPECT_EQ(platform::WaitAll({&a, &copy}, 0), kWaitFailed);  // the same event twice
}

// Many threads hammering Set/Wait on shared events: for the thread sanitizer and for lost
// wake-ups (a lost one would hang the test).
TEST(Event, PingPongBetweenThreads) {
    Event ping(EventReset::Auto);
    Event pong(EventReset::Auto);
    constexpr int kRounds = 2000;
    // Captures by value, so the partner works on copies that share both events with this thread.
    std::thread partner([=] {
        for (int i = 0; i < kRounds; ++i) {
            ping.Wait();
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        // Waiting for the reply before the next Set keeps the two threads in strict turns, so no
        // two Sets can merge into one release.
        ASSERT_EQ(pong.Wait(), kWaitObject0);
    }
    partner.join();
}

TEST(Deadline, CountsDown) {
    EXPECT_TRUE(platform::Deadline::Never().IsInfinite());
    EXPECT_FALSE(platform::Deadline::Never().Expired());
    EXPECT_EQ(platform::Deadline::Never().RemainingMs(), platform::kInfinite);
    // In poll(), -1 means block without limit and 0 means return at once.
    EXPECT_EQ(platform::Deadline::Never().PollTimeoutMs(), -1);
    EXPECT_TRUE(platform::Deadline::AfterMs(0).Expired());
    EXPECT_EQ(platform::Deadline::AfterMs(0).PollTimeoutMs(), 0);
    const auto later = platform::Deadline::AfterMs(60000);
    EXPECT_FALSE(later.Expired());
    // Leaves ten seconds of slack for a slow machine, while the upper bound holds exactly because
    // time left can only shrink.
    EXPECT_GT(later.RemainingMs(), 50000u);
    EXPECT_LE(later.RemainingMs(), 60000u);
    const uint64_t first = platform::TickCount64Ms();
    // Equal readings are allowed, since both calls can fall within the same millisecond.
    EXPECT_LE(first, platform::TickCount64Ms());  // monotonic
}

}  // namespace
