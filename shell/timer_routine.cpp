/*
 * Timer does the pass: it drains deferred calls, steps the main frame, serves the documents twice
 * and polls the pipe. GlobalTimer and OnIdle are two entries to it, each with its own clock, while
 * the routine's clock and depth hold for both. Exceptions from the work are caught and reported
 * before the depth counters are lowered, so a failed pass does not block later ones.
 */
#include "shell/timer_routine.h"

#include <chrono>

#include "foundation/call_after.h"
#include "foundation/se_exception.h"

CTimerRoutine::CTimerRoutine(ITimerRoutineWork& work, IShellDocumentList& documents, Clock clock)
    : m_Work(work), m_Documents(documents), m_Clock(clock ? std::move(clock) : Clock(&SteadyMilliseconds)) {}

uint64_t CTimerRoutine::SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CTimerRoutine::GlobalTimer(unsigned timerId) {
    if (m_TimerProcDepth > 0) {
        // A modal loop opened inside a pass: other programs still get their answers.
        ServeRequestPipe();
        return;
    }
    const uint64_t now = m_Clock();
    if (now < m_TimerProcClock + kTimerRoutineGuardMs)
        return;
    m_TimerProcClock = now;
    ++m_TimerProcDepth;
    try {
        Timer(static_cast<int>(timerId));
    } catch (...) {
        ReportCaughtException("timer routine", std::current_exception());
    }
    --m_TimerProcDepth;
}

bool CTimerRoutine::OnIdle() {
    if (m_Clock() <= m_IdleClock + kTimerRoutineGuardMs)
        return false;
    try {
        Timer(0);
    } catch (...) {
        ReportCaughtException("idle routine", std::current_exception());
    }
    // Taken again after the pass, so that the wait counts from its end; after a pass of 400 ms the
    // next idle call could otherwise start another at once.
    m_IdleClock = m_Clock();
    return true;
}

namespace {

bool IsStillOpen(IShellDocumentList& list, const IShellDocument* document) {
    for (const auto& documents : list.GetDocumentsByTemplate())
        for (const IShellDocument* open : documents)
            if (open == document)
                return true;
    return false;
}

}  // namespace

void CTimerRoutine::ProcessDocuments(int argument) {
    // A view may close a document while it handles a hint: serve only documents still open.
    const auto templates = m_Documents.GetDocumentsByTemplate();
    bool first = true;
    for (const auto& documents : templates) {
        for (IShellDocument* document : documents) {
            // The list is a snapshot, so a pointer in it may be stale; it is compared with the
            // open ones and only then used. The first needs no look, as no document has been
            // served since the snapshot.
            if (first || IsStillOpen(m_Documents, document))
                document->ProcessQueued(argument);
            first = false;
        }
    }
}

int CTimerRoutine::ServeRequestPipe() {
    // Never nested: a box raised while a request is answered waits for the next pass.
    if (m_PipeDepth > 0)
        return 0;
    ++m_PipeDepth;
    int result = 0;
    try {
        result = m_Work.PollRequestPipe();
    } catch (...) {
        ReportCaughtException("request pipe", std::current_exception());
        result = 0;
    }
    --m_PipeDepth;
    return result;
}

int CTimerRoutine::Timer(int argument) {
    // Stands ahead of both guards, so a nested or early call still carries these actions out, and
    // their result is what such a call returns. An exception here passes to the caller.
    int result = m_Work.RunCancelDialogActions();
    if (m_RoutineDepth > 0) {
        // A modal loop inside a pass: the cancel-dialog actions and the request pipe only.
        ServeRequestPipe();
        return result;
    }
    const uint64_t now = m_Clock();
    // With a timer pass at 1000 and an idle call at 1100, 1100 < 1150 holds and the second returns
    // here.
    if (now < m_RoutineClock + kTimerRoutineGuardMs)
        return result;
    m_RoutineClock = now;
    ++m_RoutineDepth;
    try {
        DrainCallAfters();
        m_Work.RunMainFrameStep(argument);
        ProcessDocuments(0);
        ProcessDocuments(kSecondPassArgument);
        result = ServeRequestPipe();
    } catch (...) {
        ReportCaughtException("timer routine", std::current_exception());
        result = 0;
    }
    --m_RoutineDepth;
    return result;
}
