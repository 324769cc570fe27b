/*
 * Drives CTimerRoutine through Timer, GlobalTimer and OnIdle on a clock the tests move by hand.
 * The fake work object and the fake documents write to one journal, so a test can compare the
 * order of steps across both as a single list. Time passes only when something adds to `now`,
 * which lets the 150 ms guards be tested to the millisecond. Some tests call back into the routine
 * from inside a drain or a pipe poll, the way a modal loop would.
 */
#include "shell/timer_routine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "foundation/trace_log.h"
#include "shell_fakes.h"

namespace {

// The two results differ so that a test can tell which step Timer's answer came from: 42 is the
// pipe's after a full pass, 7 the cancel actions' when the guard ends the call early.
class RecordingWork : public ITimerRoutineWork {
public:
    explicit RecordingWork(std::vector<std::string>* journal) : m_Journal(journal) {}
    int RunCancelDialogActions() override {
        m_Journal->push_back("cancelActions");
        return 7;
    }
    void RunMainFrameStep(int) override { m_Journal->push_back("frame"); }
    int PollRequestPipe() override {
        m_Journal->push_back("pipe");
        return 42;
    }

private:
    std::vector<std::string>* m_Journal;
};

class TimerRoutineTest : public ::testing::Test {
protected:
    std::vector<std::string> journal;
    RecordingWork work{&journal};
    FakeDocumentList documents;
    uint64_t now = 1000;
    CTimerRoutine routine{work, documents, [this] { return now; }};
};

TEST_F(TimerRoutineTest, WithoutDocumentsAPassRefreshesTheFrameAndPollsThePipe) {
    EXPECT_EQ(routine.Timer(0), 42);
    EXPECT_EQ(journal, (std::vector<std::string>{"cancelActions", "frame", "pipe"}));
}

TEST_F(TimerRoutineTest, TwoPassesOverEveryDocumentOfEveryTemplate) {
    FakeShellDocument a("a", &journal), b("b", &journal), c("c", &journal);
    documents.m_Templates = {{&a, &b}, {&c}};
    routine.Timer(0);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"cancelActions", "frame", "a.drain(0)", "b.drain(0)", "c.drain(0)",
                                        "a.drain(287454020)", "b.drain(287454020)", "c.drain(287454020)", "pipe"}));
}

TEST_F(TimerRoutineTest, WithinThe150msGuardOnlyTheCancelActionsRun) {
    routine.Timer(0);
    journal.clear();
    now += 149;
    EXPECT_EQ(routine.Timer(0), 7);
    EXPECT_EQ(journal, (std::vector<std::string>{"cancelActions"}));
    journal.clear();
    // The held-back call did not restart the clock: 1150 is 150 ms after the full pass at 1000,
    // though only 1 ms after the call at 1149.
    now += 1;
    routine.Timer(0);
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(TimerRoutineTest, ANestedCallFromAModalLoopInsideAPassRunsTheCancelActionsAndThePipe) {
    FakeShellDocument a("a", &journal);
    documents.m_Templates = {{&a}};
    std::vector<std::string> nested;
    a.m_OnDrain = [&] {
        // The outer pass drains the document twice; only the first drain makes nested calls.
        if (!nested.empty())
            return;
        now += 1000;  // well past the guard: only the depth stops it
        const size_t before = journal.size();
        routine.GlobalTimer(11);
        routine.Timer(0);
        nested.assign(journal.begin() + static_cast<long>(before), journal.end());
    };
    routine.Timer(0);
    // The timer procedure and a direct call (the idle handler) both get the cancel-dialog
    // actions and the pipe; documents are not drained again.
    EXPECT_EQ(nested, (std::vector<std::string>{"cancelActions", "pipe", "cancelActions", "pipe"}));
}

// A box raised while a request is answered (the pipe's own dispatch) does not poll the pipe
// again from its modal loop.
TEST_F(TimerRoutineTest, AModalLoopInsideThePipesDispatchDoesNotPollItAgain) {
    struct NestingWork : ITimerRoutineWork {
        CTimerRoutine* routine = nullptr;
        uint64_t* now = nullptr;
        int polls = 0;
        int PollRequestPipe() override {
            // Only the first poll nests, so a routine that did poll again would show as a count of
            // 2 or more instead of recursing without end.
            if (++polls == 1) {
                *now += 1000;
                routine->OnIdle();
                routine->GlobalTimer(11);
            }
            return 0;
        }
    } nesting;
    CTimerRoutine outer(nesting, documents, [this] { return now; });
    nesting.routine = &outer;
    nesting.now = &now;
    outer.GlobalTimer(11);
    EXPECT_EQ(nesting.polls, 1);
}

// The pass's exception is swallowed, never silently: the trace names it.
TEST_F(TimerRoutineTest, AnExceptionEndsThePassAndTheNextPassRunsInFull) {
    FakeShellDocument a("a", &journal), b("b", &journal);
    documents.m_Templates = {{&a, &b}};
    bool fail = true;
    a.m_OnDrain = [&] {
        if (fail)
            throw std::runtime_error("drain failed");
    };
    ResetTraceStateForTesting();
    VEXA_debug_settracemode(1);
    const std::string traceFile = VEXA_debug_gettracefilename();
    EXPECT_EQ(routine.Timer(0), 0);
    VEXA_debug_settracemode(0);
    ResetTraceStateForTesting();
    std::ifstream in(traceFile);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("Exception caught in timer routine: drain failed"), std::string::npos) << trace;
    // The throw ends the pass at once: b is not drained, there is no second round and the pipe is
    // not polled.
    EXPECT_EQ(journal, (std::vector<std::string>{"cancelActions", "frame", "a.drain(0)"}));
    fail = false;
    journal.clear();
    now += 150;
    EXPECT_EQ(routine.Timer(0), 42);
    EXPECT_EQ(journal.back(), "pipe");
    // Cancel actions, frame, two rounds over a and b, pipe: 1 + 1 + 4 + 1 = 7.
    EXPECT_EQ(journal.size(), 7u);
}

TEST_F(TimerRoutineTest, GlobalTimerAndIdleEachKeepTheirOwn150msClock) {
    routine.GlobalTimer(11);
    EXPECT_EQ(journal.size(), 3u);
    journal.clear();
    now += 100;
    routine.GlobalTimer(11);  // its own guard: nothing at all
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(routine.OnIdle());
    // Idle's clock started at 0, so it ran; the routine's own guard kept it to step 1.
    EXPECT_EQ(journal, (std::vector<std::string>{"cancelActions"}));
    journal.clear();
    now += 100;
    EXPECT_FALSE(routine.OnIdle());  // 100 ms after the idle run
    EXPECT_TRUE(journal.empty());
    // 1251 is 151 ms after the idle run at 1100 and 251 ms after the full pass at 1000, so both
    // guards let it through.
    now += 51;
    EXPECT_TRUE(routine.OnIdle());
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(TimerRoutineTest, ADocumentClosedDuringADrainIsNotServedAgain) {
    FakeShellDocument a("a", &journal), b("b", &journal);
    documents.m_Templates = {{&a, &b}};
    // Replaces the list during a's first drain, before b's turn. The b object itself lives on, so
    // a routine still walking the old list would show up in the journal.
    a.m_OnDrain = [&] { documents.m_Templates = {{&a}}; };
    routine.Timer(0);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"cancelActions", "frame", "a.drain(0)", "a.drain(287454020)", "pipe"}));
}

}  // namespace
