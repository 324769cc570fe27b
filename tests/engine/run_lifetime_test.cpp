// Lifetime of runs, plug-in instances and commands when plug-ins misbehave: a call that never
// returns, a forced end racing the run's own end, deletes and document closes while runs are
// active. Every wait here is on an event or a journal line; time limits only end a broken test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include "command_run_fixture.h"
#include "engine/plugin/protocol_library.h"
#include "foundation/se_exception.h"
#include "foundation/trace_log.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"

namespace {

using engine_test::CommandRunTest;
using engine_test::kLoop;
using engine_test::kRunTimeoutMs;
using engine_test::Pattern;
using engine_test::ReadAll;
using engine_test::WriteAll;

// The most a forced end may take: every stop of the run waits at most the close time-outs
// (the larger of the sides' and the controller's, at least one second), with room for a loaded
// machine. A hang for good never fits.
uint32_t ForcedEndLimitMs(const CProtocolHeaderNode& command) {
    uint32_t longest = 1000;
    for (int i = 0; i < kCloseTimeoutCount; ++i)
        longest = std::max(longest, command.GetCloseTimeout(i));
    return 4 * longest + 30000;
}

class RunLifetimeTest : public CommandRunTest {
protected:
    void StartSending(const std::string& name, size_t size) {
        WriteAll(nc_ + "/" + name, Pattern(size, 21));
        std::vector<std::string> files{nc_ + "/" + name};
        command_->SetInitialTransferFlags(kTransferSend);
        ASSERT_TRUE(Run().StartRunWithFiles(&files));
    }

    // Runs work on another thread with a limit: false when it did not end in time (the test then
    // lets every hung plug-in call go, so the work can end before the test does).
    bool EndsWithin(uint32_t limitMs, std::function<void()> work) {
        auto done = std::async(std::launch::async, std::move(work));
        if (done.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready)
            return true;
        Module(kLoop).ReleaseHung();
        done.wait();
        return false;
    }

    // The same for work that must run on this (the document's) thread: a watchdog lets the hung
    // calls go when the limit passes.
    bool EndsWithinHere(uint32_t limitMs, const std::function<void()>& work) {
        std::promise<void> finished;
        auto watchdog = std::async(std::launch::async, [&, done = finished.get_future()] {
            if (done.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready)
                return true;
            Module(kLoop).ReleaseHung();
            return false;
        });
        work();
        finished.set_value();
        return watchdog.get();
    }
};

// A send blocked for good inside the plug-in's write: the forced end abandons the thread; the
// chain can be destroyed and the protocols removed at once, but the instance is finalised only
// once the call comes back, and the call comes back to an instance that still exists.
TEST_F(RunLifetimeTest, AbandonedWriteKeepsItsInstanceUntilTheCallReturns) {
    AddProtocol(kLoop, Device("hang=write"));
    StartSending("A.NC", 20000);
    ASSERT_TRUE(WaitForJournal("Hang write"));
    command_->TerminateRun();
    EXPECT_GE(Run().m_AbandonedThreads.load(), 1u);
    EXPECT_FALSE(command_->IsRunning());
    EXPECT_TRUE(command_->RemoveAllProtocols());
    EXPECT_EQ(command_->GetChainCount(), 0u);
    EXPECT_TRUE(engine_test::LinesWith(TakeJournalPlain(), "loop Finalize").empty());

    Module(kLoop).ReleaseHung();
    // The returning call finalises the instance it kept; nothing of the command is touched.
    ASSERT_TRUE(WaitForJournal("Finalize"));
    EXPECT_EQ(mill_->GetRunningTaskCount(), 0);
}

// The library forgets its plug-ins while a chain is built: the chain's instances keep theirs.
TEST_F(RunLifetimeTest, LibraryClearedUnderABuiltChainKeepsThePluginLoaded) {
    AddProtocol(kLoop, Device());
    ASSERT_TRUE(command_->BuildProtocolChain());
    theProtocolLibrary.Clear();
    EXPECT_EQ(theProtocolLibrary.GetCount(), 0u);
    command_->DestroyProtocolChain();
    EXPECT_FALSE(engine_test::LinesWith(TakeJournalPlain(), "loop Finalize").empty());
}

// A plug-in that never returns from a write: cancel, delete its command, close the document.
// Each step ends within the close time-outs although the call is still inside the plug-in.
TEST_F(RunLifetimeTest, PluginThatNeverReturnsFromAWriteDoesNotHoldUpCancelDeleteOrClose) {
    AddProtocol(kLoop, Device("hang=write"));
    StartSending("N.NC", 20000);
    ASSERT_TRUE(WaitForJournal("Hang write"));
    command_->Cancel(nullptr);
    const uint32_t limit = ForcedEndLimitMs(*command_);
    EXPECT_TRUE(EndsWithin(limit, [&] { command_->TerminateRun(); }));
    EXPECT_EQ(Run().WaitForIdle(nullptr, 0), 0);
    EXPECT_EQ(Module(kLoop).HungCalls(), 1);

    // Deleting the command (on the document's thread: elsewhere a delete is only queued) and
    // closing the document never wait for it.
    EXPECT_TRUE(EndsWithinHere(limit, [&] { EXPECT_TRUE(DeleteNode(command_)); }));
    command_ = nullptr;
    EXPECT_FALSE(mill_->GetHeadPosition());
    EXPECT_TRUE(EndsWithin(limit, [&] { doc_.reset(); }));
    EXPECT_EQ(Module(kLoop).HungCalls(), 1);
    Module(kLoop).ReleaseHung();
    ASSERT_TRUE(WaitForJournal("Finalize"));
}

// The same with the program ending: exit is not held up by the call still inside the plug-in.
TEST_F(RunLifetimeTest, ProgramExitsWhileAPluginCallNeverReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AddProtocol(kLoop, Device("hang=write"));
            StartSending("X.NC", 20000);
            if (!WaitForJournal("Hang write"))
                std::_Exit(3);
            doc_.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A plug-in that writes to its error pipe and at once crashes the process, the run's reader taking
// none, some or all of the lines first: what it wrote is in the trace file, in order, before the
// fault's own line.
TEST_F(RunLifetimeTest, LinesAPluginWroteJustBeforeItCrashedAreInTheTraceFile) {
    // The death test's child runs this body again in a fixture of its own: it traces into the
    // parent's folder, handed down in the environment.
    const char* handed = std::getenv("VEXA_TEST_CRASH_TRACE_FOLDER");
    const std::string folder = handed != nullptr ? handed : temp_.Join("crash_state");
    test_support::ScopedEnv handDown("VEXA_TEST_CRASH_TRACE_FOLDER", folder);
    test_support::ScopedEnv stateHome("XDG_STATE_HOME", folder);
    ResetTraceStateForTesting();
    const std::string trace = VEXA_debug_gettracefilename();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VEXA_debug_settracemode(1);
            InstallSETranslator();
            AddProtocol(kLoop, Device("err_lines=6:write;abort=write"));
            StartSending("C.NC", 3000);
            Run().WaitForIdle(nullptr, kRunTimeoutMs);
            std::_Exit(3);  // the plug-in did not crash
        },
        ::testing::KilledBySignal(SIGABRT), "");
    ResetTraceStateForTesting();

    const std::string text = ReadAll(trace);
    size_t at = 0;
    // Each line as the run's reader logged it or, where the crash came first, as the fault report
    // read it from the pipe.
    for (int line = 1; line <= 6; ++line) {
        const std::string wanted = "error line " + std::to_string(line) + " of 6";
        at = std::min(text.find('"' + wanted + '"', at), text.find("Error pipe: " + wanted, at));
        ASSERT_NE(at, std::string::npos) << wanted << " in order in:\n" << text;
    }
    EXPECT_NE(text.find("Fatal signal SIGABRT", at), std::string::npos) << text;
}

// A controller abandoned inside a close that comes back later must not touch the command's next
// run: that run ends on its own with the whole file delivered.
TEST_F(RunLifetimeTest, AbandonedControllerLeavesTheNextRunAlone) {
    // Run A: a receive whose close never returns on its own.
    AddProtocol(kLoop, Device("hang=close"));
    command_->SetInitialTransferFlags(kTransferReceive);
    WriteAll(device_ + "/A.NC", Pattern(3000, 1));
    std::vector<std::string> names{"A.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&names));
    ASSERT_TRUE(WaitForJournal("Hang close"));
    command_->TerminateRun();
    EXPECT_GE(Run().m_AbandonedThreads.load(), 1u);

    // Run B on a new chain: held in its first data write until both calls are let go together.
    ASSERT_TRUE(command_->RemoveAllProtocols());
    AddProtocol(kLoop, Device("hang=write"));
    const std::string data = Pattern(60000, 2);
    WriteAll(nc_ + "/B.NC", data);
    std::vector<std::string> files{nc_ + "/B.NC"};
    command_->SetInitialTransferFlags(kTransferSend);
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(WaitForJournal("Hang write"));
    Module(kLoop).ReleaseHung();  // A's controller comes back from its close now

    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_EQ(ReadAll(device_ + "/B.NC"), data);
    EXPECT_TRUE(Logged("Completed sending 60000 bytes"));
    ExpectIdleAfterRun();
}

// A start on another thread while a forced end is held between clearing the run and stopping
// its controller: the start waits its turn, and the new run keeps its controller, its place in
// the machine's count and its busy state, then ends by itself with its file sent.
TEST_F(RunLifetimeTest, AStartDuringAForcedEndWaitsForItAndKeepsItsRun) {
    // The receive makes no data write: the write hang holds the send that follows.
    AddProtocol(kLoop, Device("hang=close;hang=write"));
    command_->SetInitialTransferFlags(kTransferReceive);
    WriteAll(device_ + "/A.NC", Pattern(3000, 1));
    std::vector<std::string> names{"A.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&names));
    ASSERT_TRUE(WaitForJournal("Hang close"));

    const std::string data = Pattern(20000, 2);
    WriteAll(nc_ + "/B.NC", data);
    std::vector<std::string> files{nc_ + "/B.NC"};
    command_->SetInitialTransferFlags(kTransferSend);
    std::atomic<bool> held{false};
    std::atomic<bool> startWaited{false};
    std::future<bool> started;
    using RacePoint = CCommandRun::RacePoint;
    Run().SetRacePointForTesting([&](RacePoint point) {
        if (point == RacePoint::StartWaitsForForcedEnd) {
            startWaited.store(true);
            return;
        }
        if (held.exchange(true))
            return;
        // The end stays here until the start waits for it, or has its run held in its first write.
        started = std::async(std::launch::async, [&] { return Run().StartRunWithFiles(&files); });
        test_support::PollUntil(
            [&] {
                return startWaited.load() || (started.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                                              WaitForJournal("Hang write", 0));
            },
            std::chrono::milliseconds(kRunTimeoutMs));
    });
    struct ClearRacePoint {
        CCommandRun& run;
        ~ClearRacePoint() { run.SetRacePointForTesting(nullptr); }
    } clearRacePoint{Run()};

    command_->TerminateRun();
    ASSERT_TRUE(held.load());
    ASSERT_TRUE(started.valid());
    ASSERT_TRUE(started.get());
    EXPECT_TRUE(startWaited.load());
    ASSERT_TRUE(WaitForJournal("Hang write"));
    EXPECT_TRUE(command_->IsRunning());
    EXPECT_EQ(mill_->GetRunningTaskCount(), 1);
    EXPECT_FALSE(command_->Activity().Pair(CommandActivityKind::Run).idle.IsSet());

    Module(kLoop).ReleaseHung();
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    const std::string sent = ReadAll(device_ + "/B.NC");
    EXPECT_EQ(sent.size(), data.size());
    EXPECT_TRUE(sent == data);
    EXPECT_TRUE(Logged("Completed sending 20000 bytes"));
    ExpectIdleAfterRun();
}

// A run whose controller ends at once (the chain does not open) leaves no in-progress bit
// behind: the next start is taken at once, without waiting for the machine's poll.
TEST_F(RunLifetimeTest, ARunEndedAtOnceLeavesTheCommandStartable) {
    AddProtocol(kLoop, Device("fail=open:5"));
    WriteAll(nc_ + "/C.NC", Pattern(100, 4));
    std::vector<std::string> files{nc_ + "/C.NC"};
    command_->SetInitialTransferFlags(kTransferSend);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Run().StartRunWithFiles(&files));
        ASSERT_EQ(command_->Activity().WaitUntilIdle(CommandActivityKind::Run, kRunTimeoutMs), 0u);
        ExpectIdleAfterRun();
    }
}

// Settings applied on one thread while runs start and work on another: a start copies the
// settings in one step with its in-progress test, and it and its run read only that copy
// (ThreadSanitizer runs this one).
TEST_F(RunLifetimeTest, SettingsEditsOnOneThreadWhileRunsStartOnAnother) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/S.NC", Pattern(500, 6));
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (unsigned edit = 0; !done.load(); ++edit) {
            CommandSettings settings = command_->GetSettings();
            settings.BackupExtension = edit % 2 == 0 ? "bak" : "old";
            command_->ApplySettings(settings);
            MachineSettings machine = mill_->GetSettings();
            machine.ErrLogFile = edit % 2 == 0 ? "" : temp_.Join("mill.log");
            mill_->ApplySettings(machine);
        }
    });
    int started = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> files{nc_ + "/S.NC"};
        if (Run().StartRunWithFiles(&files)) {
            ++started;
            ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
        }
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(started, 20);
    ExpectIdleAfterRun();
}

// A user cancel is a cooperative stop: the read side still says goodbye to the protocol
// (READFILEDONE for the open file, READDONE) and logs its end, every time.
TEST_F(RunLifetimeTest, CancelledReceiveRunsItsClosingSequence) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        command_->DestroyProtocolChain();
        ASSERT_TRUE(command_->RemoveAllProtocols());
        AddProtocol(kLoop, Device("delay_ms=20000"));
        command_->SetInitialTransferFlags(kTransferReceive);
        WriteAll(device_ + "/R.NC", Pattern(20000, 3));
        std::vector<std::string> names{"R.NC"};
        TakeJournal();
        ASSERT_TRUE(Run().StartRunWithFiles(&names));
        ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::ReadSide, kRunTimeoutMs), 0u);
        ASSERT_TRUE(WaitForJournal("Read 201"));  // the read start answered; the side now waits in the plug-in
        EXPECT_TRUE(command_->Cancel(nullptr));
        ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
        EXPECT_EQ(Run().m_AbandonedThreads.load(), 0u);
        EXPECT_FALSE(engine_test::LinesWith(TakeJournalPlain(), "loop Read 204").empty());  // READDONE
        EXPECT_TRUE(Logged("Read thread has completed"));
    }
}

// A run ended before its controller marks it active (here: it still waits for an earlier run)
// gives its place in the machine's running-task count back.
TEST_F(RunLifetimeTest, RunEndedBeforeItsControllerStartsGivesBackTheTaskCount) {
    AddProtocol(kLoop, Device());
    const ActivityPair& run = command_->Activity().Pair(CommandActivityKind::Run);
    run.Set(true);  // an earlier run of the command still counts as active
    StartSending("E.NC", 10);
    EXPECT_EQ(mill_->GetRunningTaskCount(), 1);
    ASSERT_TRUE(WaitForLog("Protocol waiting previous run to finish..."));
    command_->TerminateRun();
    EXPECT_EQ(mill_->GetRunningTaskCount(), 0);
    EXPECT_FALSE(command_->IsRunning());
    EXPECT_TRUE(run.idle.IsSet());
}

// Two forced ends of one run at once, while the controller ends the run itself: the stops
// share the run's thread handles safely (ThreadSanitizer runs this one repeatedly).
TEST_F(RunLifetimeTest, ForcedEndsRacingTheControllersOwnEnd) {
    AddProtocol(kLoop, Device("delay_ms=3000;ignore_cancel=1"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        StartSending("F.NC", 5000);
        ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::SendSide, kRunTimeoutMs), 0u);
        std::thread other([this] { command_->TerminateRun(); });
        command_->TerminateRun();
        other.join();
        EXPECT_FALSE(command_->IsRunning());
        EXPECT_EQ(mill_->GetRunningTaskCount(), 0);
    }
}

// Settings are applied in one step that refuses while the command runs; the run works with the
// copy it took at its start.
TEST_F(RunLifetimeTest, SettingsApplyRefusedWhileRunningAndTheRunKeepsItsCopy) {
    AddProtocol(kLoop, Device("hang=write"));
    StartSending("S.NC", 5000);
    ASSERT_TRUE(WaitForJournal("Hang write"));
    CommandSettings edited = command_->GetSettings();
    const std::string before = edited.StartupDirectory;
    edited.StartupDirectory = temp_.Join("elsewhere");
    EXPECT_FALSE(command_->ApplySettings(edited));
    EXPECT_EQ(command_->StartupDirectory, before);
    MachineSettings machine = mill_->GetSettings();
    machine.Delay = 5;
    EXPECT_FALSE(mill_->ApplySettings(machine));
    EXPECT_EQ(Run().RunSettings().stored.StartupDirectory, before);

    Module(kLoop).ReleaseHung();
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_EQ(ReadAll(device_ + "/S.NC"), ReadAll(nc_ + "/S.NC"));
    EXPECT_TRUE(command_->ApplySettings(edited));
    EXPECT_EQ(command_->StartupDirectory, edited.StartupDirectory);
    EXPECT_TRUE(mill_->ApplySettings(machine));
    EXPECT_EQ(mill_->Delay, 5u);
}

}  // namespace
