// What the window benchmarks share: an X display for the run (the caller's DISPLAY, else a private
// Xvfb ended with the object), milliseconds between two moments and the median of their samples.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "tools/test_process/private_x_server.h"

class ScopedBenchDisplay {
public:
    // The tests' own server (it reads Xvfb's display number to the end of its line, so Xvfb's
    // further writes never meet a closed pipe).
    ScopedBenchDisplay() {
        if (::getenv("DISPLAY") != nullptr)
            return;
        server_.emplace();
        if (server_->Ok())
            ::setenv("DISPLAY", server_->Display().c_str(), 1);
    }
    ScopedBenchDisplay(const ScopedBenchDisplay&) = delete;
    ScopedBenchDisplay& operator=(const ScopedBenchDisplay&) = delete;

    // False when there was no display and Xvfb did not start.
    bool Ok() const { return !server_ || server_->Ok(); }

private:
    std::optional<test_support::PrivateXServer> server_;
};

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}
