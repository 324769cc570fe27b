// Entry of the window tests: a count of GLib's critical messages, private TMPDIR, HOME, XDG and
// registry folders, an X display (the one VEXA_TEST_DISPLAY or DISPLAY names, else an X server of
// the process's own), an assert handler that fails the test instead of opening a dialog, log
// output to stderr, then the wx application object of the program without its start-up (tests
// drive the pieces themselves). A fatal signal names the test it ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "foundation/ui/image_readers.h"
#include "glib_criticals.h"
#include "glib_quark_table.h"
#include "gui_test_support.h"
#include "shell/ui/dnc_app.h"
#include "tools/test_process/private_x_server.h"
#include "tools/test_process/test_folders.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << function.utf8_str() << ": " << condition.utf8_str() << " " << message.utf8_str();
}

std::string g_PrivateFolder;

// The running test's name, for a fatal signal's message: gtest names a test only as it starts and
// ends, and a fault inside the event loop would otherwise end the program naming none.
char g_RunningTest[512];

class RunningTestName : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        std::snprintf(g_RunningTest, sizeof g_RunningTest, "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { g_RunningTest[0] = '\0'; }
};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_PreviousAction[NSIG];

void WriteText(const char* text) {
    if (::write(STDERR_FILENO, text, std::strlen(text)) < 0) {
    }
}

// Writes the running test's name, then lets the handler that was there (the address sanitizer's
// report) or the default action end the program.
void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    static volatile sig_atomic_t named = 0;  // the sanitizer's report ends in an abort: named once
    if (named == 0) {
        named = 1;
        WriteText("\n[  FAILED  ] fatal signal SIG");
        const char* name = ::sigabbrev_np(signal);
        WriteText(name != nullptr ? name : "?");
        WriteText(" in ");
        WriteText(g_RunningTest[0] != '\0' ? g_RunningTest : "no test (between tests)");
        WriteText("\n");
    }
    const struct sigaction& previous = g_PreviousAction[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
    } else if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
               previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void NameTheTestOnFatalSignals() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTestName);
    // An overflowing stack is reported too: the handler runs on a stack of its own.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        static char alternate[64 * 1024];
        stack_t own{};
        own.ss_sp = alternate;
        own.ss_size = sizeof alternate;
        ::sigaltstack(&own, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
        ::sigaction(signal, &action, &g_PreviousAction[signal]);
}

bool IsSet(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0';
}

// ctest runs each test in a process of its own without DISPLAY, so every process gets a server of
// its own and the processes may run in parallel; VEXA_TEST_DISPLAY shows them on a desktop.
bool UseTestDisplay(std::optional<test_support::PrivateXServer>& server) {
    if (IsSet("VEXA_TEST_DISPLAY")) {
        setenv("DISPLAY", getenv("VEXA_TEST_DISPLAY"), 1);
        return true;
    }
    if (IsSet("DISPLAY"))
        return true;
    server.emplace();
    if (!server->Ok())
        return false;
    setenv("DISPLAY", server->Display().c_str(), 1);
    return true;
}

}  // namespace

// Allocations the font and accessibility libraries keep for the life of the process, and the
// text a text view's selection offers as the primary selection (the toolkit's end clears only the
// clipboard's own); our own leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.0.so\nleak:libwx_gtk3u_stc-3.2.so\n";
}

const std::string& GuiTestFolder() { return g_PrivateFolder; }

int main(int argc, char** argv) {
    glib_log::InstallCriticalCounter();
    glib_quarks::KeepFirstTable();
    test_support::ScopedTestFolders folders(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovery) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!folders.Ok())
        return 1;
    g_PrivateFolder = folders.Root();
    // Declared after the folders: the server ends before they are removed.
    std::optional<test_support::PrivateXServer> server;
    if (!UseTestDisplay(server)) {
        std::fprintf(stderr, "no X display: DISPLAY is not set and Xvfb did not start\n");
        return 1;
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    // The web views' engine draws without GPU compositing on the bare X server and runs its
    // page processes without their sandbox (which a container may not allow).
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("WEBKIT_FORCE_SANDBOX", "0", 1);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new CDNCApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the window toolkit\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    NameTheTestOnFatalSignals();
    // As the program's start does; a test of that start takes them away first.
    RegisterImageReaders();
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
