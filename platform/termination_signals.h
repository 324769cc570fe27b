// The signals that ask the program to end (SIGTERM, SIGHUP, SIGINT). Their handler does nothing but
// write the signal's number to a pipe; a thread of the watcher's own reads it and calls the
// program's answer there, never in the handler: the first signal asks for an orderly end, any
// later one for an end at once.
#pragma once

#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace platform {

class TerminationSignals {
public:
    // Called on the watcher's thread with the signal's number.
    using Answer = std::function<void(int signal)>;

    TerminationSignals(Answer first, Answer again);
    // The handlers that were there before come back; the thread ends.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or the thread could not be made: the signals then end the program as
    // they would without the watcher.
    bool Ok() const { return m_Thread.joinable(); }

private:
    void Watch();

    Answer m_First;
    Answer m_Again;
    UniqueFd m_Read;
    std::thread m_Thread;
};

// Ends the process by `signal` with its default action, as it would have ended had nobody caught
// it (the parent's wait status names the signal); a signal whose default is not to end leaves
// exit status 128 + signal.
[[noreturn]] void EndBySignal(int signal);

}  // namespace platform
