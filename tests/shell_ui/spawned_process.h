#pragma once
// A process a window test starts itself (the program under test, or a service it needs), its
// standard input /dev/null: killed and reaped with the object unless the test has reaped it.

#include <sys/types.h>

#include <string>
#include <vector>

class SpawnedProcess {
public:
    // What goes into `file`: standard output and error, or only standard error (output stays the
    // test's own).
    enum class Into { kOutputAndErrors, kErrors };

    // args[0] is looked up on PATH unless it names a path.
    SpawnedProcess(std::vector<std::string> args, const std::string& file, Into into = Into::kOutputAndErrors);
    // Standard error into `errors`, standard output into a pipe whose read end (the caller's to
    // close) `outputPipe` receives; -1 when no pipe could be made.
    SpawnedProcess(std::vector<std::string> args, const std::string& errors, int& outputPipe);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool Started() const { return m_Pid > 0; }
    // The running process; -1 once reaped.
    pid_t Pid() const { return m_Pid; }
    // True once the process has ended and is reaped, its wait status in `status`; false while it
    // runs. Does not wait.
    bool Reaped(int& status);
    // Waits for the end and reaps; false when there was nothing to wait for.
    bool Wait(int& status);
    // Sends `signal`, then waits for the end and reaps.
    void End(int signal);

private:
    void Spawn(std::vector<std::string> args, const std::string& file, Into into, int* outputPipe);

    pid_t m_Pid = -1;
};
