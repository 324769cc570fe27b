// Schedules in the engine: a send run that takes its files from the machine's schedule, the
// command's schedule lookup, Run Schedule and the queueing of the schedule's next command, and
// the engine's node kinds on the clipboard.
#include <filesystem>
#include <fstream>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/engine_node_classes.h"
#include "engine/run/command_run.h"
#include "machine_test_helpers.h"
#include "protocol_chain_test_helpers.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using engine_test::kLoop;
using engine_test::MakeProtocolNode;

// The node comes back detached and owned by the caller until AddTail takes it. The command name
// ties the file to a command of the machine, and the path serves as the node's name too. With
// copies at 2 the file is due to be sent twice before it is done.
std::unique_ptr<CScheduleFileNode> ScheduleFile(const std::string& command, const std::string& path, int copies) {
    auto file = std::make_unique<CScheduleFileNode>();
    file->SetName(path);
    file->SetPath(path);
    file->SetCommandName(command);
    file->SetCopies(copies);
    file->SetFlags(0);
    return file;
}

// Builds one machine with its command and an empty schedule, moved from the base fixture into a
// real document, so that removals queued by a run can be carried out there. The document owns the
// nodes; mill_ and schedule_ only borrow them and are good until doc_ is reset.
class ScheduleRunTest : public engine_test::ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        doc_ = std::make_unique<CCellDoc>();
        doc_->OnNewDocument();
        // Taken before the move below, which leaves machine_ null; from then on the tests reach
        // the machine through mill_.
        mill_ = machine_.get();
        auto schedule = std::make_unique<CScheduleNode>();
        schedule_ = schedule.get();
        mill_->AddTail(std::move(schedule));
        doc_->GetRootNode()->AddTail(std::move(machine_));
        // Attaches what hangs under the root at this point. Tests that add schedule files or
        // commands later attach those themselves.
        doc_->AttachNodes(doc_->GetRootNode());
        mill_->Delay = 0;
        nc_ = temp_.Join("nc");
        device_ = temp_.Join("device");
        std::filesystem::create_directories(nc_);
        std::filesystem::create_directories(device_);
        command_->StartupDirectory = nc_;
        // The loop protocol writes what it is sent as files under device_, so a test sees what
        // went out by looking in that directory.
        command_->AddTail(MakeProtocolNode(kLoop, "dir=" + device_ + ";end=threadcomplete;idle_write=threadcomplete"));
        command_->SetInitialTransferFlags(kTransferSend);
    }
    // The document goes first, and its nodes with it, while the base fixture's state still stands.
    // The borrowed node pointers must not be used after the reset.
    void TearDown() override {
        doc_.reset();
        ChainTest::TearDown();
    }
    // Writes into nc_, replacing a file of the same name. The temporary stream is closed at the
    // end of its statement, so the data is in the file before a run can open it; binary mode keeps
    // the bytes exactly as given.
    std::string MakeFile(const std::string& name, const std::string& data) {
        const std::string path = nc_ + "/" + name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    // False means either that the start was refused or that the run was not idle within 30
    // seconds. With no files given, the run has only the schedule to take files from.
    bool RunToEnd(const std::vector<std::string>& files = {}) {
        if (!command_->m_Run->StartRunWithFiles(&files))
            return false;
        return command_->m_Run->WaitForIdle(nullptr, 30000) == 0;
    }

    // Counts the machine's log lines that hold both texts, anywhere and in any order. The match is
    // by substring, so a name that is part of another name would count for both. The log is locked
    // for the whole walk because runs write to it from their own threads. Nothing here empties it,
    // so counts add up over a test.
    int CountLogLines(const std::string& text, const std::string& name) {
        int count = 0;
        mill_->LockMessages();
        auto pos = mill_->GetFirstMessagePosition();
        char buffer[4096];
        while (mill_->GetNextMessage(pos, buffer, sizeof buffer)) {
            const std::string line(buffer);
            if (line.find(text) != std::string::npos && line.find(name) != std::string::npos)
                ++count;
        }
        mill_->UnlockMessages();
        return count;
    }

    test_support::ScopedTempDir temp_;
    std::unique_ptr<CCellDoc> doc_;
    CMachineNode* mill_ = nullptr;
    CScheduleNode* schedule_ = nullptr;
    std::string nc_;
    std::string device_;
};

TEST_F(ScheduleRunTest, SendRunTakesItsFilesFromTheScheduleAndCountsThem) {
    const std::string a = MakeFile("A.NC", "G0 X1\n");
    const std::string b = MakeFile("B.NC", "G0 X2\n");
    schedule_->AddTail(ScheduleFile("Other", MakeFile("C.NC", "G0 X3\n"), 1));
    schedule_->AddTail(ScheduleFile("Send", a, 1));
    schedule_->AddTail(ScheduleFile("Send", b, 2));
    CCellNodeBase* found = nullptr;
    // The lookup hands back the schedule node, not the file it found in it.
    EXPECT_TRUE(command_->HasScheduledFile(&found));
    EXPECT_EQ(found, schedule_);
    doc_->AttachNodes(schedule_);

    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(test_support::ReadFile(device_ + "/A.NC"), "G0 X1\n");
    EXPECT_EQ(test_support::ReadFile(device_ + "/B.NC"), "G0 X2\n");
    EXPECT_FALSE(std::filesystem::exists(device_ + "/C.NC")) << "a file for another command stays";
    // Each file went out as many times as it has copies; completed files leave the schedule once
    // the document's thread carries out their removal, and the other command's file stays.
    doc_->ProcessQueuedHints();
    ASSERT_EQ(schedule_->GetChildCount(), 1u);
    EXPECT_EQ(dynamic_cast<CScheduleFileNode*>(schedule_->GetAt(schedule_->GetHeadPosition()))->GetCommandName(),
              "Other");
    // The schedule still holds a file here, but it is for Other, so the answer goes by command and
    // not by whether the schedule is empty. The out pointer may be null.
    EXPECT_FALSE(command_->HasScheduledFile(nullptr));
    EXPECT_EQ(CountLogLines("Completed sending", "B.NC"), 2);
    EXPECT_EQ(CountLogLines("Completed sending", "A.NC"), 1);
}

// A copy is counted for the schedule's own file once it went whole: never for a file of the
// send list or for a pending file before it that could not be sent, and each file goes once.
TEST_F(ScheduleRunTest, OnlyTheSchedulesOwnFileSentWholeIsCounted) {
    // The names in sent must be in ascending order, since they are compared with a sorted
    // directory listing; those in left must be in schedule order.
    struct Case {
        const char* what;
        std::vector<std::string> requested;  // files the run is started with
        std::vector<std::string> scheduled;  // the command's schedule files, in order
        std::vector<std::string> sent;       // files the device holds afterwards
        std::vector<std::string> left;       // schedule files still pending afterwards
    };
    // In the first case O1234.NC goes out without being in the schedule, and O1001.NC alone may be
    // counted there. In the second, MISSING.NC fails and must stay uncounted while O1002.NC behind
    // it is sent and removed.
    const std::vector<Case> cases = {
        {"a requested file, then the schedule's", {"O1234.NC"}, {"O1001.NC"}, {"O1001.NC", "O1234.NC"}, {}},
        {"a missing file before the schedule's next", {}, {"MISSING.NC", "O1002.NC"}, {"O1002.NC"}, {"MISSING.NC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device is emptied for each case but the machine's log is not. The log counts below
        // expect exactly 1, so no two cases may send a file of the same name.
        std::filesystem::remove_all(device_);
        std::filesystem::create_directories(device_);
        std::vector<std::string> requested;
        for (const std::string& name : c.requested)
            requested.push_back(MakeFile(name, "G0 " + name + "\n"));
        for (const std::string& name : c.scheduled) {
            const std::string path = nc_ + "/" + name;
            // MISSING.NC is scheduled like the others but never written, so the run meets a path
            // with no file behind it. The name is special to this loop.
            if (name != "MISSING.NC")
                MakeFile(name, "G0 " + name + "\n");
            schedule_->AddTail(ScheduleFile("Send", path, 1));
        }
        doc_->AttachNodes(schedule_);

        ASSERT_TRUE(RunToEnd(requested));
        doc_->ProcessQueuedHints();
        std::vector<std::string> onDevice;
        for (const auto& entry : std::filesystem::directory_iterator(device_))
            onDevice.push_back(entry.path().filename());
        // A directory iterator gives entries in no set order, so the list is sorted before it is
        // compared.
        std::sort(onDevice.begin(), onDevice.end());
        EXPECT_EQ(onDevice, c.sent);
        for (const std::string& name : c.sent)
            EXPECT_EQ(CountLogLines("Completed sending", name), 1) << name;
        std::vector<std::string> left;
        // GetNext returns the node at pos and moves pos on, which is why the loop has no step of
        // its own.
        for (NodePosition pos = schedule_->GetHeadPosition(); pos;) {
            const auto* file = dynamic_cast<CScheduleFileNode*>(schedule_->GetNext(pos));
            ASSERT_NE(file, nullptr);
            // A copy booked to the wrong file would show here, as a sent count above 0 or a
            // changed status on a file that never went out.
            EXPECT_EQ(file->GetSentCount(), 0) << file->GetPath();
            EXPECT_EQ(file->GetStatus(), kScheduleStatusPending) << file->GetPath();
            left.push_back(std::filesystem::path(file->GetPath()).filename());
        }
        EXPECT_EQ(left, c.left);
        // What a case leaves pending would be picked up by the next case's run, so the schedule
        // must be empty before going on.
        doc_->DeleteChildren(schedule_, nullptr);
        ASSERT_TRUE(schedule_->IsEmpty());
    }
}

// A send cut short leaves its scheduled copy to be sent: only a whole file counts.
TEST_F(ScheduleRunTest, ACancelledSendLeavesItsScheduledCopyPending) {
    auto slow = std::make_unique<CProtocolHeaderNode>();
    CProtocolHeaderNode* command = slow.get();
    command->SetName("Slow");
    command->StartupDirectory = nc_;
    // The delay of 20000 ms holds the transfer open long enough for the cancel to land inside it,
    // and is still shorter than the 30000 ms wait for idle.
    command->AddTail(MakeProtocolNode(kLoop, "dir=" + device_ + ";delay_ms=20000;delay_file=BIG"));
    command->SetInitialTransferFlags(kTransferSend);
    mill_->AddTail(std::move(slow));
    doc_->AttachNodes(command);
    schedule_->AddTail(ScheduleFile("Slow", MakeFile("BIG.NC", std::string(64 * 1024, 'x')), 1));
    doc_->AttachNodes(schedule_);

    const std::vector<std::string> none;
    ASSERT_TRUE(command->m_Run->StartRunWithFiles(&none));
    // The cancel has to wait for this journal line: sent earlier, it could end the run before the
    // file was under way, and there would be no partial send to check.
    ASSERT_TRUE(WaitForJournal("Slow step begins"));
    command->Cancel(nullptr);
    ASSERT_EQ(command->m_Run->WaitForIdle(nullptr, 30000), 0);
    doc_->ProcessQueuedHints();

    EXPECT_EQ(CountLogLines("Cancelled after sending", "BIG.NC"), 1);
    ASSERT_EQ(schedule_->GetChildCount(), 1u);
    const auto* file = dynamic_cast<CScheduleFileNode*>(schedule_->GetAt(schedule_->GetHeadPosition()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSentCount(), 0);
    EXPECT_EQ(file->GetStatus(), kScheduleStatusPending);
    // Seen from the command's side, the cancelled file is still on offer to its next run.
    EXPECT_TRUE(command->HasScheduledFile(nullptr));
}

// The two false answers differ in the out pointer. A command with no parent leaves it null, while
// an empty schedule is still reported, so a caller must go by the return value and not by the
// pointer.
TEST_F(ScheduleRunTest, LookupAnswersFalseWithoutAScheduleAboveTheCommand) {
    CProtocolHeaderNode loose;
    CCellNodeBase* found = nullptr;
    EXPECT_FALSE(loose.HasScheduledFile(&found));
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(command_->HasScheduledFile(&found)) << "the schedule is empty";
    EXPECT_EQ(found, schedule_);
}

// ---- Run Schedule and the queue -------------------------------------------------------------------

class MachineScheduleTest : public machine_test::MachineTest {
protected:
    // The fake commands count their start calls, so a test can see which command was chosen
    // without a real run. The delay of 750 is a value to recognise again on a queue entry.
    MachineScheduleTest() {
        auto schedule = std::make_unique<CScheduleNode>();
        schedule_ = schedule.get();
        machine->AddTail(std::move(schedule));
        send_ = AddCommand("Send");
        other_ = AddCommand("Other");
        machine->Delay = 750;
    }
    CScheduleNode* schedule_ = nullptr;
    machine_test::FakeCommand* send_ = nullptr;
    machine_test::FakeCommand* other_ = nullptr;
};

TEST_F(MachineScheduleTest, RunScheduleStartsTheCommandThePendingFileNames) {
    // The file x.nc is never written by the test: the choice rests on the entry's command name and
    // status.
    schedule_->AddTail(ScheduleFile("OTHER", programFolder.Join("x.nc"), 1));
    machine->RunSchedule();
    EXPECT_TRUE(schedule_->IsScheduleRunning());
    EXPECT_EQ(other_->startRunCalls, 1) << "names match without regard to case";
    EXPECT_EQ(send_->startRunCalls, 0);

    // No pending file: nothing starts and the schedule is not running.
    schedule_->SetRunning(false);
    // A file on hold is in the schedule but not pending. The running flag was cleared just before,
    // so finding it false afterwards shows that RunSchedule did not set it.
    dynamic_cast<CScheduleFileNode*>(schedule_->GetAt(schedule_->GetHeadPosition()))->SetStatus(kScheduleStatusHold);
    machine->RunSchedule();
    EXPECT_FALSE(schedule_->IsScheduleRunning());
    EXPECT_EQ(other_->startRunCalls, 1);
}

TEST_F(MachineScheduleTest, QueueScheduledCommandPushesTheNextCommandOrStopsTheSchedule) {
    schedule_->AddTail(ScheduleFile("send", programFolder.Join("x.nc"), 1));
    schedule_->SetRunning(true);
    // Unlike RunSchedule, this puts the command in the machine's queue, and the entry takes the
    // machine's Delay of 750 as its own.
    machine->QueueScheduledCommand();
    ASSERT_EQ(machine->GetQueuedCommandCount(), 1u);
    EXPECT_EQ(machine->PeekCommand()->GetCommand(), send_);
    EXPECT_EQ(machine->PeekCommand()->m_Delay, 750u);
    EXPECT_TRUE(schedule_->IsScheduleRunning());

    machine->ClearCommandQueue();
    // Now the pending file names a command the machine does not have. The queue was emptied first,
    // so a count of 0 means nothing was pushed, and the schedule stops rather than stay marked as
    // running.
    dynamic_cast<CScheduleFileNode*>(schedule_->GetAt(schedule_->GetHeadPosition()))->SetCommandName("Gone");
    machine->QueueScheduledCommand();
    EXPECT_EQ(machine->GetQueuedCommandCount(), 0u);
    EXPECT_FALSE(schedule_->IsScheduleRunning()) << "no task of that name";

    schedule_->SetRunning(true);
    machine->ClearScheduleRunning();
    EXPECT_FALSE(schedule_->IsScheduleRunning());
}

// ---- Engine kinds on the clipboard ----------------------------------------------------------------

class EngineClipboardTest : public ::testing::Test {
protected:
    EngineClipboardTest() {
        RegisterEngineNodeClasses();
        GetCellClipboardFormats().RegisterFormats();
        doc_.OnNewDocument();
    }
    uint32_t Format(int type) const { return GetCellClipboardFormats().GetFormat(type); }
    // Declared before doc_, so it is in place before the document is made and outlives it.
    test_support::ScopedRegistryDir registry_;
    CCellDoc doc_;
};

TEST_F(EngineClipboardTest, MachinesCommandsProtocolsAndSchedulesCopyAndPasteWhereTheyBelong) {
    auto machine = std::make_unique<CMachineNode>();
    machine->SetName("Lathe");
    machine->Delay = 1234;
    auto command = std::make_unique<CProtocolHeaderNode>();
    command->SetName("Send");
    command->StartupFile = "O1000.NC";
    auto protocol = std::make_unique<CProtocolNode>();
    protocol->SetName("Serial");
    command->AddTail(std::move(protocol));
    machine->AddTail(std::move(command));
    auto schedule = std::make_unique<CScheduleNode>();
    schedule->AddTail(ScheduleFile("Send", "/nc/a.nc", 2));
    machine->AddTail(std::move(schedule));
    std::unique_ptr<CCellNodeBase> node = std::move(machine);
    // Kept because ownership passes to the document in the next call; the pointer goes on naming
    // the same node in the tree.
    CCellNodeBase* source = node.get();
    ASSERT_TRUE(doc_.InsertChildNode(doc_.GetRootNode(), nullptr, node, false));
    auto* target = dynamic_cast<CMachineNode*>(source);
    ASSERT_NE(target, nullptr);
    // Children come back in the order they were added: the command first, then the schedule.
    NodePosition pos = target->GetHeadPosition();
    CCellNodeBase* sourceCommand = target->GetNext(pos);
    CCellNodeBase* sourceSchedule = target->GetNext(pos);
    NodePosition inner = sourceCommand->GetHeadPosition();
    CCellNodeBase* sourceProtocol = sourceCommand->GetNext(inner);

    // The machine under a cell.
    CCellNode* cell = celltree_test::AddChild<CCellNode>(*doc_.GetRootNode(), "cell");
    PasteResult pasted = PasteClipboardBlock(doc_, cell, nullptr, Format(CELLNODE_MACHINE), MakeClipboardBlock(source));
    ASSERT_NE(pasted.node, nullptr) << pasted.error;
    auto* copy = dynamic_cast<CMachineNode*>(pasted.node);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Delay, 1234u);
    EXPECT_EQ(copy->GetChildCount(), 2u);
    // Compares only the length of the two blocks, as a check that the whole subtree came along. It
    // has to come before the pastes below, which give the copy more children than the source.
    EXPECT_EQ(MakeClipboardBlock(copy).size(), MakeClipboardBlock(source).size());

    // A command and a schedule under the copy, a protocol under the copied command.
    pasted = PasteClipboardBlock(doc_, copy, nullptr, Format(CELLNODE_COMMAND), MakeClipboardBlock(sourceCommand));
    ASSERT_NE(pasted.node, nullptr) << pasted.error;
    auto* pastedCommand = dynamic_cast<CProtocolHeaderNode*>(pasted.node);
    ASSERT_NE(pastedCommand, nullptr);
    EXPECT_EQ(pastedCommand->StartupFile, "O1000.NC");
    pasted = PasteClipboardBlock(doc_, pastedCommand, nullptr, Format(CELLNODE_PROTOCOL),
                                 MakeClipboardBlock(sourceProtocol));
    ASSERT_NE(pasted.node, nullptr) << pasted.error;
    EXPECT_EQ(pasted.node->GetName(), "Serial");
    pasted = PasteClipboardBlock(doc_, copy, nullptr, Format(CELLNODE_SCHEDULE), MakeClipboardBlock(sourceSchedule));
    ASSERT_NE(pasted.node, nullptr) << pasted.error;
    EXPECT_FALSE(pasted.node->IsEmpty());

    // And refused where they do not belong.
    CFolderNode* folder = celltree_test::AddChild<CFolderNode>(*doc_.GetRootNode(), "folder");
    // The same blocks were pasted without trouble above, so each refusal comes from the target: a
    // machine under a folder, a command directly under a cell, a protocol directly under a
    // machine.
    EXPECT_EQ(PasteClipboardBlock(doc_, folder, nullptr, Format(CELLNODE_MACHINE), MakeClipboardBlock(source)).node,
              nullptr);
    EXPECT_EQ(
        PasteClipboardBlock(doc_, cell, nullptr, Format(CELLNODE_COMMAND), MakeClipboardBlock(sourceCommand)).node,
        nullptr);
    EXPECT_EQ(
        PasteClipboardBlock(doc_, copy, nullptr, Format(CELLNODE_PROTOCOL), MakeClipboardBlock(sourceProtocol)).node,
        nullptr);
}

}  // namespace

// Run Schedule goes by the task's number, not by a Task command id: the 103rd task starts, it is
// not read as a cancel of the third.
TEST_F(MachineScheduleTest, RunScheduleStartsATaskBeyondTheHundredth) {
    // The fixture has already added Send and Other, so T0 is the third task and T100, after 101
    // more, is number 2 + 101 = 103.
    std::vector<machine_test::FakeCommand*> tasks;
    for (int i = 0; i <= 100; ++i)
        tasks.push_back(AddCommand("T" + std::to_string(i)));
    schedule_->AddTail(ScheduleFile("T100", programFolder.Join("x.nc"), 1));
    machine->RunSchedule();
    EXPECT_EQ(tasks[100]->startRunCalls, 1);
    EXPECT_EQ(tasks[0]->startRunCalls, 0);
    EXPECT_TRUE(schedule_->IsScheduleRunning());
}
