// The port's threads against a simulated CNC on a pseudo-terminal. Time-outs are short and every
// wait is for an event (a status code, bytes on the line); nothing sleeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "port_fixture.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"
#include "shopfloor/received_file.h"
#include "support/temp_dir.h"
#include "tools/cnc_simulator/cnc_simulator.h"

namespace {

// Joins a port to a simulated CNC on a pseudo-terminal, with callback_ recording what the port's
// threads report. port_ is declared last and so destroyed first, while the callback and the device
// it uses still exist.
class PortDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_.SetCallback(&callback_);
        port_.SetDevicePath(sim_.SlavePath());
        port_.SetHandshakeCode(1);
        CComTimeouts timeouts;
        timeouts.ReceiveConstant = 20;  // reads come back quickly, so idle checks run often
        timeouts.ReceiveStopWait = 20000;
        timeouts.SendStopWait = 20000;
        port_.SetTimeouts(timeouts);
        callback_.RemoteCommandTimeout = 0;
    }
    // A send of a file the CNC holds back with XOFF (XON/XOFF handshake): under way, going nowhere.
    void StartStalledSend(size_t size) {
        port_.SetHandshakeCode(2);
        ASSERT_TRUE(port_.Open());  // an XOFF only stops a line that has flow control on
        sim_.SendXoff();
        // Without this wait the send could start before the XOFF takes effect, and some or all of
        // the file would slip out.
        ASSERT_TRUE(sim_.WaitUntilPortStopped());
        ASSERT_TRUE(port_.SendFile(File("big.nc", std::string(size, 'G'))));
        ASSERT_TRUE(callback_.WaitForWriteStarts(1));
    }

    std::string File(const std::string& name, const std::string& text) {
        const std::string path = dir_.Join(name);
        WriteTextFile(path, text);
        return path;
    }

    test_support::ScopedTempDir dir_;
    cnc::Simulator sim_;
    RecordingCallback callback_;
    CComPort port_;
};

TEST_F(PortDriverTest, SendFramesLinesAndCountsIncrements) {
    // The start string goes before each line and the end string before its line end, so G1\r\n
    // becomes NG1;\r\n. With an increment after every 1 line, "%" stands between the two lines but
    // not after the last one.
    struct Case {
        std::string increment;
        uint32_t every;
        std::string expected;
    } cases[] = {{"", 0, "NG1;\r\nNG2;\r\n"}, {"%", 1, "NG1;\r\n%NG2;\r\n"}};
    for (const Case& c : cases) {
        sim_.ClearReceived();
        callback_.LineSendStart = "N";
        callback_.LineSendEnd = ";";
        callback_.IncrementSend = c.increment;
        callback_.IncrementSendNumberLines = c.every;
        // The callback keeps its counts across the cases, so each one waits for one event more
        // than there were before its send.
        const int before = callback_.Count(kCommWriteThreadDone);
        ASSERT_TRUE(port_.SendFile(File("p.nc", "G1\r\nG2\r\n")));
        ASSERT_TRUE(callback_.WaitForCode(kCommWriteThreadDone, before + 1));
        ASSERT_TRUE(sim_.WaitForSize(c.expected.size())) << sim_.Received();
        EXPECT_EQ(sim_.Received(), c.expected);
    }
}

// The pauses after each character and each line hold the send back: it takes at least their sum.
// (A lower bound only: a slow machine makes it longer, never shorter.)
TEST_F(PortDriverTest, CharacterAndLineDelaysPaceTheSend) {
    // The line end counts as a character too: "A\nB\n" is 4 characters and 2 lines, so at least 4
    // * 20 + 2 * 100 = 280 ms. The other two cases need 360 ms and 240 ms.
    struct Case {
        int character, line;
        std::string text;
        int leastMs;
    } cases[] = {
        {0, 120, "A\nB\nC\n", 3 * 120},
        {40, 0, "ABCDEF", 6 * 40},
        {20, 100, "A\nB\n", 4 * 20 + 2 * 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim_.ClearReceived();
        port_.SetDelays(c.character, c.line);
        const int before = callback_.Count(kCommWriteThreadDone);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(port_.SendFile(File("paced.nc", c.text)));
        ASSERT_TRUE(callback_.WaitForCode(kCommWriteThreadDone, before + 1));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(sim_.WaitForSize(c.text.size()));
        EXPECT_EQ(sim_.Received(), c.text);
        EXPECT_GE(took.count(), c.leastMs);
    }
}

TEST_F(PortDriverTest, SendTranslationTableAndProgramStrings) {
    // In the first case the CR is removed before one is added in front of each LF, so "A\r\nB\n",
    // with its mixed line ends, comes out as "A\r\nB\r\n" with no doubled CR. With flags 0 the
    // text passes unchanged, and a last line without an end gets none.
    struct Case {
        uint32_t flags;
        std::string input, expected;
    } cases[] = {
        {kCharSendRemoveCr | kCharSendAddCrBeforeLf, "A\r\nB\n", "%\r\nA\r\nB\r\n%"},
        {kCharSendAddLfAfterCr, "A\rB\r", "%\r\nA\r\nB\r\n%"},
        {kCharSendRemoveLf, "A\nB\n", "%\r\nAB%"},
        {0, "A\r\nB", "%\r\nA\r\nB%"},
    };
    // The program strings bypass the translation: in the kCharSendRemoveLf case the LF in "%\r\n"
    // still goes out, while those in the file are dropped.
    callback_.ProgramSendStart = "%\r\n";
    callback_.ProgramSendEnd = "%";
    for (const Case& c : cases) {
        sim_.ClearReceived();
        callback_.CharacterFlags = c.flags;
        const int before = callback_.Count(kCommWriteThreadDone);
        ASSERT_TRUE(port_.SendFile(File("t.nc", c.input)));
        ASSERT_TRUE(callback_.WaitForCode(kCommWriteThreadDone, before + 1));
        ASSERT_TRUE(sim_.WaitForSize(c.expected.size()));
        EXPECT_EQ(sim_.Received(), c.expected) << c.flags;
    }
}

TEST_F(PortDriverTest, QueuedFilesGoOutInOrderInsideOneConversation) {
    // The conversation strings go out once around the whole queue, the program strings around each
    // file. One write thread serves all three files, hence a single done event against three
    // queued ones.
    callback_.ConversationSendStart = "<";
    callback_.ConversationSendEnd = ">";
    callback_.ProgramSendStart = "[";
    callback_.ProgramSendEnd = "]";
    sim_.Stall();  // holds the first file on the line so the others queue behind it
    const std::string big(200000, 'x');
    ASSERT_TRUE(port_.SendFile(File("a.nc", big)));
    ASSERT_TRUE(port_.SendFile(File("b.nc", "B")));
    ASSERT_TRUE(port_.SendFile(File("c.nc", "C")));
    sim_.Resume();
    ASSERT_TRUE(callback_.WaitForCode(kCommWriteThreadDone));
    const std::string expected = "<[" + big + "][B][C]>";
    ASSERT_TRUE(sim_.WaitForSize(expected.size()));
    EXPECT_EQ(sim_.Received(), expected);
    EXPECT_EQ(callback_.Count(kCommWriteQueued), 3);
    EXPECT_EQ(callback_.Count(kCommWriteThreadDone), 1);
}

TEST_F(PortDriverTest, WaitForCncHoldsTheSendUntilTheStartCharacter) {
    int sends = 0;
    for (int handshake : {2, 5}) {
        sim_.ClearReceived();
        ASSERT_TRUE(port_.SetHandshakeCode(handshake));  // refused while a send is still under way
        // Set for both handshakes, but it takes effect for 5 alone: there the send starts on 0x12,
        // while handshake 2 still starts on the standard XON, 0x11.
        port_.SetFlowCharacters(0x12, 0x14);
        port_.SetWaitForCnc(true);
        const size_t starts = callback_.WriteStarts().size();
        ASSERT_TRUE(port_.SendFile(File("w.nc", "PROGRAM")));
        ASSERT_TRUE(callback_.WaitForWriteStarts(starts + 1));  // the announcement comes before the wait
        EXPECT_EQ(callback_.WriteStarts().back(), dir_.Join("w.nc") + ":0");
        sim_.Send("noise");  // dropped while waiting
        ASSERT_TRUE(sim_.WaitUntilSent());
        EXPECT_EQ(sim_.ReceivedSize(), 0u);
        sim_.Send(std::string(1, handshake == 5 ? '\x12' : '\x11'));
        ASSERT_TRUE(sim_.WaitForText("PROGRAM"));
        EXPECT_EQ(sim_.Received(), "PROGRAM");
        ++sends;
        ASSERT_TRUE(callback_.WaitForCode(kCommWriteThreadDone, sends));
        // The thread reports done before it drains the line and lets the port go: the next
        // handshake can only be set once the port has closed.
        ASSERT_TRUE(callback_.WaitForCode(kCommClosingFile, sends));
    }
}

// Both files are dropped by one cancel, which gives one event and not one per file. The checks
// follow CancelSend without a wait, so it must not return until the send has ended and the port is
// closed.
TEST_F(PortDriverTest, CancelWhileWaitingForCncReportsOnceAndEmptiesTheQueue) {
    port_.SetHandshakeCode(2);
    port_.SetWaitForCnc(true);
    ASSERT_TRUE(port_.SendFile(File("a.nc", "A")));
    ASSERT_TRUE(port_.SendFile(File("b.nc", "B")));
    ASSERT_TRUE(callback_.WaitForWriteStarts(1));
    port_.CancelSend();
    EXPECT_EQ(callback_.Count(kCommSendCancelled), 1);
    EXPECT_FALSE(port_.IsSending());
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(sim_.ReceivedSize(), 0u);
}

TEST_F(PortDriverTest, XoffWithoutXonStallsUntilCancelled) {
    // A failing ASSERT inside the helper returns from the helper alone. This wrapper ends the test
    // as well, so it doesn't go on to cancel a send that was never stalled.
    ASSERT_NO_FATAL_FAILURE(StartStalledSend(300000));
    port_.CancelSend();
    EXPECT_GE(callback_.Count(kCommSendCancelled), 1);
    EXPECT_FALSE(port_.IsSending());
    EXPECT_LT(sim_.ReceivedSize(), 300000u);
}

TEST_F(PortDriverTest, CancelsFromSeveralThreadsAtOnceStopTheSendOnce) {
    // A remote cancel on the receive thread and a close on the user's thread can stop one send
    // together: each must leave the thread slot to whoever reaps it.
    ASSERT_NO_FATAL_FAILURE(StartStalledSend(300000));
    // Four callers race to stop the one stalled send. More than one may report the cancel, so that
    // count has a lower bound, while none may report a hung thread.
    std::vector<std::thread> stoppers;
    for (int i = 0; i < 4; ++i)
        stoppers.emplace_back([this] { port_.CancelSend(); });
    for (std::thread& stopper : stoppers)
        stopper.join();
    EXPECT_FALSE(port_.IsSending());
    EXPECT_GE(callback_.Count(kCommSendCancelled), 1);
    EXPECT_EQ(callback_.Count(kCommThreadHung), 0);
    // The port sends again afterwards.
    sim_.SendXon();
    ASSERT_TRUE(sim_.WaitUntilSent());
    ASSERT_TRUE(port_.SendFile(File("next.nc", "NEXT")));
    ASSERT_TRUE(sim_.WaitForText("NEXT"));
}

TEST_F(PortDriverTest, ReceiveIntoFileTranslatesAndEndsOnTheFileTimeout) {
    callback_.CharacterFlags = kCharReceiveRemoveCr;
    // Silence after the last byte ends the file and then the receive, without a cancel. The target
    // is read after the thread reports done, when the old content has been replaced.
    callback_.ReceiveFileTimeout = 30;
    const std::string target = dir_.Join("in.nc");
    WriteTextFile(target, "OLD");
    ASSERT_TRUE(port_.StartReceive(target));
    sim_.Send("G1\r\nG2\r\n");
    ASSERT_TRUE(callback_.WaitForCode(kCommReadFileTimeout));
    ASSERT_TRUE(callback_.WaitForCode(kCommReadThreadDone));
    EXPECT_EQ(ReadTextFile(target), "G1\nG2\n");
    EXPECT_EQ(callback_.Received(), "G1\nG2\n");
}

TEST_F(PortDriverTest, AddLfAfterCrDeliversAFullBufferOfCrInPieces) {
    std::vector<uint8_t> out(2048);
    const std::vector<uint8_t> crs(2048, '\r');
    size_t offset = 0, total = 0, pieces = 0;
    // Each CR becomes two bytes, so 2048 of them give 4096, twice what the output buffer holds,
    // and need at least two calls. The caller moves on by consumed, not by the input size; the
    // check that consumed is above zero keeps the loop from running forever.
    while (offset < crs.size()) {
        size_t consumed = 0, produced = 0;
        CComPort::TranslateReceived(kCharReceiveAddLfAfterCr, crs.data() + offset, crs.size() - offset, out.data(),
                                    out.size(), consumed, produced);
        ASSERT_GT(consumed, 0u);
        offset += consumed;
        total += produced;
        ++pieces;
    }
    EXPECT_EQ(total, 4096u);
    EXPECT_GT(pieces, 1u);
}

// Received bytes go to the partial file, and the target is left alone until a receive completes.
// The wait for all 11 characters makes sure the cancel comes after they have arrived, so the
// partial file's content is known.
TEST_F(PortDriverTest, ReceiveCancelledMidTransferKeepsTheOldFile) {
    const std::string target = dir_.Join("keep.nc");
    WriteTextFile(target, "GOOD OLD PROGRAM");
    ASSERT_TRUE(port_.StartReceive(target));
    sim_.Send("HALF A PROG");
    ASSERT_TRUE(callback_.WaitForReceived(11));
    port_.CancelReceive();
    EXPECT_EQ(ReadTextFile(target), "GOOD OLD PROGRAM");
    EXPECT_EQ(ReadTextFile(CSerialReceivedFile::PartialPath(target)), "HALF A PROG");
    EXPECT_EQ(callback_.Count(kCommReceiveCancelled), 1);
    EXPECT_FALSE(port_.IsOpen());
}

TEST_F(PortDriverTest, VanishingDeviceEndsTheReceiveWithAnErrorAndLosesNothing) {
    const std::string target = dir_.Join("v.nc");
    WriteTextFile(target, "PREVIOUS");
    ASSERT_TRUE(port_.StartReceive(target));
    sim_.Send("PART OF A PROGRAM");
    // All 17 characters must be in before the hang-up; otherwise the device could vanish with some
    // of them unread and the partial file would fall short.
    ASSERT_TRUE(callback_.WaitForReceived(17));
    sim_.HangUp();
    ASSERT_TRUE(callback_.WaitForCode(kCommReadThreadDone));
    EXPECT_EQ(callback_.Count(kCommCommunicationError), 1);
    EXPECT_EQ(ReadTextFile(target), "PREVIOUS");
    EXPECT_EQ(ReadTextFile(CSerialReceivedFile::PartialPath(target)), "PART OF A PROGRAM");
    port_.Close();
    EXPECT_FALSE(port_.IsOpen());
}

// A full disk in the middle of a receive (a file size limit stands for it): the receive ends as
// failed on its own, the old program stays byte for byte, and the log names the failure and what
// the kept file really holds.
TEST_F(PortDriverTest, AFailedWriteEndsTheReceiveAsFailedAndKeepsTheOldProgram) {
    const std::string target = dir_.Join("O1000.NC");
    WriteTextFile(target, "GOOD OLD PROGRAM");
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Without this the signal's default action would end the test process at the first write past
    // the limit, instead of letting that write return an error.
    const sighandler_t previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = previous;
    lowered.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    ASSERT_TRUE(port_.StartReceive(target));
    sim_.Send(std::string(20000, 'X'));
    // The result is checked after the limit and the handler are restored, so a time-out here can't
    // leave the lowered limit to later tests. No cancel is sent: the failed write itself has to
    // end the thread.
    const bool ended = callback_.WaitForCode(kCommReadThreadDone);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(ended) << "the receive ends by itself";
    EXPECT_EQ(ReadTextFile(target), "GOOD OLD PROGRAM");
    EXPECT_EQ(callback_.Count(kCommWriteFileFailed), 1);
    EXPECT_NE(callback_.TextOf(kCommWriteFileFailed).find(target), std::string::npos);
    const std::string partial = CSerialReceivedFile::PartialPath(target);
    EXPECT_EQ(ReadTextFile(partial), std::string(4096, 'X'));
    EXPECT_EQ(callback_.TextOf(kCommClosingFile), partial + " (4096 bytes)");
    port_.Close();
}

TEST_F(PortDriverTest, VanishingDeviceEndsTheSend) {
    // With the simulator not taking data, 500000 bytes keep the send under way until the hang-up,
    // which has to end it without a cancel.
    sim_.Stall();
    ASSERT_TRUE(port_.SendFile(File("s.nc", std::string(500000, 'S'))));
    ASSERT_TRUE(callback_.WaitForWriteStarts(1));
    sim_.HangUp();
    ASSERT_TRUE(callback_.WaitForCode(kCommWriteThreadDone));
    EXPECT_GE(callback_.Count(kCommCommunicationError), 1);
    port_.Close();
}

TEST_F(PortDriverTest, IdleCallsRepeatWithoutAFileAndNeverWithZero) {
    callback_.RemoteCommandTimeout = 10;
    // An empty path receives without a file. Three idle calls show that they repeat while the line
    // is silent.
    ASSERT_TRUE(port_.StartReceive(""));
    ASSERT_TRUE(callback_.WaitForIdles(3));
    port_.CancelReceive();
    EXPECT_FALSE(port_.IsReceiving());
}

TEST_F(PortDriverTest, CloseWhileBothThreadsRunEndsThem) {
    sim_.Stall();
    ASSERT_TRUE(port_.StartReceive(""));
    ASSERT_TRUE(port_.SendFile(File("s.nc", std::string(400000, 'S'))));
    ASSERT_TRUE(callback_.WaitForWriteStarts(1));
    // Close has to stop a blocked send and a waiting receive before it returns, since the state is
    // checked right after it. Neither thread is cancelled beforehand.
    port_.Close();
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_FALSE(port_.IsSending());
    EXPECT_FALSE(port_.IsReceiving());
    // The port works again afterwards.
    sim_.Resume();
    sim_.ClearReceived();
    ASSERT_TRUE(port_.SendFile(File("t.nc", "AGAIN")));
    ASSERT_TRUE(sim_.WaitForText("AGAIN"));
}

TEST_F(PortDriverTest, TerminalTextGoesOutAtOnce) {
    EXPECT_FALSE(port_.SendText("X"));  // not open
    ASSERT_TRUE(port_.Open());
    // One control byte goes out by itself, with no program or line strings around it. SendText
    // doesn't open the port, as the refused call above shows.
    EXPECT_TRUE(port_.SendText(std::string("\x03", 1)));
    ASSERT_TRUE(sim_.WaitForSize(1));
    EXPECT_EQ(sim_.Received(), "\x03");
}

TEST_F(PortDriverTest, NoisyLineStillDeliversEveryByte) {
    sim_.SetNoise(2);
    ASSERT_TRUE(port_.StartReceive(""));
    sim_.Send("ABC");
    // The noise setting of 2 adds two bytes to each one sent, so "ABC" arrives as 3 * (1 + 2) = 9
    // bytes. The first is still A, so the noise doesn't come ahead of the data.
    ASSERT_TRUE(callback_.WaitForReceived(9));
    EXPECT_EQ(callback_.Received().size(), 9u);
    EXPECT_EQ(callback_.Received()[0], 'A');
    port_.CancelReceive();
}

}  // namespace
