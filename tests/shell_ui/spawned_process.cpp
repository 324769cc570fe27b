/*
 * Starts a child with redirected standard streams and holds its pid until it is reaped. Both
 * constructors go through Spawn, and a positive m_Pid marks a child still to be waited for. The
 * other methods test it first, so after a failed start or a reap they do nothing.
 */
#include "spawned_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

SpawnedProcess::SpawnedProcess(std::vector<std::string> args, const std::string& file, Into into) {
    Spawn(std::move(args), file, into, nullptr);
}

SpawnedProcess::SpawnedProcess(std::vector<std::string> args, const std::string& errors, int& outputPipe) {
    Spawn(std::move(args), errors, Into::kErrors, &outputPipe);
}

void SpawnedProcess::Spawn(std::vector<std::string> args, const std::string& file, Into into, int* outputPipe) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    // Both ends close on exec; the dup2 copy does not, so the child keeps the pipe only as its
    // standard output.
    if (outputPipe != nullptr && pipe2(fds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (into == Into::kErrors) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Actions run in the order added: duplicating after the open makes both streams share one
        // file offset, so neither overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end left open, a reader would never see end of file.
    if (fds[1] >= 0)
        close(fds[1]);
    if (outputPipe != nullptr)
        *outputPipe = fds[0];
}

SpawnedProcess::~SpawnedProcess() {
    // A result of 0 means still running; an ended child is reaped by this very call.
    if (m_Pid > 0 && waitpid(m_Pid, nullptr, WNOHANG) == 0)
        End(SIGKILL);
}

bool SpawnedProcess::Reaped(int& status) {
    if (m_Pid <= 0 || waitpid(m_Pid, &status, WNOHANG) != m_Pid)
        return false;
    // Forgets the pid, which the system may reuse, so End cannot signal a stranger.
    m_Pid = -1;
    return true;
}

bool SpawnedProcess::Wait(int& status) {
    if (m_Pid <= 0 || waitpid(m_Pid, &status, 0) != m_Pid)
        return false;
    m_Pid = -1;
    return true;
}

void SpawnedProcess::End(int signal) {
    if (m_Pid <= 0)
        return;
    kill(m_Pid, signal);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
}
