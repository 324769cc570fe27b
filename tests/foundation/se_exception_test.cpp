/*
 * Checks how faults are named, described and reported. The first tests call the formatting and the
 * mapping from signals to fault codes directly. The fatal cases raise a real signal in a forked
 * child, which installs the reporters and writes to a report file; the parent then examines how
 * the child ended and what the file holds. The last test covers ordinary C++ exceptions, which are
 * caught and do not end the process.
 */
#include "foundation/se_exception.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "foundation/trace_log.h"
#include "support/temp_dir.h"

namespace {

TEST(CSEException, DescribesCodesOfTheTable) {
    const CSEException fault(0xC0000005, {0xC0000005, 0x401000});
    std::string text;
    // Starts at a value other than zero to show that the call sets it.
    uint32_t help = 9;
    EXPECT_TRUE(fault.FormatDescription(text, &help));
    EXPECT_EQ(text, "Exception ACCESS_VIOLATION (0xc0000005) at address 0x0000000000401000.");
    EXPECT_EQ(help, 0u);
    EXPECT_STREQ(fault.what(), text.c_str());
    EXPECT_STREQ(GetSEExceptionName(0xC00000FD), "STACK_OVERFLOW");
    EXPECT_STREQ(GetSEExceptionName(0x80000001), "GUARD_PAGE");
    EXPECT_EQ(GetSEExceptionName(0xE06D7363), nullptr);
}

TEST(CSEException, UnknownCodeAndShortBuffers) {
    const CSEException thrown(0xE06D7363, {});
    std::string text;
    EXPECT_FALSE(thrown.FormatDescription(text));
    EXPECT_EQ(text, "Unknown exception.");
    char small[10] = "garbage";
    // "Unknown exception." needs 19 bytes with its terminator. In a buffer of 10 the call fails
    // and leaves an empty string, not the beginning of the text.
    EXPECT_FALSE(thrown.GetErrorMessage(small, sizeof small));
    EXPECT_STREQ(small, "");
    char big[64];
    EXPECT_TRUE(thrown.GetErrorMessage(big, sizeof big));  // the answer depends only on length
    EXPECT_STREQ(big, "Unknown exception.");
}

TEST(FatalSignals, SignalCodesMapToFaultCodes) {
    struct Case {
        int sig;
        int code;
        uint32_t fault;
    };
    // The signal alone does not decide the fault code: SIGFPE gives 0xC0000094 or 0xC000008E
    // depending on the signal's own code.
    constexpr Case kCases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGFPE, FPE_INTDIV, 0xC0000094}, {SIGFPE, FPE_FLTDIV, 0xC000008E},
        {SIGILL, ILL_ILLOPC, 0xC000001D},   {SIGILL, ILL_PRVOPC, 0xC0000096}, {SIGBUS, BUS_ADRALN, 0x80000002},
        {SIGBUS, BUS_ADRERR, 0xC0000006},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(SignalToSEExceptionCode(c.sig, c.code), c.fault) << c.sig;
    char line[256];
    const size_t n = FormatFatalSignalReport(line, sizeof line, SIGFPE, FPE_INTDIV, 0x1234);
    // The returned length leaves out the terminator, so the string built from it ends with the
    // line break.
    EXPECT_EQ(std::string(line, n),
              "Fatal signal SIGFPE (8, code 1): Exception INT_DIVIDE_BY_ZERO (0xc0000094) at address "
              "0x0000000000001234.\n");
    char tiny[8];
    // Seven characters and the terminator fill the 8 bytes. The result counts what was written,
    // not what the full report would need.
    EXPECT_EQ(FormatFatalSignalReport(tiny, sizeof tiny, SIGSEGV, 1, 0), 7u);  // cut, still terminated
    EXPECT_EQ(std::string(tiny), "Fatal s");
}

// A file that cannot be opened gives an empty string, so a report that was not written fails the
// searches below.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs body in a forked child with the reporters installed; returns how the child ended.
int RunInChild(const std::string& reportFile, void (*body)()) {
    // The handlers, the trace mode and the report path are set in the child only, and the signal
    // ends the child and not the test program.
    const pid_t pid = fork();
    if (pid == 0) {
        VEXA_debug_settracemode(1);
        InstallSETranslator();
        SetFaultReportFile(reportFile);
        body();
        // Reached only when body returns. _exit skips the exit handlers and stream buffers copied
        // from the parent, and the normal exit makes the callers' WIFSIGNALED check fail.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Volatile, so the compiler cannot treat the address as a known constant and drop or change the
// store. It is global because a lambda with captures could not be passed as a plain function
// pointer.
volatile uintptr_t gBadAddress = 0x10;

TEST(FatalSignals, SegmentationFaultIsReportedAndEndsTheProcess) {
    test_support::ScopedTempDir tmp;
    const std::string report = tmp.Join("report.txt");
    const int status = RunInChild(report, [] { *reinterpret_cast<volatile int*>(gBadAddress) = 1; });
    ASSERT_TRUE(WIFSIGNALED(status));
    // The child has to die of the signal itself, so reporting must not turn the fault into a
    // normal exit.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string text = ReadAll(report);
    EXPECT_NE(text.find("Fatal signal SIGSEGV"), std::string::npos) << text;
    // This address differs between builds and runs, so only its start is compared; the data
    // address below is the known 0x10.
    EXPECT_NE(text.find("Exception ACCESS_VIOLATION (0xc0000005) at address 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Data address 0x0000000000000010."), std::string::npos) << text;
}

TEST(FatalSignals, AbortIsReported) {
    test_support::ScopedTempDir tmp;
    const std::string report = tmp.Join("report.txt");
    const int status = RunInChild(report, [] { raise(SIGABRT); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_NE(ReadAll(report).find("Fatal signal SIGABRT"), std::string::npos);
}

// The report goes where the trace log goes, a folder others may write: a planted link is not
// followed, a FIFO not written, and a new report is the user's only.
TEST(FatalSignals, TheReportFollowsNoLinkAndFillsNoFifo) {
    test_support::ScopedTempDir tmp;
    const std::string bashrc = tmp.Join("bashrc");
    { std::ofstream(bashrc) << "alias ls=ls\n"; }
    const std::string link = tmp.Join("link.txt");
    ASSERT_EQ(::symlink(bashrc.c_str(), link.c_str()), 0);
    int status = RunInChild(link, [] { raise(SIGABRT); });
    ASSERT_TRUE(WIFSIGNALED(status));
    // The child still dies of its signal, but the file behind the link must be unchanged.
    EXPECT_EQ(ReadAll(bashrc), "alias ls=ls\n");

    const std::string fifo = tmp.Join("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the child starts: a FIFO without a reader refuses a non-blocking writer
    // anyway, so the check would prove nothing.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    status = RunInChild(fifo, [] { raise(SIGABRT); });
    ASSERT_TRUE(WIFSIGNALED(status));
    char buffer[64];
    // Zero means no writer is left and -1 that nothing has arrived; both show an empty FIFO.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the report went into the FIFO";
    ::close(reader);

    const std::string report = tmp.Join("report.txt");
    status = RunInChild(report, [] { raise(SIGABRT); });
    ASSERT_TRUE(WIFSIGNALED(status));
    struct stat st {};
    ASSERT_EQ(::stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The report goes where the trace log goes, a folder an administrator may share: a file another
// user made first is neither written nor begun anew, and a file of other text is left as it was;
// the user's own new or empty file begins as every log of ours does.
TEST(FatalSignals, TheReportGoesToALogOfTheUsersOwnOnly) {
    test_support::ScopedTempDir tmp;
    // The line that opens a log; a file that already has content is accepted when it begins with
    // it.
    const std::string rule(57, '=');
    const struct {
        const char* why;
        std::string content;
        bool foreign;
        bool written;
    } cases[] = {
        {"an empty file", "", false, true},
        {"a trace of ours", rule + "\nLog ID:00000001.\n", false, true},
        {"a file of other text", "alias ls='ls -l'\n", false, false},
        {"another user's empty file", "", true, false},
        {"another user's trace", rule + "\n", true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.foreign && ::geteuid() != 0)
            continue;  // only root can make a file of another user
        const std::string report = tmp.Join("report" + std::to_string(++index) + ".txt");
        { std::ofstream(report, std::ios::binary) << c.content; }
        if (c.foreign) {
            ASSERT_EQ(::chown(report.c_str(), 65534, 65534), 0);
        }
        const int status = RunInChild(report, [] { raise(SIGABRT); });
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string text = ReadAll(report);
        if (c.written) {
            // An empty file gets the opening line before the report, while an existing trace is
            // kept and the report is added behind it.
            const std::string begun = c.content.empty() ? rule + "\n" : c.content;
            // Searching backwards from position 0 tries that position only, so this asks whether
            // the text starts with the expected words.
            EXPECT_EQ(text.rfind(begun + "Fatal signal SIGABRT", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, c.content) << "the file is left as it was";
        }
    }
}

TEST(CaughtExceptions, AreReportedAndSwallowed) {
    EXPECT_TRUE(RunReportingExceptions("timer", [] {}));
    EXPECT_FALSE(RunReportingExceptions("timer", [] { throw std::runtime_error("boom"); }));
    // A thrown int is no std::exception, so this needs a handler for everything else; if it
    // escaped, the test would fail.
    EXPECT_FALSE(RunReportingExceptions("worker", [] { throw 42; }));
}

}  // namespace
