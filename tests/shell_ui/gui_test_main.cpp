// Entry of the window tests: a private set of XDG folders and registry, the X display of the
// ctest run (VEXA_XVFB_DISPLAY_FILE) unless one is given, an assert handler that fails the test
// instead of opening a dialog, log output to stderr, then the wx application object of the
// program without its start-up (tests drive the pieces themselves).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "gui_test_support.h"
#include "shell/ui/dnc_app.h"
#include "support/temp_dir.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << function.utf8_str() << ": " << condition.utf8_str() << " " << message.utf8_str();
}

std::string g_PrivateFolder;

void UsePrivateFolders() {
    char folder[] = "/tmp/vexa-gui-test-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return;
    g_PrivateFolder = folder;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                             "ZORVANTA_DNC_REGISTRY"}) {
        const std::string path = g_PrivateFolder + "/" + name;
        mkdir(path.c_str(), 0700);
        setenv(name, path.c_str(), 1);
    }
}

bool UseTestDisplay() {
    if (const char* file = getenv("VEXA_XVFB_DISPLAY_FILE"); file != nullptr && *file != '\0') {
        std::ifstream in(file);
        std::string display;
        if (in >> display) {
            setenv("DISPLAY", display.c_str(), 1);
            return true;
        }
    }
    return getenv("DISPLAY") != nullptr;
}

}  // namespace

// Allocations the font and accessibility libraries keep for the life of the process; our own
// leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.0.so\n";
}

const std::string& GuiTestFolder() { return g_PrivateFolder; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovery) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    UsePrivateFolders();
    if (!UseTestDisplay()) {
        std::fprintf(stderr, "no X display: set DISPLAY or VEXA_XVFB_DISPLAY_FILE\n");
        return 1;
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new CDNCApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the window toolkit\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    if (!g_PrivateFolder.empty())
        test_support::RemoveTree(g_PrivateFolder);
    return result;
}
