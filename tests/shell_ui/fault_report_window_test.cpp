// What the window program leaves behind when it faults or a handler throws.

#include <sys/wait.h>
#include <wx/button.h>
#include <wx/frame.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>

#include "gui_test_support.h"
#include "platform/runtime_dir.h"
#include "private_vexa.h"
#include "spawned_process.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "trace_capture.h"

namespace {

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
    const std::string program = CopyVexaInto(folder);
    const std::string errors = folder.Join("stderr.txt");
    const std::string trace = platform::StateFolder() + "/DNC_TRACE.TXT";

    SpawnedProcess vexa({program, "-trace"}, errors, SpawnedProcess::Into::kErrors);
    ASSERT_TRUE(vexa.Started());
    const pid_t pid = vexa.Pid();

    // Started: tracing is on (the start-up's first step is in the trace) and the reporters are set.
    const uint64_t fatal =
        SignalBit(SIGSEGV) | SignalBit(SIGBUS) | SignalBit(SIGFPE) | SignalBit(SIGILL) | SignalBit(SIGABRT);
    ASSERT_TRUE(test_support::PollUntil(
        [&] { return test_support::ReadFile(trace).find("Start-up step") != std::string::npos; },
        std::chrono::seconds(60)))
        << test_support::ReadFile(errors);
    EXPECT_EQ(CaughtSignals(pid) & fatal, fatal);

    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    int status = 0;
    ASSERT_TRUE(vexa.Wait(status));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(test_support::ReadFile(errors).find("Fatal signal SIGSEGV"), std::string::npos)
        << test_support::ReadFile(errors);
    EXPECT_NE(test_support::ReadFile(trace).find("Fatal signal SIGSEGV"), std::string::npos)
        << test_support::ReadFile(trace);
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
