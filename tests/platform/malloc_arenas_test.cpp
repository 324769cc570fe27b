#include "platform/malloc_arenas.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Many threads allocating at once, as a shop's runs do, in a fresh process (the test program's
// own threads may have made arenas already). The child's exit code is the arena count.
TEST(MallocArenas, ManyThreadsAllocatingAtOnceShareABoundedNumberOfArenas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("MALLOC_ARENA_MAX");
            ::unsetenv("GLIBC_TUNABLES");
            platform::BoundMallocArenas();
            constexpr int kThreads = 24;
            std::mutex mutex;
            std::condition_variable allocated;
            int count = 0;
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&] {
                    auto block = std::make_unique<char[]>(4096);
                    block[0] = 1;
                    std::unique_lock<std::mutex> lock(mutex);
                    ++count;
                    allocated.notify_all();
                    // Every thread holds its block until all have allocated: none hands its arena on.
                    allocated.wait(lock, [&] { return count == kThreads; });
                });
            for (std::thread& thread : threads)
                thread.join();
            std::exit(static_cast<int>(platform::MallocArenaCount()));
        },
        [](int status) {
            return WIFEXITED(status) && WEXITSTATUS(status) >= 1 && WEXITSTATUS(status) <= platform::kMallocArenaLimit;
        },
        "");
}

// Only a bound the C library takes is the user's: anything else would leave the arenas unbounded.
TEST(MallocArenas, OnlyASetValidBoundIsTheUsersChoice) {
    const struct {
        const char* arenaMax;
        const char* tunables;
        bool chosen;
    } cases[] = {
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {"0", nullptr, false},
        {"two", nullptr, false},
        {"2x", nullptr, false},
        {"-1", nullptr, false},
        {" 2", nullptr, false},
        {"2", nullptr, true},
        {"0x10", nullptr, true},
        {nullptr, "glibc.malloc.arena_max=2", true},
        {nullptr, "glibc.malloc.trim_threshold=128:glibc.malloc.arena_max=3", true},
        {"", "glibc.malloc.arena_max=3:glibc.malloc.trim_threshold=128", true},
        {nullptr, "glibc.malloc.arena_max=", false},
        {nullptr, "glibc.malloc.arena_max=0", false},
        {nullptr, "glibc.malloc.arena_test=2", false},
        {nullptr, "glibc.malloc.trim_threshold=128", false},
        {nullptr, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("MALLOC_ARENA_MAX=") + (c.arenaMax ? c.arenaMax : "(unset)") +
                     " GLIBC_TUNABLES=" + (c.tunables ? c.tunables : "(unset)"));
        EXPECT_EQ(platform::MallocArenaBoundChosen(c.arenaMax, c.tunables), c.chosen);
    }
}

}  // namespace
