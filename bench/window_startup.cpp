// Start-up of the window program to its first idle event, next to a minimal wx program that
// opens one frame, in the same run on the same X server (DISPLAY, else a private Xvfb). Each
// program is started as a child process of this one; the time runs from the fork to the child's
// report of its first idle event. The window program opens the bundled sample and answers its
// message boxes by itself.
//
//   bench_window_startup [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "bench_child_exit.h"
#include "bench_display.h"
#include "bench_vexa_child.h"
#include "shell/ui/main_frame.h"

namespace {

class MinimalApp : public wxApp {
public:
    bool OnInit() override {
        MakeAssertionsFatal();
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Minimal", wxDefaultPosition, wxSize(1100, 760));
        frame->Show();
        Bind(wxEVT_IDLE, &MinimalApp::OnFirstIdle, this);
        return true;
    }
    void OnFirstIdle(wxIdleEvent&) {
        Unbind(wxEVT_IDLE, &MinimalApp::OnFirstIdle, this);
        ReportChildIdle();
        GetTopWindow()->Destroy();
    }
};

// Vexa closes its main window once it has reported.
class VexaBenchApp : public BenchVexaApp {
protected:
    void OnBenchIdle() override {
        CallAfter([this] { GetMainFrame()->Close(true); });
    }
};

int RunChild(const std::string& kind, int argc, char** argv) {
    if (kind == "minimal")
        wxApp::SetInstance(new MinimalApp);
    else
        wxApp::SetInstance(new VexaBenchApp);
    return wxEntry(argc, argv);
}

// Where each child's stderr goes, shown when the child fails.
std::string g_ChildLog;

void ShowChildLog() {
    std::FILE* log = std::fopen(g_ChildLog.c_str(), "r");
    if (log == nullptr)
        return;
    std::fprintf(stderr, "--- the child's stderr ---\n");
    char line[1024];
    while (std::fgets(line, sizeof line, log) != nullptr)
        std::fputs(line, stderr);
    std::fclose(log);
}

// Milliseconds from the fork to the child's first idle report; negative on failure, said on
// stderr (a child that never reported, ended badly or hung).
double TimeChild(const char* self, const std::string& kind, const std::vector<std::string>& extra) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], kBenchReportFd);
        std::vector<std::string> args{self, "--child", kind};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int log = ::open(g_ChildLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(log, 2);
        ::execv(self, argv.data());
        std::_Exit(127);
    }
    ::close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    const auto end = std::chrono::steady_clock::now();
    ::close(fds[0]);
    const std::string what = kind + " child";
    const bool clean = WaitForChildEnd(pid, what.c_str(), 120);
    if (n <= 0)
        std::fprintf(stderr, "FAILED: the %s never reported its first idle event\n", what.c_str());
    if (n <= 0 || !clean) {
        ShowChildLog();
        return -1;
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argv[2], argc, argv);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string pattern = bench_support::TempPath("vexa-bench-window-XXXXXX");
    const std::string root = ::mkdtemp(pattern.data());
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "ZORVANTA_DNC_REGISTRY"}) {
        std::filesystem::create_directories(root + "/" + name);
        std::filesystem::permissions(root + "/" + name, std::filesystem::perms::owner_all);
        ::setenv(name, (root + "/" + name).c_str(), 1);
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
    const ScopedBenchDisplay display;
    if (!display.Ok()) {
        std::fprintf(stderr, "no display and Xvfb did not start\n");
        return 1;
    }
    g_ChildLog = root + "/child-stderr.txt";
    const std::string sample = root + "/Workshop.zxp";
    std::filesystem::copy_file(VEXA_SAMPLE_DOCUMENT, sample);

    std::vector<double> minimal, vexa;
    // Warms the caches once; a child failing here fails the run too.
    bool warmFailed = TimeChild(argv[0], "minimal", {}) < 0;
    warmFailed = TimeChild(argv[0], "vexa", {sample}) < 0 || warmFailed;
    for (int i = 0; i < runs; ++i) {
        minimal.push_back(TimeChild(argv[0], "minimal", {}));
        vexa.push_back(TimeChild(argv[0], "vexa", {sample}));
    }
    const bool failed = warmFailed || std::count_if(minimal.begin(), minimal.end(), [](double t) { return t < 0; }) +
                                              std::count_if(vexa.begin(), vexa.end(), [](double t) { return t < 0; }) >
                                          0;
    std::printf("start-up to first idle, median of %d runs (min..max)\n", runs);
    std::printf("  minimal wx program, one frame   %8.1f ms  (%.1f..%.1f)\n", Median(minimal),
                *std::min_element(minimal.begin(), minimal.end()), *std::max_element(minimal.begin(), minimal.end()));
    std::printf("  Vexa on samples/Workshop.zxp    %8.1f ms  (%.1f..%.1f)\n", Median(vexa),
                *std::min_element(vexa.begin(), vexa.end()), *std::max_element(vexa.begin(), vexa.end()));
    std::printf("  ratio                           %8.2fx  (target 2x)\n", Median(vexa) / Median(minimal));
    std::filesystem::remove_all(root);
    if (failed)
        std::fprintf(stderr, "FAILED: a child did not end cleanly (see above); the figures are not valid\n");
    return failed ? 1 : 0;
}
