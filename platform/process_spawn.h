// Starting other programs with an argument vector (never through a shell), waiting for them with
// a time-out, and ending them. Every program this process starts goes through here: it starts
// with default signal handling and nothing blocked, and with the user's own soft limit of open
// files (see RaiseOpenFileLimit), whatever this process set up for itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/deadline.h"
#include "platform/result_codes.h"

namespace platform {

struct SpawnRequest {
    // The program: a path, or a bare name looked up in PATH when searchPath is set.
    std::string program;
    // The arguments after the program name (argv[0] is the program).
    std::vector<std::string> arguments;
    // "NAME=value" entries replacing the whole environment; the current one when absent.
    std::optional<std::vector<std::string>> environment;
    bool searchPath = false;
    // When set, the program's standard output and error go to this descriptor and its standard
    // input comes from inputDescriptor (/dev/null when that is not set); else it inherits all three.
    int outputDescriptor = -1;
    int inputDescriptor = -1;
};

struct ProcessExit {
    bool exited = false;  // ended by exit(): `code` holds its status
    int code = 0;
    bool signalled = false;  // ended by a signal: `signal` holds it
    int signal = 0;
    uint64_t processorMs = 0;  // the processor time it used, user and system
};

class ChildProcess {
public:
    ChildProcess() = default;
    // Reaps the process when it has ended; a process still running is left running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    // Starts the program. 0; kErrorFileNotFound (2) when the program does not exist (or is not in
    // PATH), kErrorAccessDenied (5) when it may not be run, kErrorBadExeFormat (193) when it is
    // not a program, kErrorInvalidParameter (87) for an empty name or one holding NUL bytes, or
    // when this object already has a process. `errorText` (optional) gets a sentence for the log.
    uint32_t Spawn(const SpawnRequest& request, std::string* errorText = nullptr);

    bool IsValid() const { return m_Pid > 0; }
    pid_t Pid() const { return m_Pid; }
    // True until the process has been seen to end.
    bool IsRunning();

    // Waits for the end: 0 (exit filled in), kErrorWaitTimeout, or kErrorInvalidHandle without a
    // process.
    uint32_t Wait(const Deadline& deadline, ProcessExit* exit = nullptr);
    uint32_t Wait(uint32_t timeoutMs, ProcessExit* exit = nullptr) { return Wait(Deadline::AfterMs(timeoutMs), exit); }
    // The exit seen by the last Wait/IsRunning, once ended.
    const std::optional<ProcessExit>& Exit() const { return m_Exit; }

    // Sends `signal` (SIGKILL by default) while the process has not been reaped.
    uint32_t Kill(int signal = 9);

private:
    bool Reap(bool block);

    pid_t m_Pid = -1;
    int m_Pidfd = -1;
    std::optional<ProcessExit> m_Exit;
};

}  // namespace platform
