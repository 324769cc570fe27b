/*
 * Runs the start-up and the shutdown against a recorder that implements both interfaces, and
 * compares the order of the recorded steps. Making one step fail shows where the start ends and
 * what is cleaned up; the result of the start is then handed to the shutdown, which depends on it.
 * Other tests look at what the command line leaves in theGlobal, at the boxes shown, and at signal
 * handling, which needs a child process because a wrong result would end the program. Settings,
 * exit status and trace mode belong to the whole process, so tests put them back.
 */
#include "shell/startup_sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>
#include <utility>
#include <vector>

#include "foundation/registry_settings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "platform/registry_store.h"
#include "resources/window_strings.h"
#include "shell/exit_status.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Records every step; fails the step named in `failAt`.
class RecordingStartup : public IApplicationStartup, public IApplicationShutdown {
public:
    // Step names in call order, from start-up and shutdown alike; a test that looks at the exit
    // alone clears the list between the two.
    std::vector<std::string> calls;
    std::string failAt;
    std::string hostMode;
    std::vector<std::string> directives;  // the texts of the directives boxes shown

    // The name is recorded before the answer is given, so a failing step is in the list too. Only
    // the steps that return bool pass the answer on; naming a void step in `failAt` changes
    // nothing.
    bool Step(const std::string& name) {
        calls.push_back(name);
        return name != failAt;
    }
    bool CheckAndControlService() override { return Step("service"); }
    bool IsFirstInstance() override { return Step("firstInstance"); }
    // Not recorded, so the expected call lists do not show when the mode is read.
    std::string ReadHostMode() override { return hostMode; }
    void TerminateStrayHosts() override { Step("endHosts"); }
    void LoadLanguageLibrary() override { Step("language"); }
    void LoadRecentFiles() override { Step("recentFiles"); }
    void ShowDirectives(const std::string& text) override {
        Step("directives");
        directives.push_back(text);
    }
    void RegisterClipboardFormats() override { Step("clipboard"); }
    void CreateDocumentTemplates() override { Step("templates"); }
    // Both uses of this call get a name of their own, so a test can tell reopening the last
    // workspace from loading only its options.
    void LoadWorkspace(bool reopen) override { Step(reopen ? "reopenWorkspace" : "workspaceOptions"); }
    bool ValidateCurrentUser() override { return Step("validateUser"); }
    void AddWebTemplate() override { Step("webTemplate"); }
    bool CreateMainFrame() override { return Step("mainFrame"); }
    void DestroyMainFrame() override { Step("destroyMainFrame"); }
    bool InitializeSecurity() override { return Step("security"); }
    void LoadMenuPermissions() override { Step("menuPermissions"); }
    void BeginWaitCursor() override { Step("waitCursor"); }
    void EndWaitCursor() override { Step("endWaitCursor"); }
    void ShowSplash() override { Step("splash"); }
    void LoadProtocols() override { Step("protocols"); }
    // The path is part of the step name: a test makes this step fail by naming "open /w/shop.zxp",
    // and sees from the same text which document was asked for.
    bool OpenDocumentFile(const std::string& path) override { return Step("open " + path); }
    bool InitializeUnzip() override { return Step("unzip"); }
    void ShowMainFrame() override { Step("showFrame"); }
    void StartTimer() override { Step("timer"); }
    void CreateRequestPipe() override { Step("pipe"); }
    void FullSize() override { Step("fullSize"); }
    // The id goes into the step name, so message 925 is recorded as "message 925".
    void ShowMessage(uint32_t id) override { Step("message " + std::to_string(id)); }

    void StopTimer() override { Step("stopTimer"); }
    void FreeLanguageLibrary() override { Step("freeLanguage"); }
    void DeleteUnzipCopyFiles() override { Step("deleteUnzipCopy"); }
    void CloseRequestPipe() override { Step("closePipe"); }
    void TerminateStrayHostsAtExit() override { Step("endHostsAtExit"); }
};

class StartupTest : public ::testing::Test {
protected:
    // theGlobal outlives each test. It is reset on both sides so that no test starts with switches
    // left by an earlier one, here or elsewhere in the same program.
    void SetUp() override { theGlobal.Reset(); }
    void TearDown() override { theGlobal.Reset(); }
    test_support::ScopedRegistryDir registry;
    FakeUserInterface ui;
    // Declared after `ui`, so it is destroyed first and the fake outlives its installation.
    ScopedUserInterface installUi{ui};
    RecordingStartup app;
    CCmdLine commandLine;
};

// The wait cursor shows from step 29 until the start-up returns.
const std::vector<std::string> kFullStart = {
    "service",          "firstInstance", "endHosts",  "language",        "recentFiles", "clipboard",    "templates",
    "workspaceOptions", "mainFrame",     "security",  "menuPermissions", "waitCursor",  "splash",       "protocols",
    "open /w/shop.zxp", "unzip",         "showFrame", "timer",           "pipe",        "endWaitCursor"};

// `failAt` is empty and matches no step name, so each step succeeds; the single argument is taken
// as the document to open.
TEST_F(StartupTest, RunsEveryStepInOrder) {
    const StartupResult result = RunStartup(app, {"/w/shop.zxp"}, commandLine);
    EXPECT_EQ(result.outcome, StartupOutcome::Running);
    // The shutdown reads this result later: the instance test decides whether hosts may be ended
    // at exit.
    EXPECT_TRUE(result.passedInstanceTest);
    EXPECT_EQ(app.calls, kFullStart);
}

// One row of the failure table: the step made to fail and what the start must leave behind.
struct FailureCase {
    std::string step;
    int failedStep;
    std::vector<std::string> cleanUp;  // what runs after the failed step
    int exitStatus = 0;                // the program's own status (0: the toolkit's)
};

// GoogleTest finds this by its name and prints the row with it when a case fails.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << "fail at " << c.step; }

class StartupFailureTable : public StartupTest, public ::testing::WithParamInterface<FailureCase> {};

// Splits the recorded calls at the failed step: what lies before it must equal the start of
// kFullStart, what lies after it must equal the row's clean-up. For "security" that means the nine
// steps from "service" to "mainFrame" before it and nothing after it.
TEST_P(StartupFailureTable, FailureAtAStepEndsTheStartWithItsCleanUp) {
    const FailureCase& c = GetParam();
    app.failAt = c.step;
    // The status is kept for the whole process. It is cleared before the start and again after the
    // check, so that kExitNoLogin from one row is not read in the next.
    SetProgramExitStatus(0);
    const StartupResult result = RunStartup(app, {"/w/shop.zxp"}, commandLine);
    EXPECT_EQ(result.outcome, StartupOutcome::Ended);
    EXPECT_EQ(result.failedStep, c.failedStep);
    // A login nobody completed ends the program with a status of its own.
    EXPECT_EQ(ProgramExitStatus(), c.exitStatus);
    SetProgramExitStatus(0);
    const auto failed = std::find(app.calls.begin(), app.calls.end(), c.step);
    // Must come before the range below: with the step missing, `failed + 1` would lie past the end
    // of the list.
    ASSERT_NE(failed, app.calls.end());
    EXPECT_EQ(std::vector<std::string>(failed + 1, app.calls.end()), c.cleanUp);
    // Every step before the failed one ran, in order.
    const auto expectedEnd = std::find(kFullStart.begin(), kFullStart.end(), c.step);
    EXPECT_EQ(std::vector<std::string>(app.calls.begin(), failed),
              std::vector<std::string>(kFullStart.begin(), expectedEnd));
}

// Up to "security" a failure leaves nothing to undo in this table. From the documents on, the main
// frame is destroyed first and the wait cursor, shown since "waitCursor", is ended last.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartupFailureTable,
    ::testing::Values(FailureCase{"service", kStepService, {}}, FailureCase{"firstInstance", kStepFirstInstance, {}},
                      FailureCase{"mainFrame", kStepMainFrame, {}},
                      FailureCase{"security", kStepSecurity, {}, kExitNoLogin},
                      FailureCase{"open /w/shop.zxp", kStepDocuments, {"destroyMainFrame", "endWaitCursor"}},
                      FailureCase{"unzip", kStepUnzip, {"destroyMainFrame", "endWaitCursor"}}));

// A settings file refused for its size, the user's or the machine's, is named in a box at the
// start (the close says nothing of it again); a name that holds a line break is shown, never obeyed.
TEST_F(StartupTest, TheStartNamesEachSettingsFileRefusedForItsSize) {
    struct Case {
        const char* why;
        bool user;
        bool machine;
    };
    const Case cases[] = {
        {"neither", false, false},
        {"the user's", true, false},
        {"the machine's", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test_support::ScopedTempDir temp;
        // The folder name holds a line break and an invisible character, so the path as stored
        // differs from the path as it may be displayed.
        const std::string folder = temp.Join("set\ntings\xE2\x80\x8F");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string user = folder + "/HKCU.reg";
        const std::string machine = folder + "/HKLM.reg";
        std::vector<std::string> refused;
        for (const auto& [path, tooLarge] : {std::pair{user, c.user}, std::pair{machine, c.machine}}) {
            test_support::WriteFile(path, "REGEDIT4\n");
            if (tooLarge) {
                // truncate lengthens the file to one byte over the limit without writing the data,
                // so the case stays quick however large the limit is.
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(platform::kRegistryMaxFileSize + 1)), 0);
                // Filled in the order user, then machine, which is also the order in which the
                // boxes are expected.
                refused.push_back(path);
            }
        }
        // Replaces the default store for this case only; it is made after the files have their
        // final size.
        platform::ScopedDefaultRegistryStore store{platform::MakeFileRegistryStore({user, machine})};
        // The fake keeps the boxes of all cases, so only those added after this point belong to
        // the current one.
        const size_t before = ui.Boxes().size();
        RunStartup(app, {}, commandLine);
        std::vector<MessageBoxRequest> boxes = ui.Boxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<long>(before));
        // With neither file too large both counts are 0 and the loop below does not run.
        ASSERT_EQ(boxes.size(), refused.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].stringId, window_string::kSettingsFileTooLarge);
            // The box must hold the name in its display form; the next check makes sure that the
            // raw folder name, line break included, is nowhere in the text.
            EXPECT_NE(boxes[i].text.find(DisplayName(refused[i])), std::string::npos) << boxes[i].text;
            EXPECT_EQ(boxes[i].text.find(folder), std::string::npos) << boxes[i].text;
        }
    }
}

// The result of the refused start carries passedInstanceTest as false into the shutdown. The four
// other exit steps still run, but "endHostsAtExit" is missing, because the hosts may belong to the
// instance that is running.
TEST_F(StartupTest, ARefusedSecondInstanceLeavesTheHostsAloneAlsoAtExit) {
    app.failAt = "firstInstance";
    const StartupResult result = RunStartup(app, {}, commandLine);
    EXPECT_FALSE(result.passedInstanceTest);
    app.calls.clear();
    RunShutdown(app, result);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"stopTimer", "freeLanguage", "deleteUnzipCopy", "closePipe"}));
}

// The mode is found inside a longer text, here after "keep,". It holds back the sweep at the start
// only; at exit the sweep still runs, as the last step.
TEST_F(StartupTest, SingleHostModeKeepsHostsAtStartButTheRunningInstanceEndsThemAtExit) {
    app.hostMode = "keep,single";
    const StartupResult result = RunStartup(app, {}, commandLine);
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "endHosts"), 0);
    app.calls.clear();
    RunShutdown(app, result);
    EXPECT_EQ(app.calls.back(), "endHostsAtExit");
}

TEST_F(StartupTest, HelpEndsBeforeAnyWindowAndTraceShowsTheDirectivesFirst) {
    test_support::ScopedTempDir state;
    // Files placed by XDG_STATE_HOME while tracing is on go to the temporary folder and not to the
    // home of whoever runs the tests.
    test_support::ScopedEnv stateHome("XDG_STATE_HOME", state.Path());
    const StartupResult result = RunStartup(app, {"-trace", "/?"}, commandLine);
    EXPECT_EQ(result.outcome, StartupOutcome::Help);
    // The list stops at "directives": neither the clipboard formats nor the main frame were
    // reached.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"service", "firstInstance", "endHosts", "language", "recentFiles",
                                                   "directives"}));
    // "-trace" switches tracing on for the whole process, so it is switched off again for the
    // tests that follow.
    VEXA_debug_settracemode(0);
}

// A switch that matched no name (shortened, misspelt) did nothing: the directives box says so, with
// or without tracing, and the start goes on. Known switches alone show no box.
TEST_F(StartupTest, AnUnknownOrShortenedSwitchIsNamedInTheDirectivesBox) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> named;  // the switches the box names; none: no box
        int layout;                      // the layout the switches leave
    };
    // A full name matches in any letter case and with more text behind it: "-Layout2x" still sets
    // layout 2 and "-FULLSIZE" is known. A shortened name does not match, so "-Lay" leaves the
    // layout at 1, its value after a reset. In the second row "-Layout3" takes effect between two
    // unknown switches.
    const Case cases[] = {
        {{"-Lay"}, {"-Lay"}, 1},
        {{"-Large", "-Layout3", "-fullsiz"}, {"-Large", "-fullsiz"}, 3},
        {{"-LargeIcons", "-Layout2x", "-FULLSIZE"}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // Without this the layout of the row before would remain, and a switch that did nothing
        // could not be told from one that worked. The recorder and the command line are new for
        // each row for the same reason.
        theGlobal.Reset();
        RecordingStartup run;
        CCmdLine line;
        EXPECT_EQ(RunStartup(run, c.arguments, line).outcome, StartupOutcome::Running);
        EXPECT_EQ(theGlobal.GetSplitterLayout(), c.layout);
        if (c.named.empty()) {
            EXPECT_TRUE(run.directives.empty());
            continue;
        }
        // Several unknown switches share one box; the second row expects both of its names in it.
        ASSERT_EQ(run.directives.size(), 1u);
        const std::string& box = run.directives.front();
        for (const std::string& name : c.named)
            EXPECT_NE(box.find(name + " is not a switch and was ignored"), std::string::npos) << box;
        EXPECT_EQ(box.find("-LargeIcons"), std::string::npos) << "a known switch is not called unknown: " << box;
    }
}

// The path is followed by a switch and is not opened here, while the same path alone is opened in
// the full start.
TEST_F(StartupTest, WithoutADocumentTheLastWorkspaceIsReopened) {
    RunStartup(app, {"/w/shop.zxp", "-FullSize"}, commandLine);
    EXPECT_NE(std::find(app.calls.begin(), app.calls.end(), "reopenWorkspace"), app.calls.end());
    // Counts names that begin with "open"; "reopenWorkspace" does not, so it cannot disturb the
    // result.
    EXPECT_EQ(
        std::count_if(app.calls.begin(), app.calls.end(), [](const std::string& c) { return c.starts_with("open"); }),
        0);
    ASSERT_GE(app.calls.size(), 2u);
    // The full size is applied after all other start-up work, with only the end of the wait cursor
    // behind it.
    EXPECT_EQ(app.calls[app.calls.size() - 2], "fullSize");
    EXPECT_EQ(app.calls.back(), "endWaitCursor");
}

TEST_F(StartupTest, SwitchesReachTheSettingsAndLayoutsApplyInOrder) {
    RunStartup(app, {"-Ignorestartup", "-Layout1", "-Layout3", "-LargeIcons", "-Disablebrowser"}, commandLine);
    EXPECT_EQ(theGlobal.GetIgnoreStartup(), 1);
    // "-Layout1" comes first and "-Layout3" second; the later one wins.
    EXPECT_EQ(theGlobal.GetSplitterLayout(), 3);
    EXPECT_EQ(theGlobal.GetLargeIcons(), 1);
    // "-LargeIcons" sets two settings, the icons and the toolbar icons.
    EXPECT_EQ(theGlobal.GetLargeToolbarIcons(), 1);
    EXPECT_EQ(theGlobal.IsBrowserDisabled(), 1);
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "webTemplate"), 0);
    theGlobal.Reset();
    CCmdLine again;
    RecordingStartup other;
    RunStartup(other, {"-Layout2", "-DefaultToolbars"}, again);
    // "-DefaultToolbars" comes after "-Layout2" and puts the layout back to 1.
    EXPECT_EQ(theGlobal.GetSplitterLayout(), 1);
}

TEST_F(StartupTest, AFailedDirectoryAccountCheckShowsMessage925AndEnds) {
    theGlobal.SetValidateUser(1);
    app.failAt = "validateUser";
    // The workspace options are where ValidateUser comes from: keep it set through them.
    const StartupResult result = RunStartup(app, {}, commandLine);
    EXPECT_EQ(result.failedStep, kStepValidateUser);
    // The message is the last call, so a failed check is followed by no clean-up step.
    EXPECT_EQ(app.calls.back(), "message 925");
}

// After the start, writing to a socket whose peer has gone fails with EPIPE instead of ending the
// program, whatever the signal's disposition was before.
TEST_F(StartupTest, AWriteToAClosedSocketFailsInsteadOfEndingTheProgram) {
    // In this style the child runs the test program anew up to the statement below, instead of
    // going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The default disposition is set first, so that only the start-up can have changed it. Exit
    // code 2 means that the socket pair could not be made, 1 that the write gave another result;
    // death by SIGPIPE is no exit at all and fails the expectation too.
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            RunStartup(app, {}, commandLine);
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
                _exit(2);
            close(ends[1]);
            const bool failed = write(ends[0], "x", 1) < 0 && errno == EPIPE;
            _exit(failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// After the start, a write past the user's file size limit ("ulimit -f") fails with EFBIG, as a
// full disk fails a write, instead of ending the program by SIGXFSZ.
TEST_F(StartupTest, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_support::ScopedTempDir folder;
    const std::string path = folder.Join("big.nc");
    // The soft limit is 16 bytes and is set after the start, so the start's own files are not held
    // to it. The first write of 32 bytes is cut to 16; the second begins at the limit, can write
    // nothing and must fail. The limit holds in the child only, so later tests are not bound by
    // it.
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_DFL);
            RunStartup(app, {}, commandLine);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 16;
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(2);
            const char bytes[32] = {};
            const bool cut = write(fd, bytes, sizeof bytes) == 16;
            const bool failed = write(fd, bytes, sizeof bytes) < 0 && errno == EFBIG;
            _exit(cut && failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
