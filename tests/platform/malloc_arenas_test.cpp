#include "platform/malloc_arenas.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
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

}  // namespace
