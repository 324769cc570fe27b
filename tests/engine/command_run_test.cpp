// End-to-end runs of a command through its protocol chain with the test plug-ins: files sent and
// received byte for byte, serving mode, longer chains, failures, cancellation and the forced end.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "celltree/node_run_services.h"
#include "command_run_fixture.h"
#include "engine/run/received_file.h"
#include "engine/run/run_bridge.h"
#include "foundation/settings.h"
#include "platform/result_codes.h"
#include "security/security_items.h"
#include "support/recording_run_services.h"
#include "support/temp_dir.h"

namespace {

using engine_test::kFirst;
using engine_test::kHosted;
using engine_test::kLast;
using engine_test::kLoop;
using engine_test::kMiddle;
using engine_test::MakeProtocolNode;
using engine_test::PluginKind;

using engine_test::CommandRunTest;
using engine_test::FilesIn;
using engine_test::kRunTimeoutMs;
using engine_test::Pattern;
using engine_test::ReadAll;
using engine_test::WriteAll;

// ---- Sending ------------------------------------------------------------------------------------

// What a plug-in sees at a run's end and at the close of its document, in this order (the plug-in
// guide's lifecycle section states the same order).
TEST_F(CommandRunTest, TheEndOfARunAndTheCloseOfTheDocumentCallTheChainInThisOrder) {
    AddProtocol(kFirst);
    AddProtocol(kLast, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/O1000.NC", Pattern(3000, 4));
    const auto lifecycleCalls = [](const std::vector<std::string>& lines) {
        std::vector<std::string> calls;
        for (const std::string& line : lines) {
            const std::string call = line.substr(0, line.find(' ', line.find(' ') + 1));  // "first Initialize"
            for (const char* name : {" Initialize", " Open", " Close", " Cancel", " Finalize"})
                if (call.size() >= std::strlen(name) &&
                    call.compare(call.size() - std::strlen(name), std::string::npos, name) == 0)
                    calls.push_back(call);
            if (line.find(" IOCTL 120") != std::string::npos)
                calls.push_back(line);
        }
        return calls;
    };
    ASSERT_TRUE(RunToEnd({nc_ + "/O1000.NC"}));
    // The first protocol forwards what it is given ("last Open", "last Close", "last Cancel").
    EXPECT_EQ(lifecycleCalls(TakeJournalPlain()),
              (std::vector<std::string>{"last Initialize", "first Initialize", "first Open", "last Open",
                                        // the run's end: cancel, close, the port
                                        "first Cancel", "last Cancel", "first Close", "last Close", "last IOCTL 120",
                                        // the end of the run's threads: cancel and the port again
                                        "first Cancel", "last Cancel", "last IOCTL 120"}));
    // The document closes: cancel, the port, then finalize on every protocol; no close.
    doc_.reset();
    EXPECT_EQ(
        lifecycleCalls(TakeJournalPlain()),
        (std::vector<std::string>{"first Cancel", "last Cancel", "last IOCTL 120", "first Finalize", "last Finalize"}));
}

// A chain let go outside a run (the command's Properties rebuild it; a command that never ran goes
// with its document at the program's exit) is cancelled and its port closed before it is finalised.
TEST_F(CommandRunTest, AChainLetGoOutsideARunIsCancelledAndItsPortClosedBeforeItsFinalize) {
    AddProtocol(kFirst);
    AddProtocol(kLast, Device());
    const auto windDown = [](const std::vector<std::string>& lines) {
        std::vector<std::string> calls;
        for (const std::string& line : lines)
            for (const char* name : {" Cancel", " Finalize", " IOCTL 120"})
                if (line.find(name) != std::string::npos)
                    calls.push_back(line.substr(0, line.find(name) + std::strlen(name)));
        return calls;
    };
    const std::vector<std::string> expected{"first Cancel", "last Cancel", "last IOCTL 120", "first Finalize",
                                            "last Finalize"};
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournalPlain();
    command_->RebuildProtocolChain();
    EXPECT_EQ(windDown(TakeJournalPlain()), expected) << "the Properties";
    doc_.reset();
    EXPECT_EQ(windDown(TakeJournalPlain()), expected) << "the exit";
}

TEST_F(CommandRunTest, SendsOneFileInPiecesOf2048Bytes) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(5000, 1);
    WriteAll(nc_ + "/O1000.NC", data);
    ASSERT_TRUE(RunToEnd({nc_ + "/O1000.NC"}));
    EXPECT_EQ(ReadAll(device_ + "/O1000.NC"), data);

    const auto writes = engine_test::LinesWith(TakeJournalPlain(), "loop Write ");
    std::vector<std::string> wanted = {"Write 300 ",
                                       "Write 301 ",
                                       "Write 302 -> 302 r=0 len=2048",
                                       "Write 302 -> 302 r=0 len=2048",
                                       "Write 302 -> 302 r=0 len=904",
                                       "Write 303 ",
                                       "Write 304 "};
    ASSERT_EQ(writes.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_NE(writes[i].find(wanted[i]), std::string::npos) << writes[i];
    EXPECT_TRUE(Logged("Completed sending 5000 bytes from file " + nc_ + "/O1000.NC"));
    EXPECT_TRUE(Logged("No more files"));  // the send list ran out: the send side says so and ends
    ExpectIdleAfterRun();
}

// A send stopped inside its file ends that file as cancelled: the protocol is told
// WRITEFILECANCEL (never WRITEFILEDONE) and the log says how far it got.
TEST_F(CommandRunTest, ASendStoppedInsideItsFileEndsItCancelled) {
    AddProtocol(kLoop, Device("delay_ms=20000"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/LONG.NC", Pattern(40000, 5));
    std::vector<std::string> files{nc_ + "/LONG.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(WaitForJournal("Write 301 "));  // the file started; its first data write now waits
    ASSERT_TRUE(CancelAndWait());

    const auto writes = engine_test::LinesWith(TakeJournalPlain(), "loop Write ");
    EXPECT_TRUE(engine_test::LinesWith(writes, "Write 303 ").empty());
    EXPECT_EQ(engine_test::LinesWith(writes, "Write 309 ").size(), 1u);
    EXPECT_TRUE(Logged("Cancelled after sending"));
    EXPECT_FALSE(Logged("Completed sending"));
    ExpectIdleAfterRun();
}

// The device ends a file itself (WRITEFILEDONE answering a data message): the file's send stops
// there without an end of the side's own, and the next file follows.
TEST_F(CommandRunTest, TheDevicesOwnFileEndEndsTheFile) {
    AddProtocol(kLoop, Device("filedone_at=1"));
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string first = Pattern(5000, 3), second = Pattern(100, 4);
    WriteAll(nc_ + "/A.NC", first);
    WriteAll(nc_ + "/B.NC", second);
    ASSERT_TRUE(RunToEnd({nc_ + "/A.NC", nc_ + "/B.NC"}));
    EXPECT_EQ(ReadAll(device_ + "/A.NC"), first.substr(0, 2048));
    EXPECT_EQ(ReadAll(device_ + "/B.NC"), second);
    const auto writes = engine_test::LinesWith(TakeJournalPlain(), "loop Write ");
    EXPECT_EQ(engine_test::LinesWith(writes, "Write 302 ").size(), 2u);
    EXPECT_TRUE(engine_test::LinesWith(writes, "Write 303 ").empty());
    EXPECT_TRUE(engine_test::LinesWith(writes, "Write 309 ").empty());
    ExpectIdleAfterRun();
}

// An empty file goes out as a file with no data; a path of 2048 bytes fills the file start's
// message to its last byte and reaches the device whole.
TEST_F(CommandRunTest, AnEmptyFileAndANameFillingTheMessageAreSent) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    std::string longPath = nc_;
    while (PROTOCOL_MESSAGE_DATA_SIZE - longPath.size() > 256)
        longPath += "/" + std::string(200, 'd');
    std::filesystem::create_directories(longPath);
    const std::string longName = std::string(PROTOCOL_MESSAGE_DATA_SIZE - longPath.size() - 1, 'N');
    longPath += "/" + longName;
    ASSERT_EQ(longPath.size(), size_t{PROTOCOL_MESSAGE_DATA_SIZE});
    const std::string data = Pattern(3000, 7);
    WriteAll(nc_ + "/EMPTY.NC", "");
    WriteAll(longPath, data);
    ASSERT_TRUE(RunToEnd({nc_ + "/EMPTY.NC", longPath}));
    ASSERT_TRUE(std::filesystem::exists(device_ + "/EMPTY.NC"));
    EXPECT_EQ(ReadAll(device_ + "/EMPTY.NC"), "");
    EXPECT_EQ(ReadAll(device_ + "/" + longName), data);
    EXPECT_TRUE(Logged("Completed sending 0 bytes from file " + nc_ + "/EMPTY.NC"));
    const auto writes = engine_test::LinesWith(TakeJournalPlain(), "loop Write ");
    EXPECT_EQ(engine_test::LinesWith(writes, "Write 303 ").size(), 2u);  // each file ends complete
    EXPECT_TRUE(engine_test::LinesWith(writes, "Write 309 ").empty());
    ExpectIdleAfterRun();
}

// A name with a resume marker sends the file from that offset on.
TEST_F(CommandRunTest, AResumedSendStartsAtItsOffset) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(5000, 9);
    WriteAll(nc_ + "/R.NC", data);
    ASSERT_TRUE(RunToEnd({nc_ + "/R.NC" + std::string("\x01r1000")}));
    EXPECT_EQ(ReadAll(device_ + "/R.NC"), data.substr(1000));
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, SendsSeveralFilesAndAFolderSearch) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::vector<std::string> names = {"A.NC", "B.NC", "C.NC"};
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i) {
        WriteAll(nc_ + "/" + names[i], Pattern(3000 * (i + 1), static_cast<unsigned>(i)));
        paths.push_back(nc_ + "/" + names[i]);
    }
    ASSERT_TRUE(RunToEnd(paths));
    for (const auto& name : names)
        EXPECT_EQ(ReadAll(device_ + "/" + name), ReadAll(nc_ + "/" + name)) << name;

    // The same files again through the command's own mask, every match sent.
    std::filesystem::remove_all(device_);
    std::filesystem::create_directories(device_);
    command_->StartupFile = "*.NC";
    command_->SetSendAllFiles(true);
    ASSERT_TRUE(RunToEnd({}));
    EXPECT_EQ(FilesIn(device_), names);
    for (const auto& name : names)
        EXPECT_EQ(ReadAll(device_ + "/" + name), ReadAll(nc_ + "/" + name)) << name;
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, ThreeProtocolChainWithPassThroughLayer) {
    AddProtocol(kFirst);
    AddProtocol(kMiddle);
    AddProtocol(kLast, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(10000, 7);
    WriteAll(nc_ + "/P1.NC", data);
    ASSERT_TRUE(RunToEnd({nc_ + "/P1.NC"}));
    EXPECT_EQ(ReadAll(device_ + "/P1.NC"), data);
    // Every layer saw the data messages on their way to the device.
    const auto journal = TakeJournalPlain();
    EXPECT_EQ(engine_test::LinesWith(journal, "middle Write 302").size(), 5u);
    EXPECT_EQ(engine_test::LinesWith(journal, "last Write 302").size(), 5u);
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, HostedProtocolInTheChain) {
    AddProtocol(kFirst);
    AddProtocol(kHosted);
    AddProtocol(kLast, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(4097, 9);
    WriteAll(nc_ + "/H.NC", data);
    ASSERT_TRUE(RunToEnd({nc_ + "/H.NC"}));
    EXPECT_EQ(ReadAll(device_ + "/H.NC"), data);
    EXPECT_FALSE(engine_test::LinesWith(TakeJournalPlain(), "hosted Initialize mode=0x").empty());
    ExpectIdleAfterRun();
}

// ---- Receiving ----------------------------------------------------------------------------------

TEST_F(CommandRunTest, ReceivesNamedFilesAndBacksUpThePreviousOne) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferReceive);
    command_->BackupDirectory = temp_.Join("backup");
    WriteAll(device_ + "/R1.NC", Pattern(7000, 3));
    WriteAll(device_ + "/R2.NC", Pattern(100, 4));
    WriteAll(nc_ + "/R1.NC", "old program");
    ASSERT_TRUE(RunToEnd({"R1.NC", "R2.NC"}));
    EXPECT_EQ(ReadAll(nc_ + "/R1.NC"), ReadAll(device_ + "/R1.NC"));
    EXPECT_EQ(ReadAll(nc_ + "/R2.NC"), ReadAll(device_ + "/R2.NC"));
    EXPECT_EQ(FilesIn(nc_), (std::vector<std::string>{"R1.NC", "R2.NC"}));  // no temporary file left
    ASSERT_EQ(FilesIn(temp_.Join("backup")).size(), 1u);
    EXPECT_EQ(ReadAll(temp_.Join("backup") + "/" + FilesIn(temp_.Join("backup"))[0]), "old program");
    EXPECT_TRUE(Logged("Completed receiving 7000 bytes to file " + nc_ + "/R1.NC"));
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, SendThenReceiveGivesTheSameBytes) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(300000, 5);
    WriteAll(nc_ + "/BIG.NC", data);
    ASSERT_TRUE(RunToEnd({nc_ + "/BIG.NC"}));
    std::filesystem::remove(nc_ + "/BIG.NC");
    command_->SetInitialTransferFlags(kTransferReceive);
    ASSERT_TRUE(RunToEnd({"BIG.NC"}));
    EXPECT_EQ(ReadAll(nc_ + "/BIG.NC"), data);
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, OutsideNamesNeverLeaveTheCommandsFolders) {
    // The machine announces names of its own choice: names with "..", full paths outside the
    // folder and names through a linked folder that points outside are refused with a reason;
    // nothing is written outside the folder.
    const std::string outside = temp_.Join("outside");
    std::filesystem::create_directories(outside);
    ASSERT_EQ(symlink(outside.c_str(), (nc_ + "/LINKDIR").c_str()), 0);
    // A sibling folder whose name starts with the command folder's ("nc2" beside "nc").
    const std::string sibling = nc_ + "2";
    std::filesystem::create_directories(sibling);
    AddProtocol(kLoop, "serve=1;serve_file=../escape.nc;serve_file=" + outside + "/full.nc;serve_file=" + sibling +
                           "/SIB.NC;serve_file=LINKDIR/ESC.NC;serve_file=GOOD.NC");
    command_->SetInitialTransferFlags(0);
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(mill_->WaitForNote(kReceiveConfirmed, "GOOD.NC"));
    ASSERT_TRUE(CancelAndWait());
    EXPECT_EQ(ReadAll(nc_ + "/GOOD.NC"), "serve:GOOD.NC\n");
    EXPECT_FALSE(std::filesystem::exists(temp_.Path() + "/escape.nc"));
    EXPECT_TRUE(FilesIn(outside).empty());
    EXPECT_TRUE(FilesIn(sibling).empty());
    EXPECT_TRUE(Logged("'..' component is not allowed"));
    EXPECT_TRUE(Logged("File name LINKDIR/ESC.NC refused (outside the command's folders)"));
    EXPECT_TRUE(Logged("File name " + outside + "/full.nc refused (outside the command's folders)"));
    EXPECT_TRUE(Logged("File name " + sibling + "/SIB.NC refused (outside the command's folders)"));
    // The refused files were never confirmed to the machine.
    EXPECT_EQ(mill_->NotesWith(kReceiveConfirmed).size(), 1u);
    EXPECT_EQ(mill_->NotesWith(kReceiveFailed).size(), 4u);
}

// ---- The loopback's device folder ---------------------------------------------------------------
// The device keeps a file on disk, never whole in memory: a sent file grows block by block, and a
// received one is read from the device file as the transfer goes. The run benchmarks rely on it to
// time the engine rather than the test device.

// A journal sink of one plug-in module for a scope: later lines no longer reach it.
class ScopedJournalSink {
public:
    ScopedJournalSink(const engine_test::PluginModule& module, void (*sink)(void*, const char*), void* context)
        : module_(module) {
        module_.SetSink(sink, context);
    }
    ~ScopedJournalSink() { module_.SetSink(nullptr, nullptr); }
    ScopedJournalSink(const ScopedJournalSink&) = delete;
    ScopedJournalSink& operator=(const ScopedJournalSink&) = delete;

private:
    const engine_test::PluginModule& module_;
};

// What the device file holds each time the loopback journals a data message (the journal line comes
// once the call is done). The sink runs on the plug-in's thread.
struct DeviceFileWatch {
    DeviceFileWatch(std::string file, std::string line) : path(std::move(file)), dataLine(std::move(line)) {}

    std::string path;
    std::string dataLine;  // the journal text of a data message
    std::mutex mutex;
    std::vector<long long> sizes;  // -1: no file yet

    static void Sink(void* context, const char* line) {
        auto* watch = static_cast<DeviceFileWatch*>(context);
        if (std::strstr(line, watch->dataLine.c_str()) == nullptr)
            return;
        struct stat info {};
        const long long size = ::stat(watch->path.c_str(), &info) == 0 ? info.st_size : -1;
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->sizes.push_back(size);
    }
};

TEST_F(CommandRunTest, LoopbackWritesASentFileToTheDeviceAsItArrives) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(1 << 20, 12);
    WriteAll(nc_ + "/LARGE.NC", data);
    DeviceFileWatch watch(device_ + "/LARGE.NC", "Write 302 -> 302 r=0 len=2048");
    ScopedJournalSink sink(Module(kLoop), &DeviceFileWatch::Sink, &watch);
    ASSERT_TRUE(RunToEnd({nc_ + "/LARGE.NC"}));
    EXPECT_EQ(ReadAll(device_ + "/LARGE.NC"), data);

    // After the n-th block of 2048 bytes the file holds all but what one buffer of the device keeps.
    constexpr long long kBound = 256 * 1024;
    std::lock_guard<std::mutex> lock(watch.mutex);
    ASSERT_EQ(watch.sizes.size(), data.size() / 2048);
    for (size_t n = 1; n <= watch.sizes.size(); ++n)
        ASSERT_GE(watch.sizes[n - 1], static_cast<long long>(n * 2048) - kBound) << "after block " << n;
}

TEST_F(CommandRunTest, LoopbackReadsTheDeviceFileAsTheReceiveGoes) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferReceive);
    const std::string data = Pattern(1 << 20, 13);
    WriteAll(device_ + "/LARGE.NC", data);
    // Once the first block has been handed out, the device file's last bytes change on disk: a
    // device that reads as it goes sends the new ones.
    struct Change {
        explicit Change(std::string file) : path(std::move(file)) {}
        std::string path;
        std::atomic<bool> done{false};
        static void Sink(void* context, const char* line) {
            auto* change = static_cast<Change*>(context);
            if (std::strstr(line, "Read 202 -> 202 r=0") == nullptr || change->done.exchange(true))
                return;
            std::fstream file(change->path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(-6, std::ios::end);
            file.write("CHANGE", 6);
        }
    } change(device_ + "/LARGE.NC");
    ScopedJournalSink sink(Module(kLoop), &Change::Sink, &change);
    ASSERT_TRUE(RunToEnd({"LARGE.NC"}));
    ASSERT_TRUE(change.done.load());
    const std::string received = ReadAll(nc_ + "/LARGE.NC");
    ASSERT_EQ(received.size(), data.size());
    EXPECT_EQ(received.substr(data.size() - 6), "CHANGE");
    EXPECT_TRUE(received.compare(0, data.size() - 6, data, 0, data.size() - 6) == 0);
}

// ---- Serving mode --------------------------------------------------------------------------------

TEST_F(CommandRunTest, ServingModeSendsWhatTheMachineAsksAndTakesWhatItSends) {
    AddProtocol(kLoop, "serve=1;ask_file=ASKED.NC;serve_file=PUSHED.NC;dir=" + device_);
    command_->SetInitialTransferFlags(0);
    WriteAll(nc_ + "/ASKED.NC", Pattern(2500, 11));
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(WaitForLog("Completed receiving 16 bytes to file " + nc_ + "/PUSHED.NC"));
    ASSERT_TRUE(WaitForJournal("Write 303"));  // the asked file's end reached the device
    EXPECT_TRUE(command_->IsRunning());
    command_->Cancel(nullptr);
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_EQ(ReadAll(device_ + "/ASKED.NC"), ReadAll(nc_ + "/ASKED.NC"));
    EXPECT_EQ(ReadAll(nc_ + "/PUSHED.NC"), "serve:PUSHED.NC\n");
    ExpectIdleAfterRun();
}

// A serving protocol that answers the offered empty write as it came (the machine asked for
// nothing yet) is asked again only after a pause, doubling up to a bound; the log names it once.
TEST_F(CommandRunTest, AnUnchangedAnswerToTheOfferedWriteIsAskedAgainAfterAPause) {
    AddProtocol(kLoop, "serve=1;serve_idle=unchanged;dir=" + device_);
    command_->SetInitialTransferFlags(0);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<uint32_t> pauses;
    Run().SetUnchangedAnswerPauseObserverForTesting([&](uint32_t ms) {
        std::lock_guard<std::mutex> lock(mutex);
        pauses.push_back(ms);
        arrived.notify_all();
    });
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    const size_t wanted = 8;
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return pauses.size() >= wanted; });
    }
    ASSERT_TRUE(CancelAndWait());
    Run().SetUnchangedAnswerPauseObserverForTesting({});
    std::vector<uint32_t> first;
    {
        std::lock_guard<std::mutex> lock(mutex);
        first.assign(pauses.begin(), pauses.begin() + static_cast<std::ptrdiff_t>(std::min(wanted, pauses.size())));
    }
    EXPECT_EQ(first, (std::vector<uint32_t>{10, 20, 40, 80, 160, 250, 250, 250}));
    const std::vector<std::string> lines = LogLines();
    const auto named = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("answers the offered write unchanged; it is asked again every 250 ms") != std::string::npos;
    });
    EXPECT_EQ(named, 1);
    ExpectIdleAfterRun();
}

// A real answer between unchanged ones (the machine asks for a file after three) starts the pauses
// again from the first: the next quiet spell is asked about as quickly as the first one.
TEST_F(CommandRunTest, TheUnchangedAnswerPauseStartsAgainAfterARealAnswer) {
    AddProtocol(kLoop, "serve=1;serve_idle=unchanged;ask_file=ASKED.NC;ask_after=4;dir=" + device_);
    command_->SetInitialTransferFlags(0);
    WriteAll(nc_ + "/ASKED.NC", Pattern(300, 5));
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<uint32_t> pauses;
    Run().SetUnchangedAnswerPauseObserverForTesting([&](uint32_t ms) {
        std::lock_guard<std::mutex> lock(mutex);
        pauses.push_back(ms);
        arrived.notify_all();
    });
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    const size_t wanted = 6;
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return pauses.size() >= wanted; });
    }
    ASSERT_TRUE(CancelAndWait());
    Run().SetUnchangedAnswerPauseObserverForTesting({});
    std::vector<uint32_t> first;
    {
        std::lock_guard<std::mutex> lock(mutex);
        first.assign(pauses.begin(), pauses.begin() + static_cast<std::ptrdiff_t>(std::min(wanted, pauses.size())));
    }
    EXPECT_EQ(first, (std::vector<uint32_t>{10, 20, 40, 10, 20, 40}));
    EXPECT_EQ(ReadAll(device_ + "/ASKED.NC"), ReadAll(nc_ + "/ASKED.NC"));
    ExpectIdleAfterRun();
}

// ---- Failures ------------------------------------------------------------------------------------

TEST_F(CommandRunTest, OpenFailureEndsTheRunAfterTwoAttempts) {
    AddProtocol(kLoop, Device("fail=open:110"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/F.NC", "x");
    ASSERT_TRUE(RunToEnd({nc_ + "/F.NC"}));
    const auto opens = engine_test::LinesWith(TakeJournalPlain(), "loop Open");
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_TRUE(Logged("The protocol chain failed to open correctly"));
    // The file the run was started for is named: it is not sent.
    EXPECT_TRUE(Logged("The file " + nc_ + "/F.NC was not sent: the protocol chain did not open"));
    EXPECT_FALSE(std::filesystem::exists(device_ + "/F.NC"));
    ExpectIdleAfterRun();
}

// What the protocols write to the error pipe while a run is open is in the command's error log
// file, every line in order, when the run is over: written early in a fast send (the run ends
// before the pipe's reader comes round on its own), or by the protocol's own close.
TEST_F(CommandRunTest, EveryErrorPipeLineOfARunIsInTheErrorLogFile) {
    WriteAll(nc_ + "/F.NC", "x");
    for (const char* step : {"open", "close"}) {
        SCOPED_TRACE(step);
        const std::string log = std::string(step) + ".log";
        ReplaceProtocol(kLoop, Device(std::string("err_lines=10:") + step));
        command_->SetInitialTransferFlags(kTransferSend);
        command_->ErrorLogFileName = log;
        size_t sent = 0;
        // Fewer lines in all than the pipe's burst: none is held back by its rate.
        for (int run = 1; run <= 5; ++run) {
            SCOPED_TRACE(run);
            TakeJournalPlain();
            ASSERT_TRUE(RunToEnd({nc_ + "/F.NC"}));
            // The messages the pipe took (one the pipe no longer took is no line of the run).
            for (const std::string& line : engine_test::LinesWith(TakeJournalPlain(), "ErrorPipe len="))
                sent += line.find(" sent=-1") == std::string::npos ? 1 : 0;
            std::vector<std::string> inFile;
            std::istringstream file(ReadAll(nc_ + "/" + log));
            for (std::string line; std::getline(file, line);) {
                const size_t at = line.find("error line ");
                if (at != std::string::npos)
                    inFile.push_back(line.substr(at, line.find('\r') - at));
            }
            ASSERT_GE(sent, 10u * run);
            ASSERT_EQ(inFile.size(), sent);
            for (size_t i = 0; i < inFile.size(); ++i)
                ASSERT_EQ(inFile[i], "error line " + std::to_string(i % 10 + 1) + " of 10") << i;
        }
    }
    ExpectIdleAfterRun();
}

// An error-pipe message longer than 4096 bytes is cut there and marked in every log that takes
// it: the command's error log file keeps the 4096 bytes and the mark (no line end of its own in
// the line), the machine's log file cuts the line at its own length with the same mark.
TEST_F(CommandRunTest, ALongErrorPipeLineIsCutAndMarkedInEveryLog) {
    WriteAll(nc_ + "/F.NC", "x");
    AddProtocol(kLoop, Device("err=5000"));
    command_->SetInitialTransferFlags(kTransferSend);
    command_->ErrorLogFileName = "long.log";
    mill_->ErrLogFile = temp_.Join("mill.log");
    ASSERT_TRUE(RunToEnd({nc_ + "/F.NC"}));
    std::string kept;
    for (size_t i = 0; i < 4096; ++i)
        kept.push_back(static_cast<char>('a' + i % 26));
    std::vector<std::string> errorLog;
    std::istringstream file(ReadAll(nc_ + "/long.log"));
    for (std::string line; std::getline(file, line);)
        if (line.find("abcdefghij") != std::string::npos)
            errorLog.push_back(line);
    ASSERT_EQ(errorLog.size(), 1u);
    const std::string line = errorLog[0];
    const std::string end = kept + "... truncated\r";
    ASSERT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end);

    ASSERT_TRUE(mill_->FlushLog(kRunTimeoutMs));
    std::vector<std::string> machineLog;
    std::istringstream machine(ReadAll(mill_->ErrLogFile));
    for (std::string line; std::getline(machine, line);)
        if (line.find("abcdefghij") != std::string::npos)
            machineLog.push_back(line);
    ASSERT_EQ(machineLog.size(), 1u);
    EXPECT_EQ(machineLog[0].size(), 255u + 1u) << "255 characters and the CR of the line end";
    EXPECT_EQ(machineLog[0].substr(machineLog[0].size() - 14), "... truncated\r");
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, FailureMidWriteTellsTheMachineAndEndsTheExchange) {
    AddProtocol(kLoop, Device("fail=write:31:1"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/W.NC", Pattern(6000, 2));
    ASSERT_TRUE(RunToEnd({nc_ + "/W.NC"}));
    EXPECT_FALSE(engine_test::LinesWith(TakeJournalPlain(), "loop Write 304").empty());  // WRITEDONE still sent
    EXPECT_NE(ReadAll(device_ + "/W.NC"), ReadAll(nc_ + "/W.NC"));
    ExpectIdleAfterRun();
}

// A file is told as sent only once the protocol took its end: one whose end the protocol refuses
// or cancels is named as not sent, never as completed.
TEST_F(CommandRunTest, AFileWhoseEndTheProtocolRefusesIsNotToldAsSent) {
    const struct {
        const char* settings;
        const char* name;
        const char* account;  // the line before the file is named
    } cases[] = {
        {"fail=writefiledone:5", "REFUSED.NC", "The protocol answered error 5 at the end of file "},
        {"cancel_reply=writefiledone", "CANCELLED.NC", nullptr},
    };
    command_->SetInitialTransferFlags(kTransferSend);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ReplaceProtocol(kLoop, Device(c.settings));
        const std::string path = nc_ + "/" + c.name;
        WriteAll(path, Pattern(5000, 9));
        ASSERT_TRUE(RunToEnd({path}));
        EXPECT_TRUE(Logged("The file " + path + " was not sent: the protocol did not take the end of the file"))
            << testing::PrintToString(LogLines());
        if (c.account != nullptr) {
            EXPECT_TRUE(Logged(c.account + path));
        }
        EXPECT_FALSE(Logged("Completed sending 5000 bytes from file " + path));
        ExpectIdleAfterRun();
    }
}

// A protocol that says why just before its call fails: its line is in the log of that run (never
// of the next one), before the run's account of the failure, which names the result and its text.
// The results the plug-in interface gives a meaning of its own are logged with that meaning, never
// as an unknown or a system's error.
TEST_F(CommandRunTest, TheInterfacesOwnResultsAreLoggedWithTheirText) {
    const struct {
        int result;
        const char* text;
    } cases[] = {
        {PROTRESULT_NOT_READY, "The protocol instance is not ready."},
        {PROTRESULT_OPEN_RETRY, "The protocol instance is not ready."},
        {PROTRESULT_EXCEPTION, "An exception escaped from the protocol."},
        {5, "Access is denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        Run().LogProtocolError(c.result, "while opening");
        EXPECT_TRUE(Logged("The protocol answered error " + std::to_string(c.result) + " while opening: " + c.text));
    }
    EXPECT_FALSE(Logged("Unknown error"));
}

TEST_F(CommandRunTest, AnErrorLineWrittenBeforeAFailureIsLoggedWithItsOwnRun) {
    struct Case {
        const char* step;
        int code;
        std::string where;
    };
    const std::string file = nc_ + "/O1001.NC";
    WriteAll(file, Pattern(5000, 3));
    // Wherever the error arises, the line names the result, the step and the result's text.
    for (const Case& c : {Case{"open", 1225, "while opening"}, Case{"writestart", 5, "at the start of sending"},
                          Case{"writefilestart", 21, "after sending 0 bytes from file " + file},
                          Case{"write", 5, "after sending 2048 bytes from file " + file},
                          Case{"writefiledone", 1460, "at the end of file " + file}}) {
        SCOPED_TRACE(c.step);
        const std::string account = "The protocol answered error " + std::to_string(c.code) + " " + c.where + ": " +
                                    platform::DescribeResultCode(static_cast<uint32_t>(c.code));
        ReplaceProtocol(kLoop, Device(std::string("fail=") + c.step + ":" + std::to_string(c.code) +
                                      ";fail_err=refusing O1001.NC"));
        command_->SetInitialTransferFlags(kTransferSend);
        // Several runs in a row: each run's line is there when that run is over.
        for (int run = 1; run <= 3; ++run) {
            // The run's lines follow this one (the log keeps the newest 80 lines only).
            const std::string marker = "run " + std::to_string(run) + " failing at \"" + c.step + "\"";
            mill_->LogMessage(marker, 0);
            TakeJournalPlain();
            ASSERT_TRUE(RunToEnd({nc_ + "/O1001.NC"}));
            const size_t written = engine_test::LinesWith(TakeJournalPlain(), "ErrorPipe len=").size();
            const std::vector<std::string> lines = LogLines();
            const auto start = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(marker) != std::string::npos;
            });
            ASSERT_NE(start, lines.end());
            std::vector<std::string> ofRun(start + 1, lines.end());
            const auto refusing = std::find_if(ofRun.begin(), ofRun.end(), [](const std::string& line) {
                return line.find("refusing O1001.NC") != std::string::npos;
            });
            const auto accountLine = std::find_if(ofRun.begin(), ofRun.end(),
                                                  [&](const std::string& line) { return LineHolds(line, account); });
            ASSERT_NE(refusing, ofRun.end()) << "run " << run;
            ASSERT_NE(accountLine, ofRun.end()) << "run " << run << testing::PrintToString(ofRun);
            EXPECT_LT(refusing - ofRun.begin(), accountLine - ofRun.begin()) << "run " << run;
            // Every line the plug-in wrote in this run, none left over from the run before.
            EXPECT_EQ(static_cast<size_t>(std::count_if(
                          ofRun.begin(), ofRun.end(),
                          [](const std::string& line) { return line.find("refusing") != std::string::npos; })),
                      written);
            EXPECT_TRUE(std::none_of(ofRun.begin(), ofRun.end(), [](const std::string& line) {
                return line.find("Cancelled after sending") != std::string::npos;
            }));
        }
        ExpectIdleAfterRun();
    }
}

// A failure is no cancel: what arrived is kept beside the previous file, as for any receive that
// cannot take the previous file's place.
TEST_F(CommandRunTest, FailureMidReadKeepsThePreviousFile) {
    struct Case {
        int failingRead;
        std::string logged;  // the log line of the file's end
        bool nothingReceived;
    };
    const std::string data = Pattern(20000, 6);
    const Case cases[] = {
        // The fifth read fails: four pieces of the file have been written by then.
        {5,
         "File " + nc_ + "/K.NC failed after 8192 bytes: the previous file is unchanged, the data are kept in " + nc_ +
             "/K.NC.incomplete (8192 bytes)",
         false},
        // The first one: not a byte arrived, and the log says so (the log of the case before holds
        // no such line: the cases run in this order).
        {1, "Nothinhg received", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingRead);
        ReplaceProtocol(kLoop, Device("read_fail_at=" + std::to_string(c.failingRead) + ":31"));
        command_->SetInitialTransferFlags(kTransferReceive);
        mill_->ClearNotes();
        WriteAll(device_ + "/K.NC", data);
        WriteAll(nc_ + "/K.NC", "previous");
        std::filesystem::remove(nc_ + "/K.NC.incomplete");
        ASSERT_TRUE(RunToEnd({"K.NC"}));
        EXPECT_EQ(ReadAll(nc_ + "/K.NC"), "previous");
        if (c.nothingReceived) {
            EXPECT_EQ(FilesIn(nc_), std::vector<std::string>{"K.NC"});
        } else {
            EXPECT_EQ(FilesIn(nc_), (std::vector<std::string>{"K.NC", "K.NC.incomplete"}));
            EXPECT_EQ(ReadAll(nc_ + "/K.NC.incomplete"), data.substr(0, 8192));
        }
        EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(LogLines());
        EXPECT_FALSE(Logged("Cancelled after receiving")) << "a failure is no cancel";
        EXPECT_EQ(Logged("Nothinhg received"), c.nothingReceived);
        ASSERT_EQ(mill_->NotesWith(31).size(), 1u);
        EXPECT_TRUE(mill_->NotesWith(31)[0].isError);
        ASSERT_EQ(mill_->NotesWith(kReceiveFailed).size(), 1u);
        EXPECT_EQ(mill_->NotesWith(kReceiveFailed)[0].text, nc_ + "/K.NC");
        EXPECT_TRUE(mill_->NotesWith(kReceiveConfirmed).empty());
        ExpectIdleAfterRun();
    }
}

// A protocol that closed the connection itself has ended the chain: the controller does not
// close it again. One that only completed its thread leaves the close to the controller. (The
// write side of a receive offers the device empty messages; the device answers them so.)
TEST_F(CommandRunTest, TheControllerClosesOnlyAChainTheProtocolLeftOpen) {
    WriteAll(device_ + "/C.NC", Pattern(3000, 14));
    struct Case {
        const char* idleWrite;
        bool closedByController;
    };
    // The log keeps the lines of earlier runs: the run without the close comes first.
    for (const Case& c : {Case{"close", false}, Case{"threadcomplete", true}}) {
        SCOPED_TRACE(c.idleWrite);
        ReplaceProtocol(kLoop, Device(std::string("idle_write=") + c.idleWrite));
        command_->SetInitialTransferFlags(kTransferReceive);
        ASSERT_TRUE(RunToEnd({"C.NC"}));
        EXPECT_EQ(ReadAll(nc_ + "/C.NC"), ReadAll(device_ + "/C.NC"));
        EXPECT_EQ(Logged("Attempting to close the protocol chain"), c.closedByController)
            << ::testing::PrintToString(LogLines());
        ExpectIdleAfterRun();
    }
}

// A run whose command is still marked active by an earlier run waits for it, says so at once and
// again once the wait has lasted two seconds, then runs.
TEST_F(CommandRunTest, ARunWaitingForAnEarlierOneSaysSoAndThenThatItWaitsLong) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(3000, 15);
    WriteAll(nc_ + "/W.NC", data);
    const ActivityPair& earlier = command_->Activity().Pair(CommandActivityKind::Run);
    earlier.Set(true);
    std::vector<std::string> files{nc_ + "/W.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    EXPECT_TRUE(WaitForLog("Protocol waiting previous run to finish..."));
    EXPECT_TRUE(WaitForLog("Protocol waiting previous run for too long (>2s)..."));
    EXPECT_FALSE(std::filesystem::exists(device_ + "/W.NC")) << "nothing sent while the earlier run is marked";
    earlier.Set(false);
    ASSERT_TRUE(test_support::PollUntil([&] { return ReadAll(device_ + "/W.NC") == data; },
                                        std::chrono::milliseconds(kRunTimeoutMs)));
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    ExpectIdleAfterRun();
}

// ---- Cancel and the forced end -------------------------------------------------------------------

TEST_F(CommandRunTest, CancelDuringASlowTransferEndsTheRunAndTheCommandRunsAgain) {
    AddProtocol(kLoop, Device("delay_ms=20000"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/S.NC", Pattern(5000, 8));
    std::vector<std::string> files{nc_ + "/S.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    // The file start is answered; every data message now waits for the cancel (a cancel that comes
    // first is kept by the device and answers the next message).
    ASSERT_TRUE(WaitForJournal("Write 301"));
    // Busy while it waits: the wait says so at once, after its time, and when its own cancel comes.
    EXPECT_EQ(Run().WaitForIdle(nullptr, 0), 1);
    EXPECT_EQ(Run().WaitForIdle(nullptr, 150), 1);
    platform::Event givenUp(platform::EventReset::Manual, true);
    EXPECT_EQ(Run().WaitForIdle(&givenUp, kRunTimeoutMs), -1);
    EXPECT_TRUE(command_->Cancel(nullptr));
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_NE(ReadAll(device_ + "/S.NC"), ReadAll(nc_ + "/S.NC"));  // never all of it
    EXPECT_EQ(Run().m_AbandonedThreads.load(), 0u);                 // a cancel is no forced end
    ExpectIdleAfterRun();

    // Usable again: the next run with a quick device completes.
    command_->DestroyProtocolChain();
    command_->RemoveAllProtocols();
    AddProtocol(kLoop, Device());
    ASSERT_TRUE(RunToEnd({nc_ + "/S.NC"}));
    EXPECT_EQ(ReadAll(device_ + "/S.NC"), ReadAll(nc_ + "/S.NC"));
}

// Files given to a command while it receives are not queued for a send: the run has no send side
// to take them.
TEST_F(CommandRunTest, FilesGivenToARunningReceiveAreNotQueuedToSend) {
    AddProtocol(kLoop, Device("delay_ms=20000"));
    command_->SetInitialTransferFlags(kTransferReceive);
    WriteAll(device_ + "/G.NC", Pattern(5000, 11));
    std::vector<std::string> files{"G.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(WaitForJournal("Read 201"));
    ASSERT_TRUE(command_->IsRunning());
    CellFileList more{nc_ + "/X.NC"};
    command_->AddFilesToRun(&more);
    EXPECT_TRUE(command_->GetSendListCopy().empty());
    EXPECT_FALSE(Logged(nc_ + "/X.NC"));
    ASSERT_TRUE(CancelAndWait());
}

// A command the logged-in user may not use cannot be cancelled by them: the run goes on.
TEST_F(CommandRunTest, ACommandTheUserMayNotUseIsNotCancelled) {
    AddProtocol(kLoop, Device("delay_ms=20000"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/U.NC", Pattern(5000, 13));
    std::vector<std::string> files{nc_ + "/U.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(WaitForJournal("Write 301"));
    {
        // Security on, nobody logged in, and the command restricted: out of reach.
        struct SecurityOn {
            SecurityOn() { theGlobal.SetSecurityFlags(kSecurityActive); }
            ~SecurityOn() { theGlobal.SetSecurityFlags(0); }
        } securityOn;
        command_->GetAccessList().AddEntry(std::make_unique<CSecurityAD>(CSecuritySID(), 3));
        ASSERT_FALSE(command_->IsAccessible());
        EXPECT_FALSE(command_->Cancel(nullptr));
        EXPECT_EQ(Run().WaitForIdle(nullptr, 0), 1);
        EXPECT_TRUE(command_->IsRunning());
    }
    ASSERT_TRUE(CancelAndWait());
}

// Cancel signals the stop before it posts the dialog text; the controller may end the run in
// between. These services hold the post until the run has ended, the slowest order a loaded
// machine can produce: the cancel still reports the run it stopped.
TEST_F(CommandRunTest, CancelReportsARunThatEndsWhileTheCancelIsUnderWay) {
    RecordingRunServices services;
    const platform::Event& runIdle = command_->Activity().Pair(CommandActivityKind::Run).idle;
    bool ended = false;
    services.onPost = [&] { ended = runIdle.Wait(kRunTimeoutMs) == platform::kWaitObject0; };
    ScopedNodeRunServices scope(services);

    AddProtocol(kLoop, Device("delay_ms=20000"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/E.NC", Pattern(5000, 10));
    std::vector<std::string> files{nc_ + "/E.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(WaitForJournal("Write 301"));
    EXPECT_TRUE(command_->Cancel(nullptr));
    EXPECT_TRUE(ended);
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, PluginIgnoringCancelIsAbandonedAndTheRunEnds) {
    AddProtocol(kLoop, Device("hang=write"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/I.NC", Pattern(3000, 12));
    std::vector<std::string> files{nc_ + "/I.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    // The first data message blocks in the plug-in, deaf to cancels.
    ASSERT_TRUE(WaitForJournal("Hang write"));
    command_->TerminateRun();
    EXPECT_GE(Run().m_AbandonedThreads.load(), 1u);
    // Idle at once, although the plug-in still holds the abandoned thread.
    EXPECT_EQ(Run().WaitForIdle(nullptr, 0), 0);
    EXPECT_EQ(Run().GetRunFlags(), 0u);
    EXPECT_EQ(command_->GetState(), 0);
    EXPECT_FALSE(command_->IsRunning());
    EXPECT_EQ(mill_->GetRunningTaskCount(), 0);
    // The command is destroyed while the abandoned thread is still inside the plug-in: its
    // destructor does not wait for it, and the call, once back, never touches the freed command.
    doc_.reset();
    Module(kLoop).ReleaseHung();
    EXPECT_TRUE(WaitForJournal("Finalize"));
}

// A call a forced end abandons may still write to the error handle it was given once it comes
// back. Its number stays taken until then (a dead socket: the write fails), so the next run's
// pipe, made meanwhile, never gets the abandoned run's line.
TEST_F(CommandRunTest, ACallAbandonedByAForcedEndNeverWritesIntoTheNextRunsPipe) {
    const std::string late = "late line of the abandoned call";
    AddProtocol(kLoop, Device("hang=read;hang_err=" + late));
    command_->SetInitialTransferFlags(kTransferReceive);
    WriteAll(device_ + "/R.NC", Pattern(3000, 5));
    std::vector<std::string> files{"R.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(WaitForJournal("Hang read"));
    command_->TerminateRun();
    ASSERT_GE(Run().m_AbandonedThreads.load(), 1u);
    // The next run holds its pipe open (it waits the machine's delay before opening the chain)
    // while the abandoned call comes back and writes.
    mill_->Delay = 20000;
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    Module(kLoop).ReleaseHung();
    ASSERT_TRUE(WaitForJournal("Hang read over"));
    command_->TerminateRun();
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    const std::vector<std::string> over = engine_test::LinesWith(TakeJournalPlain(), "Hang read over");
    ASSERT_EQ(over.size(), 1u);
    EXPECT_NE(over[0].find("sent=-1"), std::string::npos) << over[0];
    EXPECT_FALSE(Logged(late));
}

// What a protocol writes as its error handle is taken away at a run's end is that run's: the end
// reads the pipe before it closes it, after a normal end and after a forced one.
TEST_F(CommandRunTest, ALineWrittenAsTheErrorHandleIsWithdrawnIsLoggedWithItsRun) {
    const std::string farewell = "farewell of the protocol";
    WriteAll(nc_ + "/F.NC", Pattern(3000, 6));
    std::vector<std::string> files{nc_ + "/F.NC"};
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced end" : "normal end");
        // Forced while both sides are inside the protocol: the chain is open and has its handle.
        ReplaceProtocol(kLoop, Device("withdraw_err=" + farewell + (forced ? ";delay_ms=20000" : "")));
        command_->SetInitialTransferFlags(kTransferSend);
        TakeJournalPlain();
        const size_t before = LogLines().size();
        if (forced) {
            ASSERT_TRUE(Run().StartRunWithFiles(&files));
            ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::SendSide, kRunTimeoutMs), 0u);
            command_->TerminateRun();
        } else {
            ASSERT_TRUE(RunToEnd(files));
        }
        ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
        // Every farewell the protocol could send (the handle is withdrawn at the end, and also
        // when the error log is off at the run's start) is in the log of this run.
        const std::vector<std::string> sent =
            engine_test::LinesWith(TakeJournalPlain(), "ErrorPipe len=" + std::to_string(farewell.size()) +
                                                           " sent=" + std::to_string(farewell.size()));
        ASSERT_GE(sent.size(), 1u);
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(static_cast<size_t>(
                      std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                                    [&](const std::string& line) { return line.find(farewell) != std::string::npos; })),
                  sent.size());
    }
}

TEST_F(CommandRunTest, SecondStartIsRefusedAndLeavesTheRunningRunAlone) {
    AddProtocol(kLoop, Device("delay_ms=20000"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/D.NC", "data");
    std::vector<std::string> files{nc_ + "/D.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::SendSide, kRunTimeoutMs), 0u);
    // The direction bits are the start's; the sides add their serving bits on their own time.
    const uint32_t direction = kTransferSend | kTransferReceive;
    const uint32_t before = Run().GetTransferFlags() & direction;
    command_->InitialTransferFlags = kTransferReceive;  // a changed setting must not reach the running run
    EXPECT_FALSE(Run().StartRunWithFiles(&files));
    EXPECT_EQ(Run().GetTransferFlags() & direction, before);
    EXPECT_TRUE(Logged("There is an active thread for this operation"));
    command_->InitialTransferFlags = kTransferSend;
    command_->Cancel(nullptr);
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
}

// ---- The run state table ---------------------------------------------------------------------------

// From each state of a run, TerminateRun leaves the command idle.
struct StateCase {
    const char* state;
    uint32_t delay;        // machine Delay: holds the controller in Opening
    const char* settings;  // plug-in behaviour
    bool waitForSendSide;  // Transferring
    const char* why;
};

TEST_F(CommandRunTest, TerminateFromEveryStateGivesIdle) {
    const StateCase cases[] = {
        {"Idle", 0, "", false, "nothing runs: stays idle"},
        {"Opening", 20000, "", false, "the controller waits the machine delay before opening"},
        {"Transferring", 0, "delay_ms=20000", true, "both sides inside the protocol"},
    };
    WriteAll(nc_ + "/T.NC", "t");
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.why);
        command_->DestroyProtocolChain();
        command_->RemoveAllProtocols();
        AddProtocol(kLoop, Device(c.settings));
        mill_->Delay = c.delay;
        command_->SetInitialTransferFlags(kTransferSend);
        if (std::string(c.state) != "Idle") {
            std::vector<std::string> files{nc_ + "/T.NC"};
            ASSERT_TRUE(Run().StartRunWithFiles(&files));
            EXPECT_TRUE(command_->IsRunning());
            if (c.waitForSendSide)
                ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::SendSide, kRunTimeoutMs), 0u);
            else
                ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::Run, kRunTimeoutMs), 0u);
        }
        command_->TerminateRun();
        EXPECT_EQ(Run().GetRunFlags(), 0u);
        EXPECT_EQ(command_->GetState(), 0);
        EXPECT_TRUE(command_->Activity().Pair(CommandActivityKind::Run).idle.IsSet());
        EXPECT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
        EXPECT_EQ(mill_->GetRunningTaskCount(), 0);
    }
}

// A run cancelled before its open, or while its open runs (an open that answers 0 all the same):
// the log says it was cancelled before opening and names the file the run ends without, and the
// sides never begin.
TEST_F(CommandRunTest, CancelledBeforeOpeningNeverOpensTheChain) {
    const struct {
        const char* what;
        uint32_t delay;
        const char* settings;
        const char* waitFor;  // a journal line that shows the run is where the cancel should come
    } cases[] = {
        {"in the delay before the open", 20000, "", nullptr},
        {"in an open that answers 0", 0, "open_ms=20000", " Open"},
    };
    command_->SetInitialTransferFlags(kTransferSend);
    auto CountLogged = [&](const std::string& text) {
        const std::vector<std::string> lines = LogLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return LineHolds(line, text); });
    };
    long cancelledLines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceProtocol(kLoop, Device(c.settings));
        mill_->Delay = c.delay;
        const std::string file = nc_ + "/C" + std::to_string(c.delay) + ".NC";
        WriteAll(file, "c");
        std::vector<std::string> files{file};
        TakeJournalPlain();
        ASSERT_TRUE(Run().StartRunWithFiles(&files));
        ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::Run, kRunTimeoutMs), 0u);
        if (c.waitFor != nullptr) {
            ASSERT_TRUE(WaitForJournal(c.waitFor));
        }
        command_->Cancel(nullptr);
        ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
        EXPECT_EQ(CountLogged("The protocol was cancelled before opening"), ++cancelledLines)
            << testing::PrintToString(LogLines());
        EXPECT_TRUE(Logged("The file " + file + " was not sent: the run was cancelled before the protocol opened"))
            << testing::PrintToString(LogLines());
        const auto journal = TakeJournalPlain();
        EXPECT_TRUE(engine_test::LinesWith(journal, "loop Write").empty());
        EXPECT_EQ(engine_test::LinesWith(journal, "loop Open").size(), c.waitFor == nullptr ? 0u : 1u);
    }
}

// The run's own threads stopped while its open waits (as when its document closes): the open the
// stop ended is a cancel, never a refusal the log calls an error.
TEST_F(CommandRunTest, ARunWhoseThreadsAreStoppedDuringItsOpenIsCancelledNotRefused) {
    AddProtocol(kLoop, Device("open_wait=1"));
    command_->SetInitialTransferFlags(kTransferSend);
    WriteAll(nc_ + "/C.NC", "c");
    std::vector<std::string> files{nc_ + "/C.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(
        test_support::PollUntil([&] { return !engine_test::LinesWith(TakeJournalPlain(), "Open waits").empty(); },
                                std::chrono::milliseconds(kRunTimeoutMs)));
    command_->StopRunThreads(false);
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_TRUE(Logged("The protocol was cancelled before opening")) << testing::PrintToString(LogLines());
    EXPECT_FALSE(Logged("The protocol answered error")) << testing::PrintToString(LogLines());
}

// ---- Free helpers --------------------------------------------------------------------------------

struct MarkerCase {
    std::string data;
    int position;
    uint32_t length;
    const char* why;
};

// A bridge command is known by a case-sensitive part of its name; "*BridgeIn*" wins over
// "BridgeOut*".
TEST(BridgeKindOfAName, IsFoundByItsExactPattern) {
    const struct {
        const char* name;
        BridgeKind kind;
    } cases[] = {
        {"Bridge01 *BridgeIn*", BridgeKind::In},
        {"*BridgeIn*", BridgeKind::In},
        {"BridgeOut* to B", BridgeKind::Out},
        {"x *BridgeOut*", BridgeKind::Out},
        {"*BridgeIn* BridgeOut*", BridgeKind::In},
        {"BridgeOut* *BridgeIn*", BridgeKind::In},
        {"BridgeIn", BridgeKind::None},
        {"*BridgeIn", BridgeKind::None},
        {"BridgeIn*", BridgeKind::None},
        {"*bridgein*", BridgeKind::None},
        {"BridgeOut", BridgeKind::None},
        {"bridgeout*", BridgeKind::None},
        {"", BridgeKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetBridgeKind(c.name), c.kind) << c.name;
}

TEST(ReceiveNameMarker, ParsesAppendAndResumeMarkers) {
    const MarkerCase cases[] = {
        {"O1000.NC", 0, 8, "no marker: name unchanged"},
        {std::string("O1000.NC\x01r1024", 14), 1024, 8, "resume at an offset"},
        {std::string("O1000.NC\x01"
                     "a",
                     10),
         -1, 8, "append"},
        {std::string("O1000.NC\x01x", 10), 0, 8, "unknown letter: start of file"},
        {std::string("O1000.NC\x01r999999999999999999999"), INT_MAX, 8,
         "an offset beyond any file stops at the largest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string data = c.data;
        uint32_t length = static_cast<uint32_t>(data.size());
        EXPECT_EQ(ParseReceiveNameMarker(data.data(), &length), c.position);
        EXPECT_EQ(length, c.length);
    }
}

TEST(ReceivedFile, DiscardKeepsThePreviousFileAndCommitReplacesIt) {
    test_support::ScopedTempDir temp;
    const std::string target = temp.Join("P.NC");
    WriteAll(target, "previous");
    uint32_t error = 0;
    {
        CReceivedFile file;
        ASSERT_EQ(file.Open(target, 0), 0u);
        ASSERT_TRUE(file.Write("half", 4, error));
        // Abandoned without Commit (a cancelled or failed receive).
    }
    EXPECT_EQ(ReadAll(target), "previous");
    EXPECT_EQ(FilesIn(temp.Path()), std::vector<std::string>{"P.NC"});

    CReceivedFile append;
    ASSERT_EQ(append.Open(target, -1), 0u);
    ASSERT_TRUE(append.Write("+more", 5, error));
    EXPECT_EQ(ReadAll(target), "previous");  // not visible before the end
    ASSERT_EQ(append.Commit(), 0u);
    EXPECT_EQ(ReadAll(target), "previous+more");

    CReceivedFile resume;
    ASSERT_EQ(resume.Open(target, 4), 0u);
    ASSERT_TRUE(resume.Write("IOUS", 4, error));  // the bytes after the offset stay
    ASSERT_EQ(resume.Commit(), 0u);
    EXPECT_EQ(ReadAll(target), "prevIOUS+more");
    EXPECT_EQ(FilesIn(temp.Path()), std::vector<std::string>{"P.NC"});
}

TEST(ClampedDataLength, NeverBeyondTheMessage) {
    ProtocolMessage message;
    InitMessage(&message, PROTMSG_READ);
    message.DataLength = 5000;
    EXPECT_EQ(ClampedDataLength(&message), 2048u);
    std::memset(message.Data, 'A', sizeof message.Data);
    EXPECT_EQ(MessageText(&message).size(), 2048u);
    message.DataLength = 10;
    EXPECT_EQ(MessageText(&message), "AAAAAAAAAA");
}

// The first failure to make a run's threads is told in a box titled as the failure of the
// program's own threads is (two blanks), its text naming the system's error.
TEST(ProtocolThreadFailureBox, IsTitledAndNamesTheSystemsError) {
    const MessageBoxRequest box = ProtocolThreadFailureBox(EAGAIN);
    EXPECT_EQ(box.caption, "Internal low  level error");
    EXPECT_EQ(box.text, "Failed to create Protocol threads, error=" + std::to_string(EAGAIN) + " (errno=" +
                            std::to_string(EAGAIN) + ")\n" + std::strerror(EAGAIN) + "\nCannot execute task");
    EXPECT_LE(box.text.size(), 255u);
}

}  // namespace
