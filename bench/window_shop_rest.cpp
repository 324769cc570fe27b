// The window program at rest with a large shop open, started under a desktop session's soft limit
// of open files (1,024): a generated document of N machines with a send and a receive command each
// (the loopback test plug-in), opened as a document opens, then left alone. The program runs as a
// child of this one on the same X server (DISPLAY, else a private Xvfb) and starts as Vexa's main
// does (the limit raised to the hard one, the allocator's arenas bounded). Once it reports its first
// idle event after the document's start-up work, its open descriptors, threads, resident size
// (VmRSS) and CPU time are read every half minute for the given minutes; a document of one machine
// is measured the same way first, so the difference is what the shop costs.
//
//   bench_window_shop_rest [minutes] [machines]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folders.h"
#include "bench/loopback_setup.h"
#include "bench_child_exit.h"
#include "bench_display.h"
#include "bench_vexa_child.h"
#include "celltree/cell_doc.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"
#include "foundation/settings.h"
#include "platform/malloc_arenas.h"
#include "platform/open_file_limit.h"
#include "shell/ui/cell_document.h"

namespace fs = std::filesystem;

namespace {

// The soft limit a desktop session gives its programs.
constexpr rlim_t kDesktopOpenFileLimit = 1024;

long long RestCpuTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: fields are counted after its closing one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::atoll(field.c_str());
        else if (index == 15)
            return utime + std::atoll(field.c_str());
    }
    return -1;
}

long EntriesIn(const std::string& folder) {
    long count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return error ? -1 : count;
}

// A line's number after its label in a /proc file ("VmRSS:", "Max open files").
long ProcNumber(pid_t pid, const std::string& file, const std::string& label) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(label, 0) == 0)
            return std::atol(line.c_str() + label.size());
    return -1;
}

struct Sample {
    double seconds = 0;
    long descriptors = 0;
    long threads = 0;
    long rssKiB = 0;
    double cpuShare = 0;  // since the sample before
};

struct RestRun {
    bool ok = false;
    bool pluginLoaded = false;  // the loopback plug-in is mapped: the document's chains found it
    long softLimit = 0;
    std::vector<Sample> samples;
};

RestRun MeasureRest(const char* self, const std::string& root, const std::string& document, int minutes) {
    RestRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], kBenchReportFd);
        // The desktop's soft limit under whatever hard limit this session has.
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min(limit.rlim_max, kDesktopOpenFileLimit);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::string child = "--child";
        std::string folder = root;
        std::string path = document;
        std::string program = self;
        char* argv[] = {program.data(), child.data(), folder.data(), path.data(), nullptr};
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execv(self, argv);
        std::_Exit(127);
    }
    ::close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    if (n <= 0) {
        std::fprintf(stderr, "FAILED: the Vexa child never reported its first idle event\n");
        WaitForChildEnd(pid, "the Vexa child", 5);
        return run;
    }
    run.softLimit = ProcNumber(pid, "limits", "Max open files");
    {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; !run.pluginLoaded && std::getline(maps, line);)
            run.pluginLoaded = line.find("/Protocols/test_loop.so") != std::string::npos;
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const auto start = Clock::now();
    long long ticksBefore = RestCpuTicks(pid);
    auto before = start;
    for (int i = 0; i <= minutes * 2; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::seconds(30));
        const auto now = Clock::now();
        const long long ticks = RestCpuTicks(pid);
        Sample sample;
        sample.seconds = Ms(start, now) / 1000;
        sample.descriptors = EntriesIn("/proc/" + std::to_string(pid) + "/fd");
        sample.threads = EntriesIn("/proc/" + std::to_string(pid) + "/task");
        sample.rssKiB = ProcNumber(pid, "status", "VmRSS:");
        sample.cpuShare = i == 0 ? 0 : static_cast<double>(ticks - ticksBefore) / tick / (Ms(before, now) / 1000);
        run.samples.push_back(sample);
        ticksBefore = ticks;
        before = now;
    }
    // It must still run here: a child that ended (an assertion, a crash) measured nothing.
    run.ok = ChildStillRuns(pid, "the Vexa child");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return run;
}

// A shop of that many machines, each with a send and a receive command through the loopback
// plug-in, saved at path; false when the save failed.
bool WriteLoopbackShop(const std::string& root, const std::string& path, int machines) {
    CCellDoc doc;
    doc.OnNewDocument();
    for (int i = 0; i < machines; ++i) {
        const std::string nc = root + "/nc/" + std::to_string(i);
        const std::string device = root + "/device/" + std::to_string(i);
        fs::create_directories(nc);
        fs::create_directories(device);
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Machine " + std::to_string(i));
        for (const bool sends : {true, false}) {
            auto command = std::make_unique<CProtocolHeaderNode>();
            command->SetName(sends ? "Send" : "Receive");
            command->StartupDirectory = nc;
            command->SetInitialTransferFlags(sends ? kTransferSend : kTransferReceive);
            command->AddTail(
                bench_support::LoopbackProtocol("dir=" + device + ";end=threadcomplete;idle_write=threadcomplete"));
            machine->AddTail(std::move(command));
        }
        doc.GetRootNode()->AddTail(std::move(machine));
    }
    doc.AttachNodes(doc.GetRootNode());
    return doc.OnSaveDocument(path);
}

void PrintRest(const char* what, const RestRun& run) {
    std::printf("%s: soft limit of open files in the program %ld, loopback plug-in %s\n", what, run.softLimit,
                run.pluginLoaded ? "loaded" : "NOT loaded");
    std::printf("| %8s | %11s | %7s | %12s | %12s |\n", "s", "descriptors", "threads", "RSS", "CPU");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(10, '-').c_str(), std::string(13, '-').c_str(),
                std::string(9, '-').c_str(), std::string(14, '-').c_str(), std::string(14, '-').c_str());
    for (const Sample& s : run.samples)
        std::printf("| %8.0f | %11ld | %7ld | %8ld KiB | %10.2f %% |\n", s.seconds, s.descriptors, s.threads, s.rssKiB,
                    s.cpuShare * 100);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        // As Vexa's main starts; the plug-in folder is the bench's (beside a program named Vexa there).
        platform::RaiseOpenFileLimit();
        platform::BoundMallocArenas();
        theGlobal.InitPaths(std::string(argv[2]) + "/Vexa");
        wxApp::SetInstance(new OpenedShopBenchApp);
        return wxEntry(argc, argv);
    }
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int machines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    ::setenv("NO_AT_BRIDGE", "1", 1);
    const ScopedBenchDisplay display;
    if (!display.Ok()) {
        std::fprintf(stderr, "no display and Xvfb did not start\n");
        return 1;
    }
    const std::string root = bench_support::MakeLoopbackRoot(bench_support::TempPath("vexa-rest-XXXXXX"));
    if (root.empty())
        return 1;
    RegisterEngineNodeClasses();
    const std::string small = root + "/One.zxp";
    const std::string shop = root + "/Shop" + std::to_string(machines) + ".zxp";
    if (!WriteLoopbackShop(root, small, 1) || !WriteLoopbackShop(root, shop, machines)) {
        std::fprintf(stderr, "could not write the documents\n");
        return 1;
    }
    const RestRun one = MeasureRest(argv[0], root, small, minutes);
    const RestRun many = MeasureRest(argv[0], root, shop, minutes);
    PrintRest("1 machine x 2 commands", one);
    std::printf("\n");
    const std::string name = std::to_string(machines) + " machines x 2 commands";
    PrintRest(name.c_str(), many);
    if (!one.ok || !many.ok || one.samples.empty() || many.samples.empty() || !many.pluginLoaded) {
        std::fprintf(stderr, "FAILED: a child did not run through (see above)\n");
        return 1;
    }
    const Sample& a = one.samples.back();
    const Sample& b = many.samples.back();
    const Sample& first = many.samples.front();
    double cpu = 0;
    for (size_t i = 1; i < many.samples.size(); ++i)
        cpu += many.samples[i].cpuShare;
    std::printf(
        "\n%d machines at the end: %ld descriptors (%+ld over one machine), RSS %ld KiB (%.1f KiB a machine "
        "over one machine), %+ld KiB from the first sample, CPU %.2f %% of a core on average\n",
        machines, b.descriptors, b.descriptors - a.descriptors, b.rssKiB,
        static_cast<double>(b.rssKiB - a.rssKiB) / std::max(1, machines - 1), b.rssKiB - first.rssKiB,
        many.samples.size() > 1 ? cpu / static_cast<double>(many.samples.size() - 1) * 100 : 0.0);
    return 0;
}
