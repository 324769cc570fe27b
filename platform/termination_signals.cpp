/*
 * Carries end signals from a signal handler to an ordinary thread through a pipe. The constructor
 * makes the pipe, starts the thread and installs the handlers last; the destructor puts the old
 * handlers back first and then stops the thread. The pipe's write end and the previous actions are
 * process-wide, so only one watcher may be at work at a time.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// The watcher's own word to its thread that it goes.
constexpr unsigned char kWatcherEnds = 0;

std::atomic<int> g_SignalWriteFd{-1};
struct sigaction g_Previous[3];

void OnEndSignal(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int fd = g_SignalWriteFd.load(std::memory_order_relaxed);
    const auto byte = static_cast<unsigned char>(signal);
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
        // A full pipe already holds a request to end.
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(Answer first, Answer again)
    : m_First(std::move(first)), m_Again(std::move(again)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_Read = UniqueFd(fds[0]);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // Set before the handlers go in, so the first signal already finds the pipe.
    g_SignalWriteFd.store(fds[1]);
    try {
        m_Thread = std::thread([this] { Watch(); });
    } catch (...) {
        g_SignalWriteFd.store(-1);
        ::close(fds[1]);
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kEndSignals[i], &action, &g_Previous[i]);
}

TerminationSignals::~TerminationSignals() {
    // No thread means the constructor gave up before installing handlers, so g_Previous holds
    // nothing to restore.
    if (!m_Thread.joinable())
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kEndSignals[i], &g_Previous[i], nullptr);
    const int fd = g_SignalWriteFd.exchange(-1);
    // No signal has the number 0, so this byte cannot be taken for one.
    const unsigned char byte = kWatcherEnds;
    if (::write(fd, &byte, 1) < 0) {
    }
    m_Thread.join();
    ::close(fd);
}

void TerminationSignals::Watch() {
    bool asked = false;
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(m_Read.Get(), &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == kWatcherEnds)
            return;
        try {
            (asked ? m_Again : m_First)(byte);
        } catch (...) {
            // The answer must not end this thread's process by an escaped exception.
        }
        asked = true;
    }
}

void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A blocked signal would stay pending after raise, and the process would leave through _exit
    // instead.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace platform
