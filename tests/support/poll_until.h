// A bounded poll of a condition that has no event to wait on (a file another process writes, a
// count kept inside a library, a thread's kernel state): asks again every `step` until it holds
// or `limit` passes. Prefer waiting on an event wherever the code under test offers one.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// True as soon as condition() holds; false when it still does not after limit.
inline bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace test_support
