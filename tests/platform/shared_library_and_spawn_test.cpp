#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/open_file_limit.h"
#include "platform/process_spawn.h"
#include "platform/result_codes.h"
#include "platform/shared_library.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

TEST(SharedLibrary, MissingFileGivesTheLoaderText) {
    platform::SharedLibrary library;
    EXPECT_EQ(library.Open("/no/such/folder/libmissing.so"), platform::kErrorModNotFound);
    EXPECT_FALSE(library.IsOpen());
    EXPECT_NE(library.ErrorText().find("libmissing.so"), std::string::npos) << library.ErrorText();
    EXPECT_EQ(library.Symbol("anything"), nullptr);
}

TEST(SharedLibrary, NotALibraryIsRefused) {
    test_support::ScopedTempDir folder;
    const std::string fake = folder.Join("fake.so");
    FILE* file = fopen(fake.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("not an ELF file", file);
    fclose(file);
    platform::SharedLibrary library;
    EXPECT_EQ(library.Open(fake), platform::kErrorModNotFound);
    EXPECT_FALSE(library.ErrorText().empty());
}

TEST(SharedLibrary, FindsSymbolsOfALoadedLibrary) {
    platform::SharedLibrary library;
    ASSERT_EQ(library.Open("libm.so.6"), platform::kErrorSuccess) << library.ErrorText();
    using CosFunction = double (*)(double);
    auto cosine = library.FunctionPointer<CosFunction>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.Symbol("no_such_symbol_here"), nullptr);
    EXPECT_NE(library.ErrorText().find("no_such_symbol_here"), std::string::npos);
    platform::SharedLibrary moved = std::move(library);
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_FALSE(library.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is empty
}

TEST(ProcessSpawn, MissingProgramIsReportedClearly) {
    platform::ChildProcess child;
    std::string error;
    EXPECT_EQ(child.Spawn({"/no/such/program", {}, std::nullopt, false}, &error), platform::kErrorFileNotFound);
    EXPECT_FALSE(child.IsValid());
    EXPECT_NE(error.find("/no/such/program"), std::string::npos) << error;
    EXPECT_EQ(child.Spawn({"no-such-program-anywhere", {}, std::nullopt, true}, &error), platform::kErrorFileNotFound);
    EXPECT_EQ(child.Spawn({"", {}, std::nullopt, false}, &error), platform::kErrorInvalidParameter);
}

TEST(ProcessSpawn, ExitStatusesComeBack) {
    const struct {
        const char* program;
        int code;
    } cases[] = {{"/bin/true", 0}, {"/bin/false", 1}};
    for (const auto& entry : cases) {
        platform::ChildProcess child;
        ASSERT_EQ(child.Spawn({entry.program, {}, std::nullopt, false}), platform::kErrorSuccess) << entry.program;
        platform::ProcessExit exit;
        ASSERT_EQ(child.Wait(platform::kInfinite, &exit), platform::kErrorSuccess);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, entry.code) << entry.program;
        EXPECT_FALSE(child.IsRunning());
    }
}

TEST(ProcessSpawn, ArgumentsReachTheProgramUnchangedAndNoShellIsInvolved) {
    test_support::ScopedTempDir folder;
    // Words a shell would split, expand or run are one plain file name here.
    const std::string marker = folder.Join("marker; touch injected $(touch injected) *");
    platform::ChildProcess child;
    ASSERT_EQ(child.Spawn({"/usr/bin/touch", {marker}, std::nullopt, false}), platform::kErrorSuccess);
    ASSERT_EQ(child.Wait(platform::kInfinite), platform::kErrorSuccess);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
    EXPECT_NE(access("injected", F_OK), 0);
    EXPECT_NE(access(folder.Join("injected").c_str(), F_OK), 0);
}

TEST(ProcessSpawn, EnvironmentIsReplacedWhenGiven) {
    platform::ChildProcess child;
    ASSERT_EQ(child.Spawn({"/bin/sh",
                           {"-c", "test \"$ONLY\" = yes && test -z \"$HOME\""},
                           std::vector<std::string>{"ONLY=yes"},
                           false}),
              platform::kErrorSuccess);
    platform::ProcessExit exit;
    ASSERT_EQ(child.Wait(platform::kInfinite, &exit), platform::kErrorSuccess);
    EXPECT_EQ(exit.code, 0);
}

TEST(ProcessSpawn, WaitTimesOutAndKillEndsTheProcess) {
    platform::ChildProcess child;
    ASSERT_EQ(child.Spawn({"/bin/sleep", {"30"}, std::nullopt, false}), platform::kErrorSuccess);
    EXPECT_TRUE(child.IsRunning());
    EXPECT_EQ(child.Wait(20), platform::kErrorWaitTimeout);
    EXPECT_EQ(child.Kill(), platform::kErrorSuccess);
    platform::ProcessExit exit;
    ASSERT_EQ(child.Wait(platform::kInfinite, &exit), platform::kErrorSuccess);
    EXPECT_TRUE(exit.signalled);
    EXPECT_EQ(exit.signal, SIGKILL);
    EXPECT_EQ(child.Kill(), platform::kErrorSuccess);  // already reaped: nothing is signalled
}

// Runs the program with its output collected through the request's output descriptor; the
// output, or a mark saying why there is none.
std::string OutputOf(platform::SpawnRequest request) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return "(no pipe)";
    request.outputDescriptor = ends[1];
    platform::ChildProcess child;
    const uint32_t started = child.Spawn(request);
    ::close(ends[1]);
    std::string output;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    ::close(ends[0]);
    if (started != platform::kErrorSuccess)
        return "(not started: " + std::to_string(started) + ")";
    platform::ProcessExit exit;
    if (child.Wait(platform::kInfinite, &exit) != platform::kErrorSuccess || !exit.exited)
        return "(no exit)";
    return output;
}

TEST(ProcessSpawn, OutputGoesToTheGivenDescriptorAndInputIsEmpty) {
    // A program found in PATH; "cat" would wait for ever on an inherited terminal.
    platform::SpawnRequest request;
    request.program = "sh";
    request.arguments = {"-c", "cat; echo out; echo err >&2"};
    request.searchPath = true;
    EXPECT_EQ(OutputOf(request), "out\nerr\n");
}

// A program named without a folder is looked for in each folder of PATH in turn, as execvp
// looks: a folder that is not there, a file in a folder's place, and a file of the name that
// cannot be run let the search go on to the next folder.
TEST(ProcessSpawn, AProgramIsLookedForInTheNextFolderOfPathWhenOneCannotRunIt) {
    test_support::ScopedTempDir base;
    const std::string name = "vexa-path-probe";
    const std::string later = base.Join("later");
    ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
    test_support::WriteFile(later + "/" + name, "#!/bin/sh\necho ran\n");
    ASSERT_EQ(::chmod((later + "/" + name).c_str(), 0755), 0);
    enum class First { kMissing, kAFile, kNotExecutable, kAFolderOfTheName };
    const struct {
        const char* why;
        First first;
        bool laterToo;  // the later folder in PATH
        std::string output;
    } cases[] = {
        {"a missing folder", First::kMissing, true, "ran\n"},
        {"a file in a folder's place", First::kAFile, true, "ran\n"},
        {"a file of the name without an execute bit", First::kNotExecutable, true, "ran\n"},
        {"a folder of the name", First::kAFolderOfTheName, true, "ran\n"},
        {"only a file that cannot be run", First::kNotExecutable, false,
         "(not started: " + std::to_string(platform::kErrorAccessDenied) + ")"},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string first = base.Join("first" + std::to_string(row++));
        if (c.first == First::kAFile)
            test_support::WriteFile(first, "");
        if (c.first == First::kNotExecutable || c.first == First::kAFolderOfTheName) {
            ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
        }
        if (c.first == First::kNotExecutable) {
            test_support::WriteFile(first + "/" + name, "#!/bin/sh\necho wrong\n");
            ASSERT_EQ(::chmod((first + "/" + name).c_str(), 0644), 0);
        }
        if (c.first == First::kAFolderOfTheName) {
            ASSERT_EQ(::mkdir((first + "/" + name).c_str(), 0755), 0);
        }
        const test_support::ScopedEnv path("PATH", c.laterToo ? first + ":" + later : first);
        platform::SpawnRequest request;
        request.program = name;
        request.searchPath = true;
        EXPECT_EQ(OutputOf(request), c.output);
    }
}

// In a child process of its own (the test program's limit and signals stay as they are): sets
// the user's soft limit of open files, ignores two signals and blocks three, raises the limit as
// the window program does, starts programs that report their limit and their blocked and ignored
// signals, and ends with 0 when they saw the user's limit and no signal blocked or ignored. The
// signals are read by a program started directly: a shell unblocks every signal itself.
[[noreturn]] void RaiseThenStartAProgram(rlimit users) {
    if (::setrlimit(RLIMIT_NOFILE, &users) != 0)
        std::_Exit(10);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&blocked, signal);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const bool raised = platform::RaiseOpenFileLimit();
    const uint64_t hard = users.rlim_max == RLIM_INFINITY ? UINT64_MAX : users.rlim_max;
    if (!raised || platform::OpenFileLimit() != hard) {
        std::fprintf(stderr, "not raised: %llu\n", static_cast<unsigned long long>(platform::OpenFileLimit()));
        std::_Exit(11);
    }
    platform::SpawnRequest limit;
    limit.program = "/bin/sh";
    limit.arguments = {"-c", "ulimit -Sn"};
    platform::SpawnRequest signals;
    signals.program = "grep";
    signals.searchPath = true;
    signals.arguments = {"-E", "^Sig(Blk|Ign):", "/proc/self/status"};
    const std::string seen = OutputOf(limit) + OutputOf(signals);
    const std::string expected =
        std::to_string(users.rlim_cur) + "\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
    std::fprintf(stderr, "started programs saw:\n%s", seen.c_str());
    std::_Exit(seen == expected ? 0 : 12);
}

// The window program raises its soft limit of open files (and ignores some signals); a program
// it starts (an editor, a viewer, the desktop's opener) gets the user's own limit and default
// signal handling back: a program built around select() fails once it holds descriptor 1,024,
// and one started with SIGTERM blocked or ignored cannot be asked to end.
TEST(ProcessSpawn, AStartedProgramGetsTheUsersOwnOpenFileLimitAndDefaultSignals) {
    rlimit users{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &users), 0);
    users.rlim_cur = 777;
    if (users.rlim_max != RLIM_INFINITY && users.rlim_max <= users.rlim_cur)
        GTEST_SKIP() << "the hard limit of open files is too low to raise";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaiseThenStartAProgram(users), ::testing::ExitedWithCode(0), "");
}

}  // namespace
