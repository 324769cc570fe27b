// What the window benchmarks share: an X display for the run (the caller's DISPLAY, else a private
// Xvfb ended with the object), milliseconds between two moments and the median of their samples.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

class ScopedBenchDisplay {
public:
    ScopedBenchDisplay() {
        if (std::getenv("DISPLAY") != nullptr) {
            ok_ = true;
            return;
        }
        xvfb_ = StartXvfb();
        ok_ = xvfb_ > 0;
    }
    ~ScopedBenchDisplay() {
        if (xvfb_ > 0) {
            ::kill(xvfb_, SIGTERM);
            ::waitpid(xvfb_, nullptr, 0);
        }
    }
    ScopedBenchDisplay(const ScopedBenchDisplay&) = delete;
    ScopedBenchDisplay& operator=(const ScopedBenchDisplay&) = delete;

    // False when there was no display and Xvfb did not start.
    bool Ok() const { return ok_; }

private:
    // Starts Xvfb on a free display number it reports itself, and points DISPLAY at it.
    static pid_t StartXvfb() {
        int fds[2];
        if (::pipe(fds) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        char buffer[16] = {};
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (n <= 0)
            return -1;
        const std::string display = ":" + std::string(buffer, static_cast<size_t>(n - (buffer[n - 1] == '\n')));
        ::setenv("DISPLAY", display.c_str(), 1);
        return pid;
    }

    pid_t xvfb_ = -1;
    bool ok_ = false;
};

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}
