/*
 * Checks that the holder makes its part on the first Get, hands out that same part afterwards and
 * frees it at its own end, even when threads race for it. A count of living parts, kept by the
 * part's constructor and destructor, shows an extra or leaked one.
 */
#include "foundation/made_on_first_use.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_Alive{0};

struct CountedPart {
    CountedPart() { g_Alive.fetch_add(1); }
    ~CountedPart() { g_Alive.fetch_sub(1); }
    CountedPart(const CountedPart&) = delete;
    CountedPart& operator=(const CountedPart&) = delete;
    int value = 0;
};

}  // namespace

TEST(MadeOnFirstUse, PeekNeverMakesThePartAndGetMakesItOnce) {
    {
        CMadeOnFirstUse<CountedPart> holder;
        EXPECT_EQ(holder.Peek(), nullptr);
        EXPECT_EQ(g_Alive.load(), 0);
        CountedPart& part = holder.Get();
        part.value = 7;
        EXPECT_EQ(holder.Peek(), &part);
        EXPECT_EQ(&holder.Get(), &part);
        EXPECT_EQ(holder.Get().value, 7);
        EXPECT_EQ(g_Alive.load(), 1);
    }
    EXPECT_EQ(g_Alive.load(), 0);  // the holder frees it
}

TEST(MadeOnFirstUse, ThreadsAskingAtOnceShareOnePart) {
    constexpr int kThreads = 8;
    {
        CMadeOnFirstUse<CountedPart> holder;
        std::vector<CountedPart*> seen(kThreads, nullptr);
        // Holds each thread until all eight have arrived, so that their first calls to Get are
        // likely to overlap.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes only its own slot, and the slots are read after the joins, so
                // they need no lock.
                seen[i] = &holder.Get();
            });
        for (std::thread& thread : threads)
            thread.join();
        for (CountedPart* part : seen)
            EXPECT_EQ(part, holder.Peek());
        EXPECT_EQ(g_Alive.load(), 1);  // a thread that lost the race dropped its own
    }
    EXPECT_EQ(g_Alive.load(), 0);
}
