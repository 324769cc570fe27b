// The machine's queue with real commands and the test plug-ins: a file from the request pipe,
// a command program from the machine, a message-triggered run, and bridges. The test thread plays
// the user-interface thread: it drains the document's hints and the timer's actions.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <thread>

#include "celltree/file_dialog.h"
#include "celltree/node_menu_ids.h"
#include "command_run_fixture.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_bridge.h"
#include "foundation/call_after.h"
#include "shell/xml_reply_writer.h"
#include "support/poll_until.h"

using namespace engine_test;

namespace {

class MachineQueueRunTest : public CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        engine_.emplace();
        mill_->passThrough = true;
    }
    void TearDown() override {
        engine_.reset();
        CommandRunTest::TearDown();
    }

    // A second command of the mill with one loopback protocol.
    CProtocolHeaderNode* AddCommand(const std::string& name, uint32_t transferFlags, const std::string& settings) {
        auto command = std::make_unique<CProtocolHeaderNode>();
        CProtocolHeaderNode* raw = command.get();
        command->SetName(name);
        command->SetInitialTransferFlags(transferFlags);
        command->StartupDirectory = nc_;
        command->AddTail(MakeProtocolNode(kLoop, settings));
        mill_->AddTail(std::move(command));
        doc_->AttachNodes(raw);
        return raw;
    }

    // Runs the user-interface thread's part until done() holds (bounded).
    bool Pump(const std::function<bool()>& done) {
        return test_support::PollUntil(
            [&] {
                doc_->ProcessQueuedHints();
                DrainCallAfters();
                return done();
            },
            std::chrono::milliseconds(kRunTimeoutMs));
    }

    bool Idle(CProtocolHeaderNode* command) { return command->m_Run->WaitForIdle(nullptr, 0) == 0; }

    void StopEverything() {
        mill_->ClearCommandQueue();
        NodePosition pos = mill_->GetHeadPosition();
        while (pos) {
            auto* command = dynamic_cast<CProtocolHeaderNode*>(mill_->GetNext(pos));
            if (command == nullptr)
                continue;
            command->Cancel(nullptr);
            EXPECT_EQ(command->WaitForIdle(nullptr, kRunTimeoutMs), 0) << command->GetName();
        }
    }

    std::optional<ScopedEngineServices> engine_;
};

}  // namespace

// addFileByName: the request goes to the front of the queue, the dispatcher takes it at the
// next hint, the command searches the name in its folder and sends it.
TEST_F(MachineQueueRunTest, FileFromTheRequestPipeIsSent) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(3000, 7);
    WriteAll(nc_ + "/P1.NC", data);

    pugi::xml_document xml;
    {
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", "Send", "P1.NC", writer);
    }
    ASSERT_EQ(mill_->GetQueuedCommandCount(), 1u);
    ASSERT_TRUE(Pump([&] {
        return mill_->GetQueuedCommandCount() == 0 && Idle(command_) && std::filesystem::exists(device_ + "/P1.NC");
    }));
    EXPECT_EQ(ReadAll(device_ + "/P1.NC"), data);
    EXPECT_TRUE(Logged("Multi-Search of \"P1.NC\" started in \"" + nc_ + "\""));
    ExpectIdleAfterRun();

    // A name from outside that leaves the command's folder is refused and nothing runs.
    {
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", "Send", "../P1.NC", writer);
    }
    ASSERT_TRUE(Pump([&] { return mill_->GetQueuedCommandCount() == 0; }));
    EXPECT_TRUE(Logged("ERROR: File name ../P1.NC refused"));
    EXPECT_EQ(command_->m_TransferFlags.load() & kTransferExternal, 0u) << "the refused request's flag is gone";
    ExpectIdleAfterRun();
}

namespace {
// Counts the file dialogs a run opens; each answers Cancel.
class CountingDialogFactory : public IFileDialogFactory {
public:
    std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions&) override {
        ++opened;
        return nullptr;
    }
    std::atomic<int> opened{0};
};
}  // namespace

// A file from the request pipe pre-empts a slow send, of another command or of the sending
// command itself: the send's file ends cancelled (WRITEFILECANCEL, a cancelled log line), and
// the requeued send starts that file again once the request is done, says so, and asks nobody
// for files.
struct PreemptionCase {
    const char* name;
    bool sameCommand;
};
void PrintTo(const PreemptionCase& c, std::ostream* os) { *os << c.name; }

class QueuedFilePreemptionTest : public MachineQueueRunTest, public ::testing::WithParamInterface<PreemptionCase> {};

TEST_P(QueuedFilePreemptionTest, AQueuedFilePreemptsASendThatThenResumesItsFile) {
    CountingDialogFactory dialogs;
    ScopedFileDialogFactory scope(dialogs);
    // Only LONG.NC's blocks are slow: the pre-emption finds it under way, the queued file goes
    // out at once, and LONG.NC starts again after it.
    AddProtocol(kLoop, Device("delay_ms=20000;delay_file=LONG"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/LONG.NC", Pattern(40000, 5));
    CProtocolHeaderNode* quick = GetParam().sameCommand ? command_ : AddCommand("Quick", kTransferSend, Device());
    WriteAll(nc_ + "/P1.NC", Pattern(3000, 7));

    std::vector<std::string> files{nc_ + "/LONG.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(WaitForJournal("Write 301 "));
    std::vector<std::string> journal = TakeJournalPlain();
    pugi::xml_document xml;
    {
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", quick->GetName(), "P1.NC", writer);
    }
    auto collect = [&] {
        for (std::string& line : TakeJournalPlain())
            journal.push_back(std::move(line));
    };
    // The queued file goes out whole first.
    ASSERT_TRUE(Pump([&] {
        collect();
        return ReadAll(device_ + "/P1.NC") == Pattern(3000, 7);
    }));
    // The requeued send is back in its file (file starts: LONG, P1, LONG again).
    ASSERT_TRUE(Pump([&] {
        collect();
        return command_->IsRunning() && LinesWith(journal, "Write 301 ").size() >= 3 &&
               Run().GetTransferName().find("LONG.NC") != std::string::npos;
    }));
    EXPECT_EQ(LinesWith(journal, "Write 309 ").size(), 1u);
    EXPECT_TRUE(Logged("Cancelled after sending"));
    EXPECT_TRUE(Logged("Resuming " + nc_ + "/LONG.NC: it was stopped for a request that went first"));
    EXPECT_FALSE(Logged("Completed sending 40000"));
    EXPECT_EQ(dialogs.opened.load(), 0);
    StopEverything();
}

INSTANTIATE_TEST_SUITE_P(Commands, QueuedFilePreemptionTest,
                         ::testing::Values(PreemptionCase{"AnotherCommand", false},
                                           PreemptionCase{"TheSameCommand", true}),
                         [](const ::testing::TestParamInfo<PreemptionCase>& info) { return info.param.name; });

// Two requests for one command, the second while the first run is under way: before its chain
// opened (the machine's delay holds it) or in the middle of its file. The first run is stopped
// for the second; once that is done the first request's file is taken up again, in either
// direction, and nothing is lost without a word. (A send cut short after the open is the case of
// QueuedFilePreemptionTest.)
struct SecondRequestCase {
    const char* name;
    uint32_t direction;
    bool afterOpen;
};
void PrintTo(const SecondRequestCase& c, std::ostream* os) { *os << c.name; }

class SecondRequestTest : public MachineQueueRunTest, public ::testing::WithParamInterface<SecondRequestCase> {
protected:
    void Request(const std::string& name) {
        pugi::xml_document xml;
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", command_->GetName(), name, writer);
    }
};

TEST_P(SecondRequestTest, TheFirstRequestsFileIsTakenUpAgain) {
    CountingDialogFactory dialogs;
    ScopedFileDialogFactory scope(dialogs);
    const bool receive = GetParam().direction == kTransferReceive;
    const std::string from = receive ? device_ : nc_;
    const std::string to = receive ? nc_ : device_;
    const std::string firstData = Pattern(40000, 5);
    const std::string secondData = Pattern(3000, 7);
    WriteAll(from + "/O1001.NC", firstData);
    WriteAll(from + "/O1000.NC", secondData);
    // Before the open the machine's delay holds the run (the stop ends the wait); after it the
    // first file's data come slowly (the cancel ends the wait).
    AddProtocol(kLoop, Device(GetParam().afterOpen ? "delay_ms=20000;delay_file=O1001" : ""));
    command_->SetInitialTransferFlags(GetParam().direction);
    mill_->Delay = GetParam().afterOpen ? 0 : 600000;

    Request("O1001.NC");
    std::vector<std::string> journal;
    auto collect = [&] {
        for (std::string& line : TakeJournalPlain())
            journal.push_back(std::move(line));
    };
    ASSERT_TRUE(Pump([&] {
        collect();
        return command_->IsRunning() && (!GetParam().afterOpen || !LinesWith(journal, "Slow step begins").empty());
    }));
    EXPECT_EQ(LinesWith(journal, "loop Open").size(), GetParam().afterOpen ? 1u : 0u);
    mill_->Delay = 0;  // the runs that follow start at once
    Request("O1000.NC");

    ASSERT_TRUE(Pump([&] {
        collect();
        return ReadAll(to + "/O1000.NC") == secondData;
    })) << testing::PrintToString(LogLines())
        << testing::PrintToString(journal);
    const std::string resumed = receive ? "Resuming O1001.NC" : "Resuming " + nc_ + "/O1001.NC";
    if (GetParam().afterOpen) {
        // The requeued run is back in the first file (it is slow again: the test ends there).
        const std::string fileStart = receive ? "Read 201 " : "Write 301 ";
        ASSERT_TRUE(Pump([&] {
            collect();
            return command_->IsRunning() && LinesWith(journal, fileStart).size() >= 3 && Logged(resumed);
        }));
        StopEverything();
    } else {
        ASSERT_TRUE(Pump([&] {
            return ReadAll(to + "/O1001.NC") == firstData && mill_->GetQueuedCommandCount() == 0 && Idle(command_);
        }));
        EXPECT_TRUE(Logged("The protocol was cancelled before opening"));
        EXPECT_TRUE(Logged(resumed));
    }
    EXPECT_FALSE(Logged("was not sent")) << testing::PrintToString(LogLines());
    EXPECT_FALSE(Logged("was not received"));
    EXPECT_EQ(dialogs.opened.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, SecondRequestTest,
                         ::testing::Values(SecondRequestCase{"SendBeforeTheOpen", kTransferSend, false},
                                           SecondRequestCase{"ReceiveBeforeTheOpen", kTransferReceive, false},
                                           SecondRequestCase{"ReceiveAfterTheOpen", kTransferReceive, true}),
                         [](const ::testing::TestParamInfo<SecondRequestCase>& info) { return info.param.name; });

// A run stopped before, during or after its open (or as its file starts), in either direction: by a request that goes
// first (the run is requeued and takes up what it had not finished, and only that, once), by the
// user or by Cancel All (nothing is taken up again, now or by a later requeue). What each side
// sent or received, and what the requeue takes, is checked.
enum class StopPoint { BeforeTheOpen, DuringTheOpen, AfterTheOpen, AtTheFileStart };
enum class StopKind { RequestGoesFirst, UserStop, CancelAll };
struct RequeueCase {
    const char* name;
    uint32_t direction;
    StopPoint point;
    StopKind stop;
    bool twoFiles;        // O1000.NC (done before the stop) and O1001.NC; else O1001.NC alone
    bool backup = false;  // a send goes out through a copy in the backup folder, deleted after it
};
void PrintTo(const RequeueCase& c, std::ostream* os) { *os << c.name; }

class RequeueAfterAStopTest : public MachineQueueRunTest, public ::testing::WithParamInterface<RequeueCase> {};

TEST_P(RequeueAfterAStopTest, OnlyWhatWasCutShortIsTakenUpAgainAndOnlyAfterARequest) {
    const RequeueCase& c = GetParam();
    CountingDialogFactory dialogs;
    ScopedFileDialogFactory scope(dialogs);
    const bool receive = c.direction == kTransferReceive;
    const std::string from = receive ? device_ : nc_;
    const std::string to = receive ? nc_ : device_;
    const std::string quickData = Pattern(3000, 7);
    const std::string firstData = Pattern(3000, 4);
    const std::string cutData = Pattern(40000, 5);
    WriteAll(from + "/O1000.NC", firstData);
    WriteAll(from + "/O1001.NC", cutData);
    WriteAll(nc_ + "/P1.NC", quickData);
    // Before the open the machine's delay holds the run; during it the protocol's open waits for
    // the cancel; after it O1001.NC's data come slowly until the first cancel.
    std::string settings;
    if (c.point == StopPoint::DuringTheOpen)
        settings = "open_wait=1";
    else if (c.point == StopPoint::AtTheFileStart)
        settings = "filestart_wait=1";
    else if (c.point == StopPoint::AfterTheOpen)
        settings = "delay_ms=20000;delay_file=O1001;delay_cancels=1";
    AddProtocol(kLoop, Device(settings));
    command_->SetInitialTransferFlags(c.direction);
    if (c.backup)
        command_->BackupDirectory = temp_.Join("backup");
    CProtocolHeaderNode* quick = AddCommand("Quick", kTransferSend, Device());
    mill_->Delay = c.point == StopPoint::BeforeTheOpen ? 600000 : 0;

    auto name = [&](const char* file) { return receive ? std::string(file) : from + "/" + file; };
    std::vector<std::string> files;
    if (c.twoFiles)
        files.push_back(name("O1000.NC"));
    files.push_back(name("O1001.NC"));
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    std::vector<std::string> journal;
    auto collect = [&] {
        for (std::string& line : TakeJournalPlain())
            journal.push_back(std::move(line));
    };
    const char* reached = c.point == StopPoint::DuringTheOpen    ? "Open waits"
                          : c.point == StopPoint::AfterTheOpen   ? "Slow step begins"
                          : c.point == StopPoint::AtTheFileStart ? "File start waits"
                                                                 : nullptr;
    ASSERT_TRUE(Pump([&] {
        collect();
        return command_->IsRunning() && (reached == nullptr || !LinesWith(journal, reached).empty());
    }));
    switch (c.stop) {
    case StopKind::RequestGoesFirst: {
        pugi::xml_document xml;
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", "Quick", "P1.NC", writer);
        break;
    }
    case StopKind::UserStop: command_->Stop(true); break;
    case StopKind::CancelAll: mill_->OnTaskCommand(kTaskCancelMachine, nullptr, nullptr); break;
    }
    mill_->Delay = 0;  // the runs that follow start at once

    const bool requeued = c.stop == StopKind::RequestGoesFirst;
    // (A requeue that took up the wrong file ends the wait: the checks below name it.)
    ASSERT_TRUE(Pump([&] {
        collect();
        return mill_->GetQueuedCommandCount() == 0 && Idle(command_) && Idle(quick) &&
               (!requeued || ReadAll(to + "/O1001.NC") == cutData || Logged("Resuming " + name("O1000.NC")));
    })) << testing::PrintToString(LogLines());
    EXPECT_EQ(ReadAll(device_ + "/P1.NC"), requeued ? quickData : "");

    const std::string resumed = "Resuming " + name("O1001.NC") + ": it was stopped for a request that went first";
    auto count = [&](const std::string& text) {
        const std::vector<std::string> lines = LogLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return LineHolds(line, text); });
    };
    EXPECT_EQ(count(resumed), requeued ? 1 : 0);
    EXPECT_EQ(count("Resuming " + name("O1000.NC")), 0) << "a file done before the stop is not taken up again";
    if (receive) {
        // Each file the machine confirmed, once: a file done before the stop is not fetched again.
        auto confirmed = [&](const std::string& file) {
            int n = 0;
            for (const auto& note : mill_->NotesWith(kReceiveConfirmed))
                n += note.text == nc_ + "/" + file ? 1 : 0;
            return n;
        };
        EXPECT_EQ(confirmed("O1000.NC"), c.twoFiles && c.point == StopPoint::AfterTheOpen ? 1 : 0);
        EXPECT_EQ(confirmed("O1001.NC"), requeued ? 1 : 0);
    }
    if (!requeued) {
        // The user's stop ends the file for good: nothing waits for a later requeue to take it up.
        EXPECT_NE(ReadAll(to + "/O1001.NC"), cutData);
        EXPECT_TRUE(Run().TakeUnfinishedFiles().empty());
    }
    // The run's own stop during its open is a cancel, not a failure. The user's stop before the
    // sides began names the file the run ends without; a stop that requeues it names nothing.
    EXPECT_FALSE(Logged("The protocol answered error")) << testing::PrintToString(LogLines());
    EXPECT_FALSE(Logged("failed to open correctly"));
    const bool named = !requeued && (c.point == StopPoint::BeforeTheOpen || c.point == StopPoint::DuringTheOpen);
    EXPECT_EQ(
        Logged("The file " + name("O1001.NC") + " was not sent: the run was cancelled before the protocol opened"),
        named && !receive)
        << testing::PrintToString(LogLines());
    EXPECT_EQ(Logged("was not received: the run was cancelled before the protocol opened"), named && receive);
    EXPECT_FALSE(Logged("was not sent: the protocol"));
    EXPECT_EQ(dialogs.opened.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, RequeueAfterAStopTest,
    ::testing::Values(
        RequeueCase{"SendPreemptedBeforeTheOpen", kTransferSend, StopPoint::BeforeTheOpen, StopKind::RequestGoesFirst,
                    false},
        RequeueCase{"SendPreemptedDuringTheOpen", kTransferSend, StopPoint::DuringTheOpen, StopKind::RequestGoesFirst,
                    false},
        RequeueCase{"SendPreemptedAfterTheOpen", kTransferSend, StopPoint::AfterTheOpen, StopKind::RequestGoesFirst,
                    true},
        RequeueCase{"SendOfABackupCopyPreemptedAfterTheOpen", kTransferSend, StopPoint::AfterTheOpen,
                    StopKind::RequestGoesFirst, false, true},
        RequeueCase{"SendPreemptedAtItsFileStart", kTransferSend, StopPoint::AtTheFileStart, StopKind::RequestGoesFirst,
                    false},
        RequeueCase{"ReceivePreemptedBeforeTheOpen", kTransferReceive, StopPoint::BeforeTheOpen,
                    StopKind::RequestGoesFirst, false},
        RequeueCase{"ReceivePreemptedDuringTheOpen", kTransferReceive, StopPoint::DuringTheOpen,
                    StopKind::RequestGoesFirst, false},
        RequeueCase{"ReceivePreemptedAfterTheOpen", kTransferReceive, StopPoint::AfterTheOpen,
                    StopKind::RequestGoesFirst, true},
        RequeueCase{"SendStoppedBeforeTheOpen", kTransferSend, StopPoint::BeforeTheOpen, StopKind::UserStop, false},
        RequeueCase{"SendStoppedDuringTheOpen", kTransferSend, StopPoint::DuringTheOpen, StopKind::UserStop, false},
        RequeueCase{"SendStoppedAfterTheOpen", kTransferSend, StopPoint::AfterTheOpen, StopKind::UserStop, true},
        RequeueCase{"ReceiveStoppedBeforeTheOpen", kTransferReceive, StopPoint::BeforeTheOpen, StopKind::UserStop,
                    false},
        RequeueCase{"ReceiveStoppedDuringTheOpen", kTransferReceive, StopPoint::DuringTheOpen, StopKind::UserStop,
                    false},
        RequeueCase{"ReceiveStoppedAfterTheOpen", kTransferReceive, StopPoint::AfterTheOpen, StopKind::UserStop, true},
        RequeueCase{"SendCancelAllBeforeTheOpen", kTransferSend, StopPoint::BeforeTheOpen, StopKind::CancelAll, false},
        RequeueCase{"SendCancelAllDuringTheOpen", kTransferSend, StopPoint::DuringTheOpen, StopKind::CancelAll, false},
        RequeueCase{"SendCancelAllAfterTheOpen", kTransferSend, StopPoint::AfterTheOpen, StopKind::CancelAll, true},
        RequeueCase{"ReceiveCancelAllBeforeTheOpen", kTransferReceive, StopPoint::BeforeTheOpen, StopKind::CancelAll,
                    false},
        RequeueCase{"ReceiveCancelAllDuringTheOpen", kTransferReceive, StopPoint::DuringTheOpen, StopKind::CancelAll,
                    false},
        RequeueCase{"ReceiveCancelAllAfterTheOpen", kTransferReceive, StopPoint::AfterTheOpen, StopKind::CancelAll,
                    true}),
    [](const ::testing::TestParamInfo<RequeueCase>& info) { return info.param.name; });

// A send stopped before its open for one request, requeued, and stopped again before its open for
// the next: its file is told as resumed once, is not searched again at every requeue, and is
// sent once, whole, when its turn comes.
TEST_F(MachineQueueRunTest, AFileWaitingThroughSeveralRequestsIsResumedOnceAndSentOnce) {
    CountingDialogFactory dialogs;
    ScopedFileDialogFactory scope(dialogs);
    // The first two opens wait for the cancel of the request that goes first.
    AddProtocol(kLoop, Device("open_wait=2"));
    command_->SetInitialTransferFlags(kTransferSend);
    CProtocolHeaderNode* quick = AddCommand("Quick", kTransferSend, Device());
    const std::string data = Pattern(5000, 5);
    WriteAll(nc_ + "/O1001.NC", data);
    WriteAll(nc_ + "/P1.NC", Pattern(300, 1));
    WriteAll(nc_ + "/P2.NC", Pattern(300, 2));

    std::vector<std::string> journal;
    auto waitsSeen = [&](size_t n) {
        return Pump([&] {
            for (std::string& line : TakeJournalPlain())
                journal.push_back(std::move(line));
            return LinesWith(journal, "Open waits").size() >= n;
        });
    };
    auto request = [&](const std::string& file) {
        pugi::xml_document xml;
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", "Quick", file, writer);
    };
    std::vector<std::string> files{nc_ + "/O1001.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(waitsSeen(1));
    request("P1.NC");
    ASSERT_TRUE(waitsSeen(2)) << testing::PrintToString(LogLines());
    request("P2.NC");
    ASSERT_TRUE(Pump([&] {
        return ReadAll(device_ + "/O1001.NC") == data && mill_->GetQueuedCommandCount() == 0 && Idle(command_) &&
               Idle(quick);
    })) << testing::PrintToString(LogLines());
    EXPECT_EQ(ReadAll(device_ + "/P2.NC"), Pattern(300, 2));
    const std::vector<std::string> lines = LogLines();
    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return LineHolds(line, text); });
    };
    EXPECT_EQ(count("Resuming " + nc_ + "/O1001.NC: it was stopped for a request that went first"), 1)
        << testing::PrintToString(lines);
    EXPECT_EQ(count("Multi-Search of \"" + nc_ + "/O1001.NC\""), 0) << "a resumed file is opened when its turn comes";
    EXPECT_EQ(count("Completed sending 5000 bytes from file " + nc_ + "/O1001.NC"), 1);
    EXPECT_EQ(dialogs.opened.load(), 0);
}

// A request that comes while a run's file is sent but its chain not yet closed stops that run,
// which had nothing left to do: the two requests give two runs, each with its file, and no run
// without a file follows.
TEST_F(MachineQueueRunTest, TwoRequestsGiveTwoRunsEachWithItsFile) {
    AddProtocol(kLoop, Device("hang=close"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/A.NC", Pattern(300, 1));
    WriteAll(nc_ + "/B.NC", Pattern(300, 2));
    auto request = [&](const std::string& file) {
        pugi::xml_document xml;
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", "Send", file, writer);
    };
    std::vector<std::string> journal;
    auto take = [&] {
        for (std::string& line : TakeJournalPlain())
            journal.push_back(std::move(line));
    };
    request("A.NC");
    ASSERT_TRUE(Pump([&] { return WaitForJournal("Hang close", 0); })) << testing::PrintToString(LogLines());
    request("B.NC");
    Module(kLoop).ReleaseHung();
    ASSERT_TRUE(Pump([&] {
        return ReadAll(device_ + "/B.NC") == Pattern(300, 2) && mill_->GetQueuedCommandCount() == 0 && Idle(command_);
    })) << testing::PrintToString(LogLines());
    take();
    const auto opens = std::count_if(journal.begin(), journal.end(), [](const std::string& line) {
        return line.size() >= 5 && line.compare(line.size() - 5, 5, " Open") == 0;
    });
    EXPECT_EQ(opens, 2) << testing::PrintToString(journal);
    const std::vector<std::string> lines = LogLines();
    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return LineHolds(line, text); });
    };
    EXPECT_EQ(count("The write thread has started"), 2) << testing::PrintToString(lines);
    EXPECT_EQ(count("Completed sending 300 bytes from file " + nc_ + "/A.NC"), 1);
    EXPECT_EQ(count("Completed sending 300 bytes from file " + nc_ + "/B.NC"), 1);
    EXPECT_EQ(count("The protocol was cancelled before opening"), 0);
    ExpectIdleAfterRun();
}

// A file kept by two stops before a requeue took it (a run stopped again for the same file)
// is taken up once: the requeue never sends it twice.
TEST_F(MachineQueueRunTest, AFileKeptByTwoStopsIsTakenUpOnce) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/A.NC", "a");
    ASSERT_TRUE(RunToEnd({nc_ + "/A.NC"}));
    // The ended run's stop stands, and the user did not give it: what a side keeps now is kept.
    ASSERT_TRUE(Run().m_StopEvent.IsSet());
    ASSERT_FALSE(Run().m_UserCancelEvent.IsSet());
    Run().KeepUnfinished(false, nc_ + "/O1001.NC");
    Run().KeepUnfinished(false, nc_ + "/O1001.NC");
    EXPECT_EQ(Run().TakeUnfinishedFiles(), std::vector<std::string>{nc_ + "/O1001.NC"});
    EXPECT_TRUE(Run().TakeUnfinishedFiles().empty()) << "taken once";
}

// A requested send whose protocol answers its first read with a machine message: the message's
// command runs first, then the send is restarted with the request's file, and nobody is asked for
// files. (The file's data are slow, so the message comes while it is under way.)
TEST_F(MachineQueueRunTest, ASendRestartedForAMachineMessageKeepsTheRequestsFile) {
    CountingDialogFactory dialogs;
    ScopedFileDialogFactory scope(dialogs);
    mill_->m_ResultMessages[42] = "MESSAGE \\STRINGNAME";
    command_->SetName("Listen");
    command_->SetInitialTransferFlags(kTransferSend);
    AddProtocol(kLoop, Device("serve=1;serve_msg=42:hello;delay_ms=1000;delay_file=O1001"));
    CProtocolHeaderNode* errors = AddCommand("Errors", kTransferSend, Device());
    errors->Flags1 |= kFlags1SendMachineErrors;
    const std::string data = Pattern(2000, 3);
    WriteAll(nc_ + "/O1001.NC", data);

    pugi::xml_document xml;
    {
        CXmlReplyWriter writer(xml.append_child("DNCResponse"));
        doc_->BuildAddFileByNameResponse("Mill", "Listen", "O1001.NC", writer);
    }
    auto messageSent = [&] {
        for (const std::string& name : FilesIn(device_))
            if (ReadAll(device_ + "/" + name) == "MESSAGE hello")
                return true;
        return false;
    };
    ASSERT_TRUE(Pump([&] { return messageSent() && ReadAll(device_ + "/O1001.NC") == data; }))
        << testing::PrintToString(LogLines());
    EXPECT_EQ(dialogs.opened.load(), 0);
    EXPECT_FALSE(Logged("was not sent"));
    StopEverything();
    EXPECT_EQ(dialogs.opened.load(), 0);
}

// The machine sends a command program to a serving command: the named command is queued behind
// it with the program's file, the serving command is stopped and comes back after it.
// A machine that sends a message each time the command opens: the command is restarted for it a
// bounded number of times in a row, then no more, and the log says so; the message's own command
// still runs every time.
TEST_F(MachineQueueRunTest, AMessageAtEveryOpenRestartsTheCommandABoundedNumberOfTimes) {
    mill_->m_ResultMessages[42] = "MESSAGE \\STRINGNAME";
    command_->SetName("Listen");
    command_->SetInitialTransferFlags(0);
    AddProtocol(kLoop, Device("serve=1;serve_msg=42:hello;serve_msg_every_open=1"));
    CProtocolHeaderNode* errors = AddCommand("Errors", kTransferSend, Device());
    errors->Flags1 |= kFlags1SendMachineErrors;
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(Pump([&] {
        return Logged("The protocol asked for a restart 3 times in a row with no file transferred");
    })) << testing::PrintToString(LogLines());
    StopEverything();
    const std::vector<std::string> lines = LogLines();
    const auto started = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("Listen: The read thread has started") != std::string::npos;
    });
    EXPECT_EQ(started, CCommandRun::kMostRestartsInARow + 1) << testing::PrintToString(lines);
}

TEST_F(MachineQueueRunTest, CommandProgramFromTheMachineRunsTheNamedCommand) {
    command_->SetName("Reader");
    command_->SetInitialTransferFlags(0);
    AddProtocol(kLoop, "serve=1;serve_cmd=N10 (LOAD P7.NC) X1");
    CProtocolHeaderNode* load = AddCommand("Load", kTransferSend, Device());
    load->RemoteCommand = "LOAD";
    WriteAll(nc_ + "/P7.NC", "O7 program\n");

    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(device_ + "/P7.NC") && Idle(load); }));
    EXPECT_EQ(ReadAll(device_ + "/P7.NC"), "O7 program\n");
    EXPECT_TRUE(Logged("Queueing task LOAD with parameter P7.NC"));
    EXPECT_TRUE(Logged("Cancelling task Reader for this node."));
    // The reader was requeued behind Load and serves again once Load is done.
    ASSERT_TRUE(Pump([&] { return command_->IsRunning(); }));
    StopEverything();
}

// A protocol error with a configured text queues the "Send Machine Errors" command, which runs
// for that message; an error during that run queues nothing more.
TEST_F(MachineQueueRunTest, ErrorTextRunsTheSendMachineErrorsCommandOnce) {
    mill_->m_ResultMessages[13] = "ALARM \\STRINGNAME";
    AddProtocol(kLoop, Device("cb=1;cb_msg=500:13:boom"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/A.NC", "a");
    CProtocolHeaderNode* errors = AddCommand("Errors", kTransferSend, Device("cb=1;cb_msg=500:13:again"));
    errors->Flags1 |= kFlags1SendMachineErrors;

    ASSERT_TRUE(RunToEnd({nc_ + "/A.NC"}));
    ASSERT_EQ(mill_->NotesWith(13).size(), 1u);
    ASSERT_EQ(mill_->GetQueuedCommandCount(), 1u);
    EXPECT_EQ(mill_->PeekCommand()->GetCommand(), errors);
    TakeJournal();

    // The triggered run writes the expanded text; its own PROTMSG_ERROR reaches nobody.
    auto written = [&] {
        for (const std::string& name : FilesIn(device_))
            if (ReadAll(device_ + "/" + name) == "ALARM boom")
                return true;
        return false;
    };
    ASSERT_TRUE(Pump([&] { return mill_->GetQueuedCommandCount() == 0 && written() && Idle(errors); }));
    EXPECT_EQ(mill_->NotesWith(13).size(), 1u);
    EXPECT_EQ(mill_->GetQueuedCommandCount(), 0u);
    // Its read side ends at once: the protocol is never asked for anything.
    const std::vector<std::string> journal = TakeJournalPlain();
    EXPECT_TRUE(engine_test::LinesWith(journal, " Read").empty()) << testing::PrintToString(journal);
}

// A request the command refuses (a folder without "Send all found files") still hands over its
// delay and parameters, and starts nothing.
TEST_F(MachineQueueRunTest, RefusedRequestStartsNothing) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    std::filesystem::create_directories(nc_ + "/folder");
    CCommandNode request;
    request.SetCommand(command_);
    request.m_Delay = 1500;
    request.m_Files = {nc_ + "/folder"};
    request.m_Parameters = {"P1", "P2"};
    EXPECT_FALSE(command_->StartCommand(request));
    EXPECT_EQ(Run().GetDelay(), 1500u);
    EXPECT_EQ(command_->GetRunParametersCopy(), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_FALSE(command_->IsRunning());
    EXPECT_TRUE(Logged("Error, Can't send folder \"" + nc_ + "/folder\" without Send-All files set."));
}

TEST_F(MachineQueueRunTest, CloseProtocolClosesTheFirstProtocol) {
    EXPECT_FALSE(command_->CloseProtocol()) << "no chain";
    AddProtocol(kLoop, Device());
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    EXPECT_TRUE(command_->CloseProtocol());
    EXPECT_EQ(engine_test::LinesWith(TakeJournalPlain(), "loop Close").size(), 1u);
    EXPECT_FALSE(command_->AreCallbacksInstalled());
}

// ---- Bridges ----------------------------------------------------------------------------------------

class BridgeTest : public MachineQueueRunTest {
protected:
    void SetUp() override {
        MachineQueueRunTest::SetUp();
        machineA_ = temp_.Join("machineA");
        std::filesystem::create_directories(machineA_);
        mill_->ErrLogFile = temp_.Join("bridge.log");
    }
    // Whether the machine log file holds text (it keeps every line, the information tab only 80).
    bool InLog(const std::string& text) {
        EXPECT_TRUE(mill_->FlushLog(kRunTimeoutMs));
        return ReadAll(mill_->ErrLogFile).find(text) != std::string::npos;
    }
    int CountInLog(const std::string& text) {
        EXPECT_TRUE(mill_->FlushLog(kRunTimeoutMs));
        const std::string all = ReadAll(mill_->ErrLogFile);
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    std::string machineA_;
};

// BridgeIn reads requests from machine A: a file of machine B's folder is read through
// BridgeOut and written back to A; a file A writes reaches B's folder.
TEST_F(BridgeTest, MovesFilesBothWaysBetweenTwoMachines) {
    WriteAll(device_ + "/FROMB.NC", "from machine B\n");
    command_->SetName("BridgeOut* Mill");
    command_->SetInitialTransferFlags(0);
    AddProtocol(kLoop, "dir=" + device_);
    CProtocolHeaderNode* in = AddCommand("Bridge01 *BridgeIn*", 0,
                                         "dir=" + machineA_ +
                                             ";script=201:FROMB.NC;script=202:;script=202:;script=301:TOB.NC;"
                                             "script=302:written by A;script=303:");
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(in->m_Run->StartRunWithFiles(nullptr));
    ASSERT_TRUE(Pump([&] {
        return ReadAll(machineA_ + "/FROMB.NC") == "from machine B\n" && ReadAll(device_ + "/TOB.NC") == "written by A";
    }));
    EXPECT_TRUE(InLog("BridgeOut Protocol Opened. Bridge working"));
    EXPECT_TRUE(InLog("BridgeIn receives PROTMSG_READFILESTART"));
    EXPECT_TRUE(InLog("BridgeOut sends PROTMSG_WRITE [written by A...]"));
    StopEverything();
    EXPECT_TRUE(InLog("BridgeOut Finalized"));
    EXPECT_TRUE(InLog("BridgeIn Finalized"));
}

// The end of BridgeIn's exchange restarts BridgeOut's protocol; once BridgeIn's run is cancelled
// BridgeOut waits without spinning, and serves the next BridgeIn that comes up.
TEST_F(BridgeTest, OtherSideCancelledLeavesBridgeOutWaitingQuietly) {
    command_->SetName("BridgeOut* Mill");
    command_->SetInitialTransferFlags(0);
    AddProtocol(kLoop, "dir=" + device_);
    CProtocolHeaderNode* in = AddCommand("Bridge01 *BridgeIn*", 0, "script=401:");
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(in->m_Run->StartRunWithFiles(nullptr));
    ASSERT_TRUE(Pump([&] { return InLog("BridgeOut Protocol Restarted. Bridge working"); }));
    EXPECT_TRUE(InLog("BridgeOut Remotely Restarted"));

    in->Cancel(nullptr);
    ASSERT_EQ(in->WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_TRUE(InLog("BridgeIn Finalized"));
    auto waitingLines = [&] { return CountInLog("BridgeOut Waiting for messages from bridge"); };
    const int before = waitingLines();
    // A spinning control loop would log a waiting line per turn; give it the time of many turns.
    EXPECT_NE(command_->RunStopEvent().Wait(200), platform::kWaitObject0);
    EXPECT_LE(waitingLines(), before + 1);
    EXPECT_TRUE(command_->IsRunning());

    // Another BridgeIn comes up: BridgeOut pumps again and serves it.
    WriteAll(device_ + "/FROMB.NC", "from machine B\n");
    CProtocolHeaderNode* second =
        AddCommand("Bridge02 *BridgeIn*", 0, "dir=" + machineA_ + ";script=201:FROMB.NC;script=202:;script=202:");
    ASSERT_TRUE(second->m_Run->StartRunWithFiles(nullptr));
    ASSERT_TRUE(Pump([&] { return ReadAll(machineA_ + "/FROMB.NC") == "from machine B\n"; }));
    StopEverything();
    EXPECT_TRUE(InLog("BridgeOut Finalized"));
}

// After each exchange BridgeIn tells its protocol "has closed": ten tries, 100 ms apart, while the
// protocol takes them; the first refusal ends the tries.
struct HasClosedCase {
    const char* settings;
    int tries;
};

class BridgeHasClosedTest : public BridgeTest, public testing::WithParamInterface<HasClosedCase> {};

TEST_P(BridgeHasClosedTest, TriesUntilTheProtocolRefuses) {
    command_->SetName("BridgeOut* Mill");
    command_->SetInitialTransferFlags(0);
    AddProtocol(kLoop, "dir=" + device_);
    // Two exchanges end one after the other; the tries of the first lie between the two ends.
    CProtocolHeaderNode* in =
        AddCommand("Bridge01 *BridgeIn*", 0, std::string("script=401:;script=401:") + GetParam().settings);
    TakeJournal();
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(in->m_Run->StartRunWithFiles(nullptr));
    std::vector<std::string> seen;
    auto ends = [&] {
        int n = 0;
        for (const std::string& line : seen)
            n += line.find(" -> 401 ") != std::string::npos ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(Pump([&] {
        for (std::string& line : TakeJournalPlain())
            seen.push_back(std::move(line));
        return ends() >= 2;
    }));
    StopEverything();
    int tries = 0;
    int endsSeen = 0;
    for (const std::string& line : seen) {
        if (line.find(" -> 401 ") != std::string::npos && ++endsSeen == 2)
            break;
        if (endsSeen == 1 && line.find("IOCTL 140") != std::string::npos)
            ++tries;
    }
    EXPECT_EQ(tries, GetParam().tries);
}

INSTANTIATE_TEST_SUITE_P(Tries, BridgeHasClosedTest,
                         testing::Values(HasClosedCase{"", 10}, HasClosedCase{";fail=ioctl:5:1", 1}));

TEST(BridgeTraffic, PreviewOfTheFirstFortyBytes) {
    ProtocolMessage msg{};
    msg.Code = PROTMSG_WRITE;
    const std::string data(45, 'x');
    std::memcpy(msg.Data, data.data(), data.size());
    msg.DataLength = 45;
    EXPECT_EQ(FormatBridgeTraffic(msg, -1111), "BridgeOut sends PROTMSG_WRITE [" + std::string(40, 'x') + "......]");
    msg.DataLength = 0;
    EXPECT_EQ(FormatBridgeTraffic(msg, 0), "BridgeOut returns PROTMSG_WRITE (ret=0)");
}
