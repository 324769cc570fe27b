#include "platform/process_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/open_file_limit.h"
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

// The files a program name stands for, in the order they are tried: the name itself when it
// holds a slash (or no search is asked for), else the name in each folder of PATH, as execvp
// looks (an empty entry is the current folder; without PATH, the system's default path).
std::vector<std::string> ProgramCandidates(const std::string& program, bool search) {
    if (!search || program.find('/') != std::string::npos)
        return {program};
    std::string path;
    if (const char* variable = std::getenv("PATH"))
        path = variable;
    else
        path = "/bin:/usr/bin";
    std::vector<std::string> candidates;
    size_t at = 0;
    for (;;) {
        const size_t colon = path.find(':', at);
        std::string folder = path.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        candidates.push_back(folder.empty() ? program : folder + "/" + program);
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    return candidates;
}

// A failed exec that lets the search go on to the next folder (as execvp does).
bool TryNextCandidate(int error) {
    return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT ||
           error == EACCES;
}

// Everything the child needs, made before the fork: between fork and exec the child of a
// process with threads may call only async-signal-safe functions (another thread may have held
// the allocator's lock at the fork), so it allocates nothing and reads no environment.
struct ChildPlan {
    const std::vector<const char*>* candidates = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    bool setOpenFiles = false;
    rlimit openFiles{};
    int output = -1;  // standard output and error; standard input is then input, else /dev/null
    int input = -1;
    int report = -1;  // the exec's error goes here; closed on exec
};

[[noreturn]] void ExecChild(const ChildPlan& plan) {
    // Default handling for every signal: an ignored one (SIGPIPE, SIGXFSZ...) would survive the
    // exec. Then nothing blocked (the parent blocked everything around the fork).
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);  // refused for KILL, STOP and the C library's own
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The user's own soft limit of open files, not the one this process raised for itself.
    if (plan.setOpenFiles)
        ::setrlimit(RLIMIT_NOFILE, &plan.openFiles);
    int error = 0;
    if (plan.output >= 0) {
        const int input = plan.input >= 0 ? plan.input : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0 || ::dup2(plan.output, 1) < 0 || ::dup2(plan.output, 2) < 0 || ::dup2(input, 0) < 0)
            error = errno;
        // dup2 onto itself keeps the close-on-exec flag
        for (int fd = 0; fd <= 2; ++fd)
            ::fcntl(fd, F_SETFD, 0);
    }
    bool denied = false;
    for (size_t i = 0; error == 0 && i < plan.candidates->size(); ++i) {
        ::execve((*plan.candidates)[i], plan.argv, plan.envp);
        const int failed = errno;
        denied = denied || failed == EACCES;
        if (!TryNextCandidate(failed)) {
            error = failed;
            break;
        }
    }
    if (error == 0)
        error = denied ? EACCES : ENOENT;
    while (::write(plan.report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Starts the plan's program; 0 and the child's id, or the errno of the failure (the child, if
// any, has been reaped).
int ForkAndExec(ChildPlan plan, pid_t* child) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    // The report end must not be one of the descriptors the child sets up.
    if (report[1] <= 2) {
        const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        const int error = errno;
        ::close(report[1]);
        if (moved < 0) {
            ::close(report[0]);
            return error;
        }
        report[1] = moved;
    }
    plan.report = report[1];
    // No signal handler of this process may run in the child before its handlers are reset.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // The child shares this process's memory until its exec and this thread waits meanwhile: no
    // copy of this process's page tables, which costs tens of milliseconds for a large program and
    // holds its other threads' page faults meanwhile. The child only makes system calls (ExecChild).
    const pid_t pid = ::vfork();
    if (pid == 0)
        ExecChild(plan);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return forkError;
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error) && error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    *child = pid;
    return 0;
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
    const std::vector<std::string> candidates = ProgramCandidates(request.program, request.searchPath);
    std::vector<const char*> candidatePointers;
    for (const std::string& candidate : candidates)
        candidatePointers.push_back(candidate.c_str());

    ChildPlan plan;
    plan.candidates = &candidatePointers;
    plan.argv = argv.data();
    plan.envp = request.environment ? envp.data() : environ;
    plan.output = request.outputDescriptor;
    plan.input = request.inputDescriptor;
    // A program started here gets the user's own soft limit of open files back, never more than
    // the hard limit it inherits.
    rlimit openFiles{};
    if (const uint64_t soft = StartedProgramOpenFileLimit(); soft != 0 && ::getrlimit(RLIMIT_NOFILE, &openFiles) == 0) {
        const rlim_t wanted = soft == UINT64_MAX ? RLIM_INFINITY : static_cast<rlim_t>(soft);
        if (openFiles.rlim_max == RLIM_INFINITY || (wanted != RLIM_INFINITY && wanted <= openFiles.rlim_max)) {
            plan.openFiles = {wanted, openFiles.rlim_max};
            plan.setOpenFiles = wanted != openFiles.rlim_cur;
        }
    }

    pid_t pid = -1;
    const int error = ForkAndExec(plan, &pid);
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
    rusage usage{};
    pid_t result;
    do {
        result = ::wait4(m_Pid, &status, block ? 0 : WNOHANG, &usage);
    } while (result < 0 && errno == EINTR);
    if (result != m_Pid)
        return false;
    ProcessExit exit;
    const auto ms = [](const timeval& t) {
        return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_usec) / 1000;
    };
    exit.processorMs = ms(usage.ru_utime) + ms(usage.ru_stime);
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
