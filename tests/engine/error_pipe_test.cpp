// The error pipe: one protocol message becomes one log line of at most 4096 bytes plus a marker;
// the reader follows the run's stop, closing and own-stop events.
#include "engine/plugin/error_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/plugin/command_error_log.h"
#include "platform/event.h"
#include "support/temp_dir.h"

namespace {

struct Collector {
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::Event lineArrived{platform::EventReset::Manual, false};
    CErrorPipe::LogFunction Function() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(text);
            lineArrived.Set();
        };
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

void Send(const CErrorPipe& pipe, const std::string& text) {
    ASSERT_EQ(::send(pipe.GetWriteHandle(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

std::string Pattern(size_t n) {
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST(ErrorPipe, EachMessageIsOneLineCutAt4096Bytes) {
    CErrorPipe pipe;
    EXPECT_EQ(pipe.GetWriteHandle(), -1);
    ASSERT_EQ(pipe.Create(), 0u);
    int first = pipe.GetWriteHandle();
    ASSERT_GE(first, 0);
    EXPECT_EQ(pipe.Create(), 0u);
    EXPECT_EQ(pipe.GetWriteHandle(), first) << "an existing pipe is kept";

    Send(pipe, "Port COM1 not available");
    Send(pipe, Pattern(4096));
    Send(pipe, Pattern(5000));
    Send(pipe, Pattern(4097));
    Collector log;
    pipe.Drain(log.Function());
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Port COM1 not available");
    EXPECT_EQ(lines[1], Pattern(4096)) << "exactly 4096 bytes: whole, no marker";
    EXPECT_EQ(lines[2], Pattern(4096) + "... truncated");
    EXPECT_EQ(lines[3], Pattern(4096) + "... truncated");

    pipe.Drain(log.Function());
    EXPECT_EQ(log.Lines().size(), 4u) << "an empty pipe adds nothing";
}

TEST(ErrorPipe, EmptyMessageIsConsumedAndTheNextOnesFollow) {
    CErrorPipe pipe;
    ASSERT_EQ(pipe.Create(), 0u);
    ASSERT_EQ(::send(pipe.GetWriteHandle(), "", 0, MSG_NOSIGNAL), 0);
    Send(pipe, "after");
    ASSERT_EQ(::send(pipe.GetWriteHandle(), "", 0, MSG_NOSIGNAL), 0);
    Send(pipe, "later");
    Collector log;
    // Each empty message ends the drain it meets; the next drain goes on behind it.
    for (int drain = 0; drain < 4; ++drain)
        pipe.Drain(log.Function());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"after", "later"}));
}

TEST(ErrorPipe, FloodIsCutToABurstThenARateAndTheDropsAreCounted) {
    CErrorPipe pipe;
    ASSERT_EQ(pipe.Create(), 0u);
    uint64_t now = 1000;
    pipe.SetClockForTesting([&] { return now; });
    Collector log;
    auto sendMany = [&](int count) {
        for (int i = 0; i < count; ++i)
            Send(pipe, "flood " + std::to_string(i));
    };
    sendMany(150);
    pipe.Drain(log.Function());
    sendMany(150);
    pipe.Drain(log.Function());
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), kErrorPipeBurstLines);
    EXPECT_EQ(lines.front(), "flood 0");
    EXPECT_EQ(lines.back(), "flood 49");

    // One second later: the count first, then as many lines as the rate allows.
    now += 1000;
    sendMany(100);
    pipe.Drain(log.Function());
    lines = log.Lines();
    ASSERT_EQ(lines.size(), kErrorPipeBurstLines + kErrorPipeLinesPerSecond);
    EXPECT_EQ(lines[kErrorPipeBurstLines], "Error pipe: 100 messages dropped");
    EXPECT_EQ(lines[kErrorPipeBurstLines + 1], "flood 0");

    // The reader ends: the rest of the count goes out whatever the rate.
    platform::Event stop(platform::EventReset::Manual, true);
    CErrorPipe::Events events;
    events.ownStop = &stop;
    pipe.Serve(events, log.Function());
    lines = log.Lines();
    EXPECT_EQ(lines.back(),
              "Error pipe: " + std::to_string(100 - (kErrorPipeLinesPerSecond - 1)) + " messages dropped");
}

TEST(ErrorPipe, ClosedHandlesAreRecreatedOnDemand) {
    CErrorPipe pipe;
    ASSERT_EQ(pipe.Create(), 0u);
    pipe.CloseHandles();
    EXPECT_FALSE(pipe.Exists());
    EXPECT_EQ(pipe.GetWriteHandle(), -1);
    ASSERT_EQ(pipe.Create(), 0u);
    EXPECT_TRUE(pipe.Exists());
}

// The pipe belongs to the run that made or took it last: an earlier run that ends after a newer
// one began leaves it open for the newer one.
TEST(ErrorPipe, OnlyItsLastUserClosesIt) {
    CErrorPipe pipe;
    uint64_t first = 0;
    uint64_t second = 0;
    ASSERT_EQ(pipe.Create(&first), 0u);
    const int handle = pipe.GetWriteHandle();
    ASSERT_EQ(pipe.Create(&second), 0u);
    EXPECT_EQ(pipe.GetWriteHandle(), handle) << "the newer run takes the open pipe";
    EXPECT_NE(first, second);
    EXPECT_FALSE(pipe.CloseOwned(first));
    EXPECT_TRUE(pipe.Exists());
    EXPECT_FALSE(pipe.CloseOwned(0));
    EXPECT_TRUE(pipe.CloseOwned(second));
    EXPECT_FALSE(pipe.Exists());
    EXPECT_EQ(pipe.GetWriteHandle(), -1);
}

// A run's end reads what waits, but a protocol that keeps flooding cannot hold it: at most
// kErrorPipeEndDrainMessages messages, from the command's pipe and from one the end took away.
TEST(ErrorPipe, ARunsEndReadsAtMostItsBoundOfAFlood) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken pipe" : "command's pipe");
        CErrorPipe pipe;
        uint64_t owner = 0;
        ASSERT_EQ(pipe.Create(&owner), 0u);
        // Time runs fast: the rate limit never holds a line back, so every message read is logged.
        uint64_t now = 1000;
        pipe.SetClockForTesting([&now] { return now += 60000; });
        const int writeEnd = pipe.GetWriteHandle();
        Send(pipe, "flood");
        // Each logged line brings another message, as a protocol still writing would (up to a
        // limit of the test's own, far above the bound).
        size_t logged = 0;
        auto log = [&](const std::string&) {
            if (++logged < 5 * kErrorPipeEndDrainMessages)
                ::send(writeEnd, "flood", 5, MSG_NOSIGNAL);
        };
        if (taken) {
            std::optional<CErrorPipe::Taken> ends = pipe.TakeForEnd(owner);
            ASSERT_TRUE(ends.has_value());
            pipe.DrainAtEnd(*ends, log);
        } else {
            pipe.DrainAtEnd(log);
        }
        EXPECT_EQ(logged, kErrorPipeEndDrainMessages);
    }
}

// The write end a plug-in call holds outlives the pipe's close: its number is not handed to the
// next pipe, and a write to it fails; it closes when the last holder lets go.
TEST(ErrorPipe, AHeldWriteEndKeepsItsNumberAfterTheCloseAndTakesNoMoreMessages) {
    CErrorPipe pipe;
    ASSERT_EQ(pipe.Create(), 0u);
    const int old = pipe.GetWriteHandle();
    std::shared_ptr<const void> hold = pipe.HoldWriteEnd();
    ASSERT_TRUE(hold);
    pipe.CloseHandles();
    ASSERT_EQ(pipe.Create(), 0u);
    EXPECT_NE(pipe.GetWriteHandle(), old);
    EXPECT_EQ(::send(old, "late", 4, MSG_NOSIGNAL | MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EPIPE);
    Collector log;
    pipe.Drain(log.Function());
    EXPECT_TRUE(log.Lines().empty());
    hold.reset();
    EXPECT_EQ(::fcntl(old, F_GETFD), -1) << "closed with its last holder";
}

// A run's end takes the pipe in one step with its owner test: a run starting afterwards makes a
// pipe of its own, and one that started before keeps the pipe it took over.
TEST(ErrorPipe, ARunsEndTakesThePipeOnlyWhileItIsItsOwn) {
    CErrorPipe pipe;
    uint64_t first = 0;
    ASSERT_EQ(pipe.Create(&first), 0u);
    Send(pipe, "of the first run");
    std::optional<CErrorPipe::Taken> taken = pipe.TakeForEnd(first);
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(pipe.Exists());
    uint64_t second = 0;
    ASSERT_EQ(pipe.Create(&second), 0u);
    Send(pipe, "of the second run");
    Collector ending;
    pipe.DrainAtEnd(*taken, ending.Function());
    EXPECT_EQ(ending.Lines(), std::vector<std::string>{"of the first run"});
    taken.reset();
    uint64_t third = 0;
    ASSERT_EQ(pipe.Create(&third), 0u);
    EXPECT_FALSE(pipe.TakeForEnd(second).has_value()) << "the third run took the pipe over";
    Collector running;
    pipe.Drain(running.Function());
    EXPECT_EQ(running.Lines(), std::vector<std::string>{"of the second run"});
}

// A line is logged with the pipe's lock let go: the log may wait on another thread that needs
// the pipe meanwhile (a run starting, a protocol asking for the handle).
TEST(ErrorPipe, LinesAreLoggedWithThePipeFree) {
    CErrorPipe pipe;
    ASSERT_EQ(pipe.Create(), 0u);
    Send(pipe, "one");
    std::vector<bool> freed;
    // Kept past the drain: a lock held while logging would be given back only at its end.
    std::vector<std::future<int>> others;
    pipe.Drain([&](const std::string&) {
        others.push_back(std::async(std::launch::async, [&pipe] { return pipe.GetWriteHandle(); }));
        freed.push_back(others.back().wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    });
    EXPECT_EQ(freed, std::vector<bool>{true});
}

TEST(ErrorPipe, ReaderKeepsReadingWhileClosingAndStopsOnItsOwnStop) {
    CErrorPipe pipe;
    ASSERT_EQ(pipe.Create(), 0u);
    platform::Event stop, closing, wake, ownStop;
    Collector log;
    closing.Set();
    stop.Set();  // a stop while closing does not end the reader
    std::thread reader([&] { pipe.Serve({&stop, &closing, &wake, &ownStop}, log.Function()); });
    Send(pipe, "while closing");
    wake.Set();
    EXPECT_EQ(log.lineArrived.Wait(30000), platform::kWaitObject0);
    ownStop.Set();
    reader.join();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"while closing"}));
}

// What waits when the run stops is the run's: the reader reads it before it ends, however it is
// told to stop.
TEST(ErrorPipe, AStopEndsTheReaderAfterWhatWaitsIsRead) {
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own stop" : "run stop");
        CErrorPipe pipe;
        ASSERT_EQ(pipe.Create(), 0u);
        platform::Event stop, closing, wake, ownStop;
        (own ? ownStop : stop).Set();
        Send(pipe, "refusing O1001.NC");
        Send(pipe, "second");
        Collector log;
        EXPECT_EQ(pipe.Serve({&stop, &closing, &wake, &ownStop}, log.Function()), 0u);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"refusing O1001.NC", "second"}));
    }
}

TEST(CommandErrorLog, RelativeNamesLandInTheStartupOrProgramFolder) {
    struct Case {
        const char *name, *startup, *program, *expected;
    };
    const Case cases[] = {
        {"err.log", "/data/nc", "/opt/dnc", "/data/nc/err.log"},
        {"err.log", "", "/opt/dnc", "/opt/dnc/err.log"},
        {"logs\\err.log", "/data/nc/", "/opt/dnc", "/data/nc/logs/err.log"},
        {"/var/log/err.log", "/data/nc", "/opt/dnc", "/var/log/err.log"},
        {"", "/data/nc", "/opt/dnc", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCommandErrorLog::ResolvePath(c.name, c.startup, c.program), c.expected) << c.name;
}

TEST(CommandErrorLog, LinesAreStampedAndEndWithCrLf) {
    test_support::ScopedTempDir temp;
    CCommandErrorLog log;
    EXPECT_FALSE(log.Open("", temp.Path(), temp.Path()));
    ASSERT_TRUE(log.Open("command.log", temp.Path(), "/nonexistent"));
    log.Write("first");
    log.Write("second");
    log.Close();
    ASSERT_TRUE(log.Open("command.log", temp.Path(), "/nonexistent"));
    log.Write("third");
    log.Close();
    std::ifstream in(temp.Join("command.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    size_t lines = 0;
    for (const char* word : {"first\r\n", "second\r\n", "third\r\n"}) {
        size_t at = content.find(std::string(" ") + word);
        EXPECT_NE(at, std::string::npos) << word;
        ++lines;
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_LT(content.find("first"), content.find("third")) << "reopening appends";
}

// A text holding a line break stays on its line; a new file is the user's only.
TEST(CommandErrorLog, LineBreaksAreEscapedAndTheFileIsPrivate) {
    test_support::ScopedTempDir temp;
    CCommandErrorLog log;
    ASSERT_TRUE(log.Open("command.log", temp.Path(), ""));
    log.Write("Send O1234\nssh-ed25519 AAAA planted");
    log.Close();
    std::ifstream in(temp.Join("command.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    EXPECT_NE(content.find(" Send O1234\\010ssh-ed25519 AAAA planted\r\n"), std::string::npos) << content;
    const std::string rule = std::string(57, '=') + "\r\n";  // a log begun here opens with it
    ASSERT_EQ(content.rfind(rule, 0), 0u) << content;
    EXPECT_EQ(content.find('\n', rule.size()), content.size() - 1) << "one line";
    struct stat st {};
    ASSERT_EQ(::stat(temp.Join("command.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A planted link is not followed and a FIFO not opened (nor waited on).
TEST(CommandErrorLog, ALinkOrAFifoIsNotOpened) {
    test_support::ScopedTempDir temp;
    const std::string keys = temp.Join("authorized_keys");
    { std::ofstream(keys, std::ios::binary) << "key\n"; }
    ASSERT_EQ(::symlink(keys.c_str(), temp.Join("link.log").c_str()), 0);
    ASSERT_EQ(::mkfifo(temp.Join("fifo.log").c_str(), 0600), 0);
    for (const char* name : {"link.log", "fifo.log"}) {
        CCommandErrorLog log;
        EXPECT_FALSE(log.Open(name, temp.Path(), "")) << name;
        log.Write("line");
    }
    std::ifstream in(keys, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "key\n");
}

TEST(CommandErrorLog, LowLevelErrorTexts) {
    EXPECT_EQ(FormatLowLevelError(0), "");
    std::string text = FormatLowLevelError(5);
    EXPECT_EQ(text.rfind("Low level error 5 (", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');
}

}  // namespace
