// How a benchmark's child process ended, said loudly when it did not end as it should: a
// benchmark whose child failed, hung or crashed fails instead of printing figures of nothing.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

// True for an exit with status 0 (or, with anyExit, any exit by itself); otherwise says on stderr
// what the child named `what` ended with.
inline bool ChildEndedCleanly(const char* what, int status, bool anyExit = false) {
    if (WIFEXITED(status) && (anyExit || WEXITSTATUS(status) == 0))
        return true;
    if (WIFEXITED(status))
        std::fprintf(stderr, "FAILED: %s ended with exit status %d\n", what, WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::fprintf(stderr, "FAILED: %s was ended by signal %d (%s)\n", what, WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
    else
        std::fprintf(stderr, "FAILED: %s ended with wait status %#x\n", what, static_cast<unsigned>(status));
    return false;
}

// Waits for the child to end, at most `seconds`; a child still running then is killed and
// reported as hung. True when it ended cleanly (see ChildEndedCleanly).
inline bool WaitForChildEnd(pid_t pid, const char* what, int seconds, bool anyExit = false) {
    if (pid <= 0) {
        std::fprintf(stderr, "FAILED: %s did not start\n", what);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return ChildEndedCleanly(what, status, anyExit);
        if (ended < 0) {
            std::fprintf(stderr, "FAILED: %s could not be waited for\n", what);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::fprintf(stderr, "FAILED: %s had not ended after %d s (hung: killed)\n", what, seconds);
    return false;
}

// A child that must still be running (the parent ends it itself): false, said loudly, when it
// has already ended.
inline bool ChildStillRuns(pid_t pid, const char* what) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid)
        return true;
    ChildEndedCleanly(what, status);
    std::fprintf(stderr, "FAILED: %s ended before its time\n", what);
    return false;
}
