#include "platform/process_spawn.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/result_codes.h"

extern char** environ;

namespace platform {

namespace {

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

uint32_t SpawnErrorCode(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOEXEC: return kErrorBadExeFormat;
    default: return ResultCodeFromErrno(error, ErrnoContext::Other);
    }
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (m_Pid > 0 && !m_Exit)
        Reap(false);
    if (m_Pidfd >= 0)
        close(m_Pidfd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_Pid(other.m_Pid), m_Pidfd(other.m_Pidfd), m_Exit(std::move(other.m_Exit)) {
    other.m_Pid = -1;
    other.m_Pidfd = -1;
    other.m_Exit.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess old(std::move(*this));
        m_Pid = other.m_Pid;
        m_Pidfd = other.m_Pidfd;
        m_Exit = std::move(other.m_Exit);
        other.m_Pid = -1;
        other.m_Pidfd = -1;
        other.m_Exit.reset();
    }
    return *this;
}

uint32_t ChildProcess::Spawn(const SpawnRequest& request, std::string* errorText) {
    auto fail = [&](uint32_t code, const std::string& text) {
        if (errorText)
            *errorText = text;
        return code;
    };
    if (m_Pid > 0)
        return fail(kErrorInvalidParameter, "this object already has a process");
    if (request.program.empty() || HasNul(request.program))
        return fail(kErrorInvalidParameter, "no program given");

    std::vector<std::string> arguments;
    arguments.push_back(request.program);
    for (const auto& argument : request.arguments) {
        if (HasNul(argument))
            return fail(kErrorInvalidParameter, "an argument holds a NUL byte");
        arguments.push_back(argument);
    }
    std::vector<char*> argv = PointerList(arguments);
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (request.environment) {
        environment = *request.environment;
        envp = PointerList(environment);
    }

    // The child starts with default signal handling and nothing blocked, whatever this process
    // set up for itself (ignored SIGPIPE and SIGXFSZ, blocked signals of worker threads).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    char** environmentPointers = request.environment ? envp.data() : environ;
    const bool search = request.searchPath && request.program.find('/') == std::string::npos;
    const int error =
        search ? posix_spawnp(&pid, request.program.c_str(), nullptr, &attributes, argv.data(), environmentPointers)
               : posix_spawn(&pid, request.program.c_str(), nullptr, &attributes, argv.data(), environmentPointers);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        const uint32_t code = SpawnErrorCode(error);
        return fail(code, "cannot start " + request.program + ": " + std::strerror(error));
    }
    m_Pid = pid;
    m_Exit.reset();
    m_Pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // -1 on old kernels: we poll instead
    if (errorText)
        errorText->clear();
    return kErrorSuccess;
}

bool ChildProcess::Reap(bool block) {
    if (m_Pid <= 0)
        return false;
    if (m_Exit)
        return true;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(m_Pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result != m_Pid)
        return false;
    ProcessExit exit;
    if (WIFEXITED(status)) {
        exit.exited = true;
        exit.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signalled = true;
        exit.signal = WTERMSIG(status);
    }
    m_Exit = exit;
    return true;
}

bool ChildProcess::IsRunning() { return m_Pid > 0 && !Reap(false); }

uint32_t ChildProcess::Wait(const Deadline& deadline, ProcessExit* exit) {
    if (m_Pid <= 0)
        return kErrorInvalidHandle;
    for (;;) {
        if (Reap(false)) {
            if (exit)
                *exit = *m_Exit;
            return kErrorSuccess;
        }
        if (deadline.Expired())
            return kErrorWaitTimeout;
        if (m_Pidfd >= 0) {
            pollfd entry{m_Pidfd, POLLIN, 0};
            poll(&entry, 1, deadline.PollTimeoutMs());
        } else {
            const auto pause =
                std::min<std::chrono::steady_clock::duration>(deadline.Remaining(), std::chrono::milliseconds(10));
            std::this_thread::sleep_for(pause);
        }
    }
}

uint32_t ChildProcess::Kill(int signal) {
    if (m_Pid <= 0)
        return kErrorInvalidHandle;
    if (m_Exit)
        return kErrorSuccess;  // reaped: the pid may belong to someone else by now
    int result;
    if (m_Pidfd >= 0) {
        result = static_cast<int>(syscall(SYS_pidfd_send_signal, m_Pidfd, signal, nullptr, 0));
    } else {
        result = kill(m_Pid, signal);
    }
    if (result != 0 && errno != ESRCH)
        return ResultCodeFromErrno(errno, ErrnoContext::Other);
    return kErrorSuccess;
}

}  // namespace platform
