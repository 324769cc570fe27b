// What the window program costs while nobody uses it: the CPU time of the program with a document
// open, over a stretch of idle time on the same X server (DISPLAY, else a private Xvfb): the
// bundled sample, then generated shops of 100, 1,000 and 10,000 machines (nine commands each,
// 100 machines to a cell), each opened with its root selected as a document opens. The program
// runs as a child process of this one; the stretch begins once it reports its first idle event
// after the document's start-up work (a walk of every machine on a task thread) and has then
// settled for a second. The figure is user plus system time from /proc/<pid>/stat,
// as a share of one core. Target: under 1 % for every document.
//
//   bench_window_idle_cpu [seconds] [runs] [largest machine count]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folders.h"
#include "bench_child_exit.h"
#include "bench_display.h"
#include "bench_vexa_child.h"
#include "celltree/cell_doc.h"
#include "engine/engine_node_classes.h"
#include "machine_plant.h"
#include "shell/ui/cell_document.h"

namespace {

// The process's user plus system time in clock ticks; negative when it cannot be read.
long long CpuTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: fields are counted after its closing one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::atoll(field.c_str());
        else if (index == 15) {
            stime = std::atoll(field.c_str());
            return utime + stime;
        }
    }
    return -1;
}

// The child's share of one core over seconds of idle time; negative on failure.
double MeasureIdle(const char* self, const std::string& sample, int seconds) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], kBenchReportFd);
        std::string child = "--child";
        std::string document = sample;
        std::string program = self;
        char* argv[] = {program.data(), child.data(), document.data(), nullptr};
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execv(self, argv);
        std::_Exit(127);
    }
    ::close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    double share = -1;
    if (n > 0) {
        // The first idle event ends the start-up; the first timer passes may still be opening panes.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long before = CpuTicks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const long long after = CpuTicks(pid);
        if (before >= 0 && after >= before)
            share = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    } else {
        std::fprintf(stderr, "FAILED: the Vexa child never reported its first idle event\n");
    }
    ::close(fds[0]);
    // It must still run here: a child that ended (an assertion, a crash) measured nothing.
    if (!ChildStillRuns(pid, "the Vexa child"))
        return -1;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return share;
}

// A shop of that many machines saved at path; its node count, 0 when the save failed.
int WriteShop(const std::string& path, int machines) {
    CCellDoc doc;
    doc.OnNewDocument();
    const int nodes = BuildMachinePlant(*doc.GetRootNode(), machines);
    doc.AttachNodes(doc.GetRootNode());
    return doc.OnSaveDocument(path) ? nodes : 0;
}

struct IdleRow {
    std::string document;
    int nodes = 0;  // 0: not counted (the sample)
    std::vector<double> shares;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        wxApp::SetInstance(new OpenedShopBenchApp);
        return wxEntry(argc, argv);
    }

    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    ::setenv("NO_AT_BRIDGE", "1", 1);
    const ScopedBenchDisplay display;
    if (!display.Ok()) {
        std::fprintf(stderr, "no display and Xvfb did not start\n");
        return 1;
    }
    // The bench's own folders (bench_folders.h) hold the settings, the runtime folder and the copy.
    const std::string sample = bench_support::TempPath("Workshop.zxp");
    std::filesystem::copy_file(VEXA_SAMPLE_DOCUMENT, sample);
    const int largest = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000;

    std::vector<IdleRow> rows;
    rows.push_back({"samples/Workshop.zxp", 0, {}});
    std::vector<std::string> paths{sample};
    RegisterEngineNodeClasses();
    for (int machines = 100; machines <= largest; machines *= 10) {
        const std::string path = bench_support::TempPath("Shop" + std::to_string(machines) + ".zxp");
        const int nodes = WriteShop(path, machines);
        if (nodes == 0) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        char name[64];
        std::snprintf(name, sizeof name, "%d machines", machines);
        rows.push_back({name, nodes, {}});
        paths.push_back(path);
    }
    // Run by run, each document in turn: a change of the machine's load falls on every row alike.
    for (int i = 0; i < runs; ++i)
        for (size_t d = 0; d < rows.size(); ++d)
            rows[d].shares.push_back(MeasureIdle(argv[0], paths[d], seconds));

    bool failed = false;
    std::printf("Vexa idle, root selected, %d s, %d runs: CPU as a share of one core (target under 1 %%)\n", seconds,
                runs);
    std::printf("| %-22s | %9s | %-9s | %-24s |\n", "document", "nodes", "median", "runs");
    std::printf("|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(26, '-').c_str());
    for (const IdleRow& row : rows) {
        failed = failed || std::any_of(row.shares.begin(), row.shares.end(), [](double s) { return s < 0; });
        std::string each;
        for (double share : row.shares) {
            char text[16];
            std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : ", ", share * 100);
            each += text;
        }
        const std::string nodes = row.nodes > 0 ? std::to_string(row.nodes) : "-";
        std::printf("| %-22s | %9s | %7.2f %% | %-24s |\n", row.document.c_str(), nodes.c_str(),
                    Median(row.shares) * 100, each.c_str());
    }
    if (failed)
        std::fprintf(stderr, "FAILED: a run's child did not run through (see above)\n");
    return failed ? 1 : 0;
}
