// A call handed a FIFO with no writer must come back at once. One that blocks in its open would
// hang the test program for good: after a generous wait a writer opens and closes the FIFO, the
// call returns, and the hang is reported as a failure instead.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

#include "support/poll_until.h"

namespace test_support {

// True when call() returned by itself; false when it had to be set free.
template <class Call>
bool ReturnsWithoutAFifoWriter(const std::string& fifo, Call&& call) {
    auto done = std::async(std::launch::async, std::forward<Call>(call));
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
        done.get();
        return true;
    }
    // The blocked open counts as the reader a non-blocking writer needs.
    PollUntil(
        [&fifo] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return false;
            ::close(fd);
            return true;
        },
        std::chrono::seconds(30));
    done.get();
    return false;
}

}  // namespace test_support
