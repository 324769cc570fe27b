#pragma once
// The application timer routine: one routine on the user-interface thread empties every queue
// that worker threads fill (cancel-dialog actions, document hints) into the windows, refreshes
// the status bar and serves the request pipe. The 200 ms timer and the idle handler both start
// it; each source and the routine itself run at most once per 150 ms and never nested, so a
// modal loop opened during a pass serves only the cancel-dialog actions and the request pipe
// (a message box must not leave every client of the pipe without an answer).

#include <cstdint>
#include <functional>

#include "shell/shell_document.h"

// The work of one pass, supplied by the window layer (tests fake it).
class ITimerRoutineWork {
public:
    virtual ~ITimerRoutineWork() = default;
    // Carries out the queued cancel-dialog actions; runs on every call.
    virtual int RunCancelDialogActions() { return 0; }
    // The main frame's periodic step (status bar refresh).
    virtual void RunMainFrameStep(int /*argument*/) {}
    // Serves the request pipe once.
    virtual int PollRequestPipe() { return 0; }
};

inline constexpr uint64_t kTimerRoutineGuardMs = 150;
inline constexpr unsigned kGlobalTimerMs = 200;
inline constexpr int kSecondPassArgument = 0x11223344;

class CTimerRoutine {
public:
    using Clock = std::function<uint64_t()>;  // milliseconds, monotonic

    CTimerRoutine(ITimerRoutineWork& work, IShellDocumentList& documents, Clock clock);

    // The global timer's procedure.
    void GlobalTimer(unsigned timerId);
    // The idle handler's share; true when it started the routine.
    bool OnIdle();
    // The routine itself (see the file comment).
    int Timer(int argument);

    // Milliseconds since an arbitrary start (steady clock).
    static uint64_t SteadyMilliseconds();

private:
    void ProcessDocuments(int argument);
    // Polls the request pipe unless a poll is already under way (a modal loop inside it).
    int ServeRequestPipe();

    ITimerRoutineWork& m_Work;
    IShellDocumentList& m_Documents;
    Clock m_Clock;
    uint64_t m_TimerProcClock = 0;
    int m_TimerProcDepth = 0;
    uint64_t m_IdleClock = 0;
    uint64_t m_RoutineClock = 0;
    int m_RoutineDepth = 0;
    int m_PipeDepth = 0;
};
