// Remote mode against a simulated CNC: LOAD, SAVE and CANCEL requests, programs the CNC sends,
// names that would leave the machine's folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "port_fixture.h"
#include "shopfloor/comm_event_code.h"
#include "shopfloor/shop_doc.h"
#include "support/fifo_rescue.h"
#include "support/temp_dir.h"
#include "tools/cnc_simulator/cnc_simulator.h"

namespace {

// A document that records the machine's status codes and lets the test wait for them.
class EventDocument : public CMachineCallbackDocument {
public:
    void OnMachineEvent(CMachine*, int code, const char* text) override {
        std::lock_guard lock(lock_);
        events_.emplace_back(code, text != nullptr ? text : "");
        changed_.notify_all();
    }
    // Counts since the fixture was built, not since the call, so an event that came before the
    // wait still satisfies it. To wait for a second event of the same code, pass times = 2. It
    // gives up after 20 seconds and returns false, so the result has to be checked.
    bool WaitFor(int code, int times = 1) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return CountLocked(code) >= times; });
    }
    int Count(int code) {
        std::lock_guard lock(lock_);
        return CountLocked(code);
    }
    std::string TextOf(int code) {
        std::lock_guard lock(lock_);
        for (auto& [c, t] : events_)
            if (c == code)
                return t;
        return "<none>";
    }

private:
    // The caller must hold lock_. The mutex is not recursive, so the predicate in WaitFor uses
    // this method; Count would lock again on the same thread and deadlock.
    int CountLocked(int code) {
        int n = 0;
        for (auto& e : events_)
            n += e.first == code;
        return n;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<int, std::string>> events_;
};

// Joins a machine to a simulated CNC. Events end up in doc_, where the tests wait for them before
// they look at files or at the simulator's bytes.
class MachineRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(sendDir());
        std::filesystem::create_directories(receiveDir());
        machine_.SetDocument(&doc_);
        machine_.Port().SetDevicePath(sim_.SlavePath());
        machine_.Port().SetHandshakeCode(1);
        CComTimeouts t;
        t.ReceiveConstant = 10;
        machine_.Port().SetTimeouts(t);
        machine_.SendFileDirectory = sendDir();
        machine_.ReceiveFileDirectory = receiveDir();
        machine_.RemoteCommandTimeout = 40;
        machine_.RemoteSendDelay = 1;
        // Counted in lines: once this many have arrived, the data is taken for a program instead
        // of for requests. Tests that want a program therefore send at least 10 lines, and runs of
        // requests stay below that.
        machine_.RemoteProgramLength = 10;
    }
    // Runs after a failed ASSERT too, so work still under way is stopped while doc_ and sim_
    // exist.
    void TearDown() override { machine_.Cancel(); }
    std::string sendDir() const { return dir_.Join("send"); }
    std::string receiveDir() const { return dir_.Join("recv"); }

    // Members are destroyed in reverse order: the machine goes first, then the document it reports
    // to, the simulator whose device it opens, and last the folder that holds its files.
    test_support::ScopedTempDir dir_;
    cnc::Simulator sim_;
    EventDocument doc_;
    CMachine machine_{"Mill"};
};

TEST_F(MachineRemoteTest, LoadRequestSendsTheNamedProgram) {
    WriteTextFile(sendDir() + "/O1000", "O1000\r\nG0X0\r\nM30\r\n");
    ASSERT_TRUE(machine_.RemoteStart());
    EXPECT_TRUE(machine_.IsRemoteMode());
    sim_.RequestLoad("O1000");
    ASSERT_TRUE(sim_.WaitForText("M30\r\n"));
    EXPECT_EQ(sim_.Received(), "O1000\r\nG0X0\r\nM30\r\n");
    // One load request gives two events of this code. No wait stands before the check, so both
    // must be recorded by the time the program's last bytes reach the simulator.
    EXPECT_EQ(doc_.Count(kCommRemoteSendCommand), 2);
}

TEST_F(MachineRemoteTest, SaveThenProgramWritesTheNamedFileWhenComplete) {
    ASSERT_TRUE(machine_.RemoteStart());
    WriteTextFile(receiveDir() + "/PART7", "OLD");
    sim_.AnnounceSave("PART7");
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteReceivingFile));
    EXPECT_EQ(doc_.TextOf(kCommRemoteReceivingFile), "PART7");
    std::string program;
    for (int i = 0; i < 30; ++i)
        program += "N" + std::to_string(i) + "G1X" + std::to_string(i) + "\r\n";
    sim_.Send(program);
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteReadToRemote));  // the silence after the program closed it
    EXPECT_EQ(ReadTextFile(receiveDir() + "/PART7"), program);

    // The next program without SAVE goes to a numbered file.
    sim_.Send(program);
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteReadToRemote, 2));
    std::string numbered;
    for (auto& e : std::filesystem::directory_iterator(receiveDir()))
        if (e.path().filename().string().rfind("DNC", 0) == 0)
            numbered = e.path().string();
    ASSERT_FALSE(numbered.empty());
    EXPECT_EQ(ReadTextFile(numbered), program);
}

// SAVE of a program onto a full disk (a file size limit stands for it): the old program stays
// byte for byte, the machine's log says the write failed and what the kept file really holds, and
// remote mode goes on.
TEST_F(MachineRemoteTest, AFailedWriteOfASavedProgramKeepsTheOldOneAndIsReported) {
    ASSERT_TRUE(machine_.RemoteStart());
    WriteTextFile(receiveDir() + "/PART7", "OLD");
    sim_.AnnounceSave("PART7");
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteReceivingFile));
    std::string program;
    for (int i = 0; program.size() < 20000; ++i)
        program += "N" + std::to_string(i) + "G1X" + std::to_string(i) + "\r\n";
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, an error the machine can report like a full disk.
    const sighandler_t previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Lowering the soft limit alone lets the old value be restored without privileges. The limit
    // holds for the whole process, so it also covers writes made on the port's threads.
    rlimit lowered = previous;
    lowered.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    sim_.Send(program);
    // Kept in a variable instead of asserted here: a failing ASSERT would leave the test before
    // the limit and the signal handler are restored, and spoil the tests that follow.
    const bool back = doc_.WaitFor(kCommRemoteReadToRemote);  // the silence after the program
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(back);
    EXPECT_EQ(ReadTextFile(receiveDir() + "/PART7"), "OLD");
    EXPECT_EQ(doc_.Count(kCommWriteFileFailed), 1);
    EXPECT_NE(doc_.TextOf(kCommWriteFileFailed).find(receiveDir() + "/PART7"), std::string::npos);
    // The file takes bytes up to the limit, so it holds exactly the first 4096 bytes of the
    // program. The closing event has to give that count, not the size received.
    EXPECT_EQ(ReadTextFile(receiveDir() + "/PART7.partial"), program.substr(0, 4096));
    EXPECT_EQ(doc_.TextOf(kCommClosingFile), receiveDir() + "/PART7.partial (4096 bytes)");
    EXPECT_TRUE(machine_.IsRemoteMode());
}

// A program the CNC sends in remote mode reaches a numbered file whole, whatever its length next
// to the Remote Program Length and the received-line queue's bound.
TEST_F(MachineRemoteTest, AProgramIsWrittenWholeWhateverItsLengthNextToTheQueue) {
    struct Case {
        uint32_t programLength;
        int lines;
        const char* why;
    };
    // At 19 bytes a line, 200 lines make 3800 bytes and pass the length of 10 first. 4000 lines
    // make 76000 bytes and 3500 make 66500, both over the queue's 65536: it has room for 3449
    // whole lines (65531 bytes), so it fills before 4000 lines are counted. 10 lines make 190
    // bytes and meet the length exactly.
    const Case cases[] = {
        {10, 200, "a program longer than the length: the length switches"},
        {4000, 4000, "a length beyond the queue's 64 KiB: the full queue switches"},
        {4000, 3500, "a program shorter than the length and longer than the queue: the full queue switches"},
        {10, 10, "a program of exactly the length: the length switches at its last line"},
    };
    int programs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        machine_.RemoteProgramLength = c.programLength;
        ASSERT_TRUE(machine_.RemoteStart());
        std::string program;
        for (int i = 0; i < c.lines; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "N%05dG1X%04dY123\r\n", i, i % 10000);  // 19 bytes
            program += line;
        }
        ASSERT_EQ(program.size(), 19u * static_cast<size_t>(c.lines));
        sim_.Send(program);
        ASSERT_TRUE(doc_.WaitFor(kCommRemoteReadToRemote, ++programs));
        std::vector<std::string> numbered;
        for (auto& e : std::filesystem::directory_iterator(receiveDir()))
            if (e.path().filename().string().rfind("DNC", 0) == 0)
                numbered.push_back(e.path().string());
        // Directory iteration has no defined order. After sorting, back() is taken as the current
        // case's file, which relies on a later file's name sorting after the earlier ones.
        std::sort(numbered.begin(), numbered.end());
        ASSERT_EQ(numbered.size(), static_cast<size_t>(programs));
        EXPECT_EQ(ReadTextFile(numbered.back()), program);
        EXPECT_EQ(doc_.Count(kCommUnknownRemoteCommand), 0) << "no program line was read as a command";
        machine_.Cancel();
    }
}

// 12 lines pass the program length of 10, so the machine is already reading a program when Cancel
// cuts it off. The file is checked as soon as Cancel returns, so the stop must be complete by
// then.
TEST_F(MachineRemoteTest, ProgramCutOffByCancelLeavesTheOldFile) {
    ASSERT_TRUE(machine_.RemoteStart());
    WriteTextFile(receiveDir() + "/KEEP", "GOOD");
    sim_.AnnounceSave("KEEP");
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteReceivingFile));
    std::string lines;
    for (int i = 0; i < 12; ++i)
        lines += "G1\r\n";
    sim_.Send(lines);
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteReadInitiated));
    machine_.Cancel();
    EXPECT_EQ(ReadTextFile(receiveDir() + "/KEEP"), "GOOD");
    EXPECT_FALSE(machine_.IsRemoteMode());
}

// Parent steps, both kinds of slash, a drive prefix and absolute paths each give an event of their
// own: five for LOAD, two for SAVE, under different codes. Zero bytes at the simulator show that
// no refused name led to a send.
TEST_F(MachineRemoteTest, NamesLeavingTheFolderAreRefused) {
    ASSERT_TRUE(machine_.RemoteStart());
    for (const char* name : {"../x", "a/b", "a\\b", "C:x", "/etc/passwd"})
        sim_.RequestLoad(name);
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteNameIncorrect, 5));
    for (const char* name : {"../evil", "/tmp/evil"})
        sim_.AnnounceSave(name);
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteReceiveNameMissing, 2));
    EXPECT_EQ(sim_.ReceivedSize(), 0u);
}

// The stalled simulator keeps the 400000 bytes from all leaving, so the send is still under way
// when the cancel request arrives. That request comes in on the line that carries the send, so
// receiving has to go on meanwhile.
TEST_F(MachineRemoteTest, CancelRequestStopsASend) {
    sim_.Stall();
    WriteTextFile(sendDir() + "/BIG", std::string(400000, 'X'));
    ASSERT_TRUE(machine_.RemoteStart());
    sim_.RequestLoad("BIG");
    ASSERT_TRUE(doc_.WaitFor(kCommWritingFile));
    sim_.RequestCancel();
    ASSERT_TRUE(doc_.WaitFor(kCommRemoteCancel));
    ASSERT_TRUE(doc_.WaitFor(kCommSendCancelled));
    ASSERT_TRUE(doc_.WaitFor(kCommWriteThreadDone));
    EXPECT_LT(sim_.ReceivedSize(), 400000u);
}

TEST_F(MachineRemoteTest, ASendTellsEachOfItsStepsOnce) {
    const std::string path = sendDir() + "/P1";
    WriteTextFile(path, "G0X0\r\nM30\r\n");
    ASSERT_TRUE(machine_.SendFile(path, true));
    ASSERT_TRUE(doc_.WaitFor(kCommWriteThreadDone));
    // The machine names the file it took, the port the file it queued and then the one it writes.
    EXPECT_EQ(doc_.Count(kCommWritingFileName), 1);
    EXPECT_EQ(doc_.TextOf(kCommWritingFileName), path);
    EXPECT_EQ(doc_.Count(kCommWriteQueued), 1);
    EXPECT_EQ(doc_.Count(kCommWritingFile), 1);
    EXPECT_EQ(doc_.TextOf(kCommWritingFile), path);
    EXPECT_EQ(doc_.Count(kCommWriteFinished), 1);
    EXPECT_EQ(doc_.Count(kCommWriteThreadDone), 1);
}

// A send names a program a neighbour may have turned into a FIFO or a device: it is refused at
// once with the open-failed line, and never holds the caller (the window thread) in the open.
TEST_F(MachineRemoteTest, ASendOfAnythingButARegularFileIsRefusedAtOnce) {
    const std::string fifo = sendDir() + "/O1000";
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and the
    // test provides no writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = sendDir() + "/O2000";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    int refusals = 0;
    for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        // Starts as true so that the false checked below has to come from SendFile.
        bool sent = true;
        EXPECT_TRUE(test_support::ReturnsWithoutAFifoWriter(fifo, [&] { sent = machine_.SendFile(path, true); }));
        EXPECT_FALSE(sent);
        EXPECT_EQ(doc_.Count(kCommOpenFileFailed), ++refusals);
    }
    EXPECT_EQ(doc_.TextOf(kCommOpenFileFailed), fifo) << "the line names the file";
    EXPECT_EQ(doc_.Count(kCommWriteQueued), 0);
}

TEST_F(MachineRemoteTest, UnknownLinesAreReported) {
    ASSERT_TRUE(machine_.RemoteStart());
    sim_.SendLine("HELLO");
    ASSERT_TRUE(doc_.WaitFor(kCommUnknownRemoteCommand));
    EXPECT_EQ(doc_.TextOf(kCommUnknownRemoteCommand), "HELLO\r\n");
}

TEST(ReceivedLines, SplitDataContinuesTheLineAndNulIsDropped) {
    CReceivedLineQueue q;
    // The explicit length keeps the NUL inside the text, where a plain C string would end. 13 is
    // the 12 characters up to the end of NEXT plus the literal's own closing NUL, so a trailing
    // NUL must be dropped as well.
    const std::string a = "(LO", b = std::string("AD O1\0)\nNEXT", 13);
    q.AddText(static_cast<uint32_t>(a.size()), reinterpret_cast<const uint8_t*>(a.data()));
    q.AddText(static_cast<uint32_t>(b.size()), reinterpret_cast<const uint8_t*>(b.data()));
    ASSERT_EQ(q.LineCount(), 2u);
    EXPECT_TRUE(q.LastLineIncomplete());
    EXPECT_EQ(q.TakeHead(), "(LOAD O1)\n");
    EXPECT_EQ(q.TakeHead(), "NEXT");
}

TEST(ReceivedLines, ALineWithoutEndKeepsItsHeadAndTheQueueStaysBounded) {
    CReceivedLineQueue q;
    const std::string endless(CReceivedLineQueue::kMaxLineLength * 3, 'X');
    for (int i = 0; i < 50; ++i)
        q.AddText(static_cast<uint32_t>(endless.size()), reinterpret_cast<const uint8_t*>(endless.data()));
    ASSERT_EQ(q.LineCount(), 1u);
    EXPECT_TRUE(q.LastLineIncomplete());
    EXPECT_EQ(q.HeldBytes(), CReceivedLineQueue::kMaxLineLength);
    EXPECT_EQ(q.DroppedBytes(), endless.size() * 50 - CReceivedLineQueue::kMaxLineLength);
    // The line end still closes the cut line, and the next line starts whole.
    const std::string rest = ")\n(LOAD O2)\n";
    q.AddText(static_cast<uint32_t>(rest.size()), reinterpret_cast<const uint8_t*>(rest.data()));
    ASSERT_EQ(q.LineCount(), 2u);
    // The ")" falls past the cut and is lost, but the line end is still stored, so the line comes
    // out one byte longer than kMaxLineLength. Without that byte the next request would run on
    // into the cut line.
    EXPECT_EQ(q.TakeHead(), std::string(CReceivedLineQueue::kMaxLineLength, 'X') + "\n");
    EXPECT_EQ(q.TakeHead(), "(LOAD O2)\n");
    EXPECT_EQ(q.HeldBytes(), 0u);
}

TEST(ReceivedLines, ManyLinesDropTheOldestPastTheLimit) {
    CReceivedLineQueue q;
    const std::string line = std::string(99, 'L') + "\n";
    const size_t lines = CReceivedLineQueue::kMaxBytes / line.size() + 40;
    for (size_t i = 0; i < lines; ++i)
        q.AddText(static_cast<uint32_t>(line.size()), reinterpret_cast<const uint8_t*>(line.data()));
    EXPECT_LE(q.HeldBytes(), CReceivedLineQueue::kMaxBytes);
    // Lines are dropped whole: the held bytes stay a multiple of the 100-byte line, with no torn
    // line at the head.
    EXPECT_EQ(q.HeldBytes(), q.LineCount() * line.size());
    EXPECT_EQ(q.DroppedBytes() + q.HeldBytes(), lines * line.size());
    EXPECT_FALSE(q.LastLineIncomplete());
}

// A NUL after a line end (tape leader, or padding behind a request) leaves the line complete:
// the next data starts a line of its own instead of running on into the request.
TEST(ReceivedLines, NulAfterALineEndLeavesTheLineComplete) {
    CReceivedLineQueue q;
    const std::string a("(LOAD O2)\n\0\0", 12), b("N1G0\n", 5), nuls("\0\0", 2);
    q.AddText(static_cast<uint32_t>(a.size()), reinterpret_cast<const uint8_t*>(a.data()));
    EXPECT_FALSE(q.LastLineIncomplete());
    q.AddText(static_cast<uint32_t>(b.size()), reinterpret_cast<const uint8_t*>(b.data()));
    q.AddText(static_cast<uint32_t>(nuls.size()), reinterpret_cast<const uint8_t*>(nuls.data()));
    ASSERT_EQ(q.LineCount(), 2u);
    EXPECT_FALSE(q.LastLineIncomplete());
    EXPECT_EQ(q.TakeHead(), "(LOAD O2)\n");
    EXPECT_EQ(q.TakeHead(), "N1G0\n");
}

TEST(RemoteParsing, NamesAfterTheKeyword) {
    CMachine m;
    // The name is what stands between the keyword and the closing bracket, with outer spaces
    // trimmed, so "(LOAD A CANCEL)" gives "A CANCEL". A keyword without a name is still found and
    // gives an empty name. Case matters: "load" does not match "LOAD".
    struct Case {
        const char* line;
        const char* keyword;
        bool found;
        const char* name;
    } cases[] = {{"(LOAD O1234)\r\n", "LOAD", true, "O1234"},
                 {"LOAD\r\n", "LOAD", true, ""},
                 {"(SAVE  PART7 )", "SAVE", true, "PART7"},
                 {"(load x)", "LOAD", false, ""},
                 {"(LOAD A CANCEL)", "LOAD", true, "A CANCEL"}};
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(m.ParseRemoteCommand(c.line, c.keyword, name), c.found) << c.line;
        if (c.found) {
            EXPECT_EQ(name, c.name) << c.line;
        }
    }
}

TEST(FileOperations, DataBlocksCoalesceWhileQueued) {
    CShopDoc doc;
    doc.EndViewUpdate();  // views are up: progress records are queued
    auto owned = std::make_unique<CMachine>("M");
    CMachine* m = owned.get();
    doc.AddMachine(std::move(owned));
    const uint8_t a[] = {'A', 'B'}, b[] = {'C'};
    m->SetShowReceived(true);
    // The second block starts at 102, right where the first one ends (100 + 2), and joins the
    // queued record instead of adding one: count 2 + 1 = 3, text AB + C.
    m->OnReadData(100, 2, 10, a);
    m->OnReadData(102, 1, 10, b);
    ASSERT_EQ(doc.QueuedRecordCount(), 1u);
    struct View : IShopView {
        std::vector<std::string> seen;
        void OnShopUpdate(CFileOperation* r) override {
            if (r)
                seen.push_back(std::to_string(r->m_Position) + "/" + std::to_string(r->m_Count) + "/" + r->m_Text);
        }
    } view;
    doc.AddView(&view);
    doc.ProcessQueuedOperations();
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0], "100/3/ABC");
    // One Lock giving a count of 1 shows that no reference is left over from queueing once the
    // record has been processed. Unlock balances the Lock.
    m->Record(kOperationReadData).Lock();
    EXPECT_EQ(m->Record(kOperationReadData).References(), 1);
    m->Record(kOperationReadData).Unlock();
}

}  // namespace
