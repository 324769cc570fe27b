// Entry of the window tests: a count of GLib's critical messages, private TMPDIR, HOME, XDG and
// registry folders, an X display (the one VEXA_TEST_DISPLAY or DISPLAY names, else an X server of
// the process's own), an assert handler that fails the test instead of opening a dialog, log
// output to stderr, then the wx application object of the program without its start-up (tests
// drive the pieces themselves).
#include <gtest/gtest.h>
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

// Allocations the font and accessibility libraries keep for the life of the process; our own
// leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.0.so\n";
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
    // As the program's start does; a test of that start takes them away first.
    RegisterImageReaders();
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
