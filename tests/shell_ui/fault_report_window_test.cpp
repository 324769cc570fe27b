// What the window program leaves behind when it faults or a handler throws.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/frame.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "platform/runtime_dir.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "trace_capture.h"

extern char** environ;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The signals the process catches, from its kernel status line "SigCgt".
uint64_t CaughtSignals(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

constexpr uint64_t SignalBit(int signal) { return uint64_t{1} << (signal - 1); }

// A fault in the running program, here a SIGSEGV sent from outside as `kill -SEGV` does: the
// process catches every fatal signal, writes the report line to stderr and the trace log, and
// still ends by the signal (so a core is made).
TEST(FaultReport, TheProgramReportsAFatalSignalOnStderrAndInTheTraceThenEndsByIt) {
    test_support::ScopedTempDir folder;
    test_support::ScopedXdgFolders xdg;
    test_support::ScopedRegistryDir registry;
    // A private copy: the build may replace the built program meanwhile.
    const std::string program = folder.Join("Vexa");
    std::filesystem::copy_file(VEXA_PROGRAM_PATH, program);
    const std::string errors = folder.Join("stderr.txt");
    const std::string trace = platform::StateFolder() + "/DNC_TRACE.TXT";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-trace"), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};

    // Started: tracing is on (the start-up's first step is in the trace) and the reporters are set.
    const uint64_t fatal =
        SignalBit(SIGSEGV) | SignalBit(SIGBUS) | SignalBit(SIGFPE) | SignalBit(SIGILL) | SignalBit(SIGABRT);
    ASSERT_TRUE(test_support::PollUntil([&] { return ReadText(trace).find("Start-up step") != std::string::npos; },
                                        std::chrono::seconds(60)))
        << ReadText(errors);
    EXPECT_EQ(CaughtSignals(pid) & fatal, fatal);

    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    reaper.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(ReadText(errors).find("Fatal signal SIGSEGV"), std::string::npos) << ReadText(errors);
    EXPECT_NE(ReadText(trace).find("Fatal signal SIGSEGV"), std::string::npos) << ReadText(trace);
}

// An exception out of an event handler is reported to the trace and the program goes on: the
// next event is still handled.
TEST(FaultReport, AnExceptionOutOfAnEventHandlerIsTracedAndTheProgramGoesOn) {
    ScopedTraceCapture trace;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "handlers");
    auto* button = new wxButton(frame, wxID_ANY, "Throw");
    int handled = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++handled;
        throw std::runtime_error("the handler's own fault");
    });
    for (int i = 0; i < 2; ++i) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->HandleWindowEvent(click);  // what the toolkit's signal calls
    }
    frame->Destroy();
    trace.Stop();
    EXPECT_EQ(handled, 2);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Exception caught in event handler: the handler's own fault"), std::string::npos) << text;
}

}  // namespace
