// The plug-in contract under cancel: after ProtocolClose no ProtocolRead or ProtocolWrite reaches
// the instance until it is opened again, Close comes once both sides are done, and an instance is
// never used by two runs at once. The test plug-in journals "Violation: ..." for every breach;
// runs are cancelled at each point of their life, both ways, by each kind of cancel, and at
// random calls. Every wait is on an event or a journal line.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cancelling_window.h"
#include "celltree/cancel_dialog.h"
#include "command_run_fixture.h"
#include "engine/engine_services.h"
#include "support/poll_until.h"

namespace {

using engine_test::CommandRunTest;
using engine_test::kLoop;
using engine_test::kRunTimeoutMs;
using engine_test::Pattern;
using engine_test::ReadAll;
using engine_test::WriteAll;

enum class Direction { Send, Receive };
// The ways a run is stopped: the user's cancel of the command, a request that goes first (the
// machine's restart of a busy command), the document's Cancel All, and the forced end that the
// document's close and the program's exit make.
enum class CancelKind { User, PreEmption, CancelAll, ForcedEnd };
// Where the run is when the cancel comes.
enum class CancelPoint { InTheDelayBeforeTheOpen, InTheOpen, InTheTransfer };

const char* Name(Direction direction) { return direction == Direction::Send ? "send" : "receive"; }
const char* Name(CancelKind kind) {
    switch (kind) {
    case CancelKind::User: return "user cancel";
    case CancelKind::PreEmption: return "pre-emption";
    case CancelKind::CancelAll: return "Cancel All";
    case CancelKind::ForcedEnd: return "forced end";
    }
    return "";
}
const char* Name(CancelPoint point) {
    switch (point) {
    case CancelPoint::InTheDelayBeforeTheOpen: return "in the delay before the open";
    case CancelPoint::InTheOpen: return "in the open";
    case CancelPoint::InTheTransfer: return "in the transfer";
    }
    return "";
}

class RunLifetimeCancelTest : public CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        WriteAll(nc_ + "/S.NC", Pattern(30000, 7));
        WriteAll(device_ + "/R.NC", Pattern(30000, 8));
    }

    // A fresh chain with the device settings and more.
    void UseProtocol(const std::string& more) {
        ASSERT_TRUE(command_->RemoveAllProtocols());
        AddProtocol(kLoop, Device(more));
    }

    bool Start(Direction direction) {
        if (direction == Direction::Send) {
            command_->SetInitialTransferFlags(kTransferSend);
            std::vector<std::string> files{nc_ + "/S.NC"};
            return Run().StartRunWithFiles(&files);
        }
        command_->SetInitialTransferFlags(kTransferReceive);
        std::vector<std::string> names{"R.NC"};
        return Run().StartRunWithFiles(&names);
    }

    void CancelBy(CancelKind kind) {
        switch (kind) {
        case CancelKind::User: {
            platform::Event asked(platform::EventReset::Manual, false);
            command_->Cancel(&asked);
            break;
        }
        case CancelKind::PreEmption: Run().CancelRun(false); break;
        case CancelKind::CancelAll:
            doc_->CancelAll();
            EXPECT_TRUE(doc_->WaitForTaskThreads(kRunTimeoutMs));
            break;
        case CancelKind::ForcedEnd: command_->TerminateRun(); break;
        }
    }

    // The lines of the whole test's journal so far.
    size_t JournalLinesSoFar() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }

    // Waits until a journal line from the line `from` on holds text (a limit only for a broken test).
    bool WaitForJournalSince(size_t from, const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        return journalChanged_.wait_for(lock, std::chrono::milliseconds(kRunTimeoutMs), [&] {
            return std::any_of(seen_.begin() + static_cast<std::ptrdiff_t>(std::min(from, seen_.size())), seen_.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        });
    }

    // The breaches of the calling order the plug-in saw since the journal line `from`, each with
    // the call before it.
    std::vector<std::string> Violations(size_t from = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (size_t i = from; i < seen_.size(); ++i)
            if (seen_[i].find("Violation") != std::string::npos)
                found.push_back(seen_[i] + (i > 0 ? " (after: " + seen_[i - 1] + ")" : ""));
        return found;
    }

    void ExpectIdleAndNoViolation(size_t from) {
        ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
        // The sides' calls have all returned: the plug-in has seen everything it will see.
        ASSERT_TRUE(test_support::PollUntil([] { return CProtocolInstance::CallsInFlightInProcess() == 0; },
                                            std::chrono::milliseconds(kRunTimeoutMs)));
        EXPECT_EQ(Violations(from), std::vector<std::string>{});
        EXPECT_EQ(Run().m_AbandonedThreads.load(), 0u);
        ExpectIdleAfterRun();
    }

    ScopedEngineServices engine_;
    engine_test::CancellingWindow window_;
    ScopedCancelDialogWindow windowScope_{window_};
};

// Each point of a run's life, both ways, each kind of cancel: the plug-in sees no read or write
// after its close, and no close or open beside a read or write.
TEST_F(RunLifetimeCancelTest, NoReadOrWriteAfterCloseAtEveryCancelPoint) {
    const CancelPoint points[] = {CancelPoint::InTheDelayBeforeTheOpen, CancelPoint::InTheOpen,
                                  CancelPoint::InTheTransfer};
    for (CancelPoint point : points) {
        for (Direction direction : {Direction::Send, Direction::Receive}) {
            for (CancelKind kind :
                 {CancelKind::User, CancelKind::PreEmption, CancelKind::CancelAll, CancelKind::ForcedEnd}) {
                SCOPED_TRACE(std::string(Name(direction)) + ", " + Name(kind) + " " + Name(point));
                const size_t mark = JournalLinesSoFar();
                mill_->Delay = point == CancelPoint::InTheDelayBeforeTheOpen ? 60000 : 0;
                UseProtocol(point == CancelPoint::InTheOpen ? "open_ms=60000" : "delay_ms=60000");
                ASSERT_TRUE(Start(direction));
                switch (point) {
                case CancelPoint::InTheDelayBeforeTheOpen:
                    ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::Run, kRunTimeoutMs), 0u);
                    break;
                case CancelPoint::InTheOpen: ASSERT_TRUE(WaitForJournalSince(mark, " Open")); break;
                case CancelPoint::InTheTransfer: ASSERT_TRUE(WaitForJournalSince(mark, "Slow step begins")); break;
                }
                CancelBy(kind);
                ExpectIdleAndNoViolation(mark);
                if (point == CancelPoint::InTheDelayBeforeTheOpen) {
                    EXPECT_TRUE(WaitForLog("The protocol was cancelled before opening"));
                }
                TakeJournal();
                mill_->Delay = 0;
            }
        }
    }
}

// A hundred cancels at random calls of the plug-in, both ways, of every kind; after each, the
// next run of the same instance delivers its file whole.
TEST_F(RunLifetimeCancelTest, AHundredCancelsAtRandomCallsBothWays) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Slow enough that a cancel lands in the middle of a file, quick enough to end on its own.
    UseProtocol("delay_ms=5;open_ms=5");
    const CancelKind kinds[] = {CancelKind::User, CancelKind::PreEmption, CancelKind::CancelAll, CancelKind::ForcedEnd};
    for (int round = 0; round < 100; ++round) {
        const Direction direction = round % 2 == 0 ? Direction::Send : Direction::Receive;
        const CancelKind kind = kinds[(round / 2) % 4];
        const size_t after = std::uniform_int_distribution<size_t>(0, 40)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + Name(direction) + ", " + Name(kind) + " after " +
                     std::to_string(after) + " calls");
        const size_t mark = JournalLinesSoFar();
        ASSERT_TRUE(Start(direction));
        // The cancel comes after that many journal lines, or once the run has ended by itself.
        ASSERT_TRUE(
            test_support::PollUntil([&] { return JournalLinesSoFar() >= mark + after || !command_->IsRunning(); },
                                    std::chrono::milliseconds(kRunTimeoutMs)));
        CancelBy(kind);
        ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
        ASSERT_TRUE(test_support::PollUntil([] { return CProtocolInstance::CallsInFlightInProcess() == 0; },
                                            std::chrono::milliseconds(kRunTimeoutMs)));
        ASSERT_EQ(Violations(mark), std::vector<std::string>{});
    }
    // The instance still works: a whole send after all that.
    WriteAll(nc_ + "/W.NC", Pattern(7000, 9));
    command_->SetInitialTransferFlags(kTransferSend);
    ASSERT_TRUE(RunToEnd({nc_ + "/W.NC"}));
    EXPECT_EQ(ReadAll(device_ + "/W.NC"), ReadAll(nc_ + "/W.NC"));
    EXPECT_EQ(Violations(), std::vector<std::string>{});
    EXPECT_EQ(Run().m_AbandonedThreads.load(), 0u);
}

// A write stuck in the plug-in, deaf to the cancel, is given up after the close time-out and named
// with its file. The stuck instance is left to its call: the next run makes a fresh instance and
// sends its file at once; the stuck one is closed and finalised once its call returns, and the
// plug-in never sees two runs in one instance.
TEST_F(RunLifetimeCancelTest, AGivenUpWriteIsLeftToReturnAndTheNextRunUsesAFreshInstance) {
    UseProtocol("hang=write;hang_once=1");
    Run().SetLongCallSecondsForTesting(0);
    ASSERT_TRUE(Start(Direction::Send));
    ASSERT_TRUE(WaitForJournal("Hang write"));
    // Named in the log before any cancel.
    ASSERT_TRUE(WaitForLog("A protocol call with the file " + nc_ + "/S.NC has not returned for "))
        << testing::PrintToString(LogLines());
    command_->Cancel(nullptr);
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_GE(Run().m_AbandonedThreads.load(), 1u);
    EXPECT_TRUE(Logged("A protocol call did not return and was given up; the file " + nc_ + "/S.NC was not sent"))
        << testing::PrintToString(LogLines());
    EXPECT_FALSE(Logged("The protocol chain has been closed")) << "its close waits for the call";

    WriteAll(nc_ + "/N.NC", Pattern(9000, 4));
    std::vector<std::string> files{nc_ + "/N.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0) << testing::PrintToString(LogLines());
    EXPECT_EQ(ReadAll(device_ + "/N.NC"), ReadAll(nc_ + "/N.NC"));
    EXPECT_TRUE(Logged("A protocol call of an earlier run with the file " + nc_ + "/S.NC has not returned for "))
        << testing::PrintToString(LogLines());
    EXPECT_TRUE(Logged("it is left to return, and this run uses a fresh instance of the protocol"));
    EXPECT_EQ(CProtocolInstance::CallsInFlightInProcess(), 1) << "the stuck call is still inside the plug-in";

    Module(kLoop).ReleaseHung();
    ASSERT_TRUE(test_support::PollUntil([] { return CProtocolInstance::CallsInFlightInProcess() == 0; },
                                        std::chrono::milliseconds(kRunTimeoutMs)));
    EXPECT_EQ(Violations(), std::vector<std::string>{});
    // The stuck instance, once its call returned: its finalize (instead of the close), never an open.
    const std::vector<std::string> journal = TakeJournal();
    const auto hung = std::find_if(journal.begin(), journal.end(), [](const std::string& line) {
        return line.find(" Hang write") != std::string::npos;
    });
    ASSERT_NE(hung, journal.end());
    const std::string stuck = hung->substr(0, hung->find(' '));
    std::vector<std::string> after;
    for (auto it = hung + 1; it != journal.end(); ++it)
        if (it->compare(0, stuck.size() + 1, stuck + " ") == 0)
            after.push_back(it->substr(stuck.size() + 1));
    ASSERT_FALSE(after.empty()) << testing::PrintToString(journal);
    EXPECT_EQ(after.back(), "Finalize") << testing::PrintToString(after);
    EXPECT_EQ(std::find(after.begin(), after.end(), "Open"), after.end()) << "never opened again";
}

// A call given up inside a chain of several protocols keeps the chain: the next run waits for it,
// naming the stuck file and its own, and the call, once back, answers with its own run's settings.
TEST_F(RunLifetimeCancelTest, AGivenUpCallStillAnswersWithItsOwnRunsSettingsAfterTheNextRunStarts) {
    // A chain of two protocols: it is kept whole, and the next run waits for the call.
    ASSERT_TRUE(command_->RemoveAllProtocols());
    AddProtocol(kFirst, Device("hang=write;hang_cb=1;pass=0"));
    AddProtocol(kLast);
    const std::string own = command_->StartupDirectory;
    ASSERT_TRUE(Start(Direction::Send));
    ASSERT_TRUE(WaitForJournal("Hang write"));
    command_->Cancel(nullptr);
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    ASSERT_GE(Run().m_AbandonedThreads.load(), 1u);

    // The next run starts with another startup folder while the given-up call is still inside.
    CommandSettings edited = command_->GetSettings();
    edited.StartupDirectory = temp_.Join("next");
    ASSERT_TRUE(command_->ApplySettings(edited));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/W.NC", Pattern(100, 3));
    std::vector<std::string> files{nc_ + "/W.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_EQ(Run().RunSettings().stored.StartupDirectory, edited.StartupDirectory);
    // The wait names the stuck call's file, how long it has been inside, why, and the file that waits.
    ASSERT_TRUE(
        WaitForLog("Protocol waiting for a call of an earlier run to return... A protocol call of an "
                   "earlier run with the file " +
                   nc_ + "/S.NC has not returned for "))
        << testing::PrintToString(LogLines());
    EXPECT_TRUE(WaitForLog("A chain of several protocols is not replaced while a call may be inside any of them"))
        << testing::PrintToString(LogLines());
    EXPECT_TRUE(WaitForLog("The file " + nc_ + "/W.NC waits for that call")) << testing::PrintToString(LogLines());

    Module(kFirst).ReleaseHung();
    ASSERT_TRUE(WaitForJournal("Callback command"));
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    const std::vector<std::string> journal = TakeJournalPlain();
    const auto asked = std::find_if(journal.begin(), journal.end(), [](const std::string& line) {
        return line.find("Callback command") != std::string::npos;
    });
    ASSERT_NE(asked, journal.end());
    EXPECT_NE(asked->find("\"" + own + "\""), std::string::npos) << *asked;
}

}  // namespace
