// Entry of the window tests: private TMPDIR, HOME, XDG and registry folders, the X display of the
// ctest run (VEXA_XVFB_DISPLAY_FILE) unless one is given, an assert handler that fails the test
// instead of opening a dialog, log output to stderr, then the wx application object of the
// program without its start-up (tests drive the pieces themselves).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/log.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "gui_test_support.h"
#include "shell/ui/dnc_app.h"
#include "support/test_folders.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << function.utf8_str() << ": " << condition.utf8_str() << " " << message.utf8_str();
}

std::string g_PrivateFolder;

// GLib's structured log writer, declared here: the toolkit's GLib is loaded with it, its headers
// are not installed for the build.
struct GLogFieldDecl {
    const char* key;
    const void* value;
    long length;
};
constexpr int kGLogLevelCritical = 1 << 3;
constexpr int kGLogWriterHandled = 1;
using GLogWriter = int (*)(int level, const GLogFieldDecl* fields, size_t count, void* data);
using SetGLogWriter = void (*)(GLogWriter writer, void* data, void (*free)(void*));

std::atomic<int> g_ToolkitCriticals{0};
GLogWriter g_DefaultWriter = nullptr;

int CountCriticals(int level, const GLogFieldDecl* fields, size_t count, void* data) {
    if ((level & kGLogLevelCritical) != 0)
        ++g_ToolkitCriticals;
    return g_DefaultWriter != nullptr ? g_DefaultWriter(level, fields, count, data) : kGLogWriterHandled;
}

// Every critical message of the toolkit (GTK, GLib) is counted, then printed as before.
void CountToolkitCriticals() {
    auto set = reinterpret_cast<SetGLogWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
    g_DefaultWriter = reinterpret_cast<GLogWriter>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
    if (set != nullptr && g_DefaultWriter != nullptr)
        set(CountCriticals, nullptr, nullptr);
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

int ToolkitCriticalCount() { return g_ToolkitCriticals.load(); }

int main(int argc, char** argv) {
    test_support::ScopedTestFolders folders(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovery) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!folders.Ok())
        return 1;
    g_PrivateFolder = folders.Root();
    if (!UseTestDisplay()) {
        std::fprintf(stderr, "no X display: set DISPLAY or VEXA_XVFB_DISPLAY_FILE\n");
        return 1;
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    // The web views' engine draws without GPU compositing on the bare X server and runs its
    // page processes without their sandbox (which a container may not allow).
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("WEBKIT_FORCE_SANDBOX", "0", 1);
    wxSetAssertHandler(FailOnAssert);
    CountToolkitCriticals();
    wxApp::SetInstance(new CDNCApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the window toolkit\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
