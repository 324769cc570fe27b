// A shop floor of 32 machines, each on a pseudo-terminal of its own CNC simulator, all sending a
// program at once, against one machine sending alone: process CPU time per MiB sent, and how long
// the user-interface thread's update pass takes (the document's queue drained into the machine
// list and the Terminal / Status tabs, the work the window thread does each timer tick, without
// painting) at the 50th and 90th percentile.
//
// Files are sent with show-sent on, as the window's Send does, so every block also goes to the
// machine's terminal screen. The line has no flow control (a pseudo-terminal has no baud rate:
// the far end takes bytes as fast as it reads them).
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shopfloor/shop_doc.h"
#include "shopfloor/shop_list_model.h"
#include "shopfloor/shop_tabs_model.h"
#include "tools/cnc_simulator/cnc_simulator.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kPerMachine = 16 * kMiB;
constexpr auto kPassEvery = std::chrono::milliseconds(20);

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct NullListHost : IShopListHost {
    bool ShowMachineProperties(CMachine&) override { return false; }
    void SetClipboardMachine(const std::vector<uint8_t>&) override {}
    std::optional<std::vector<uint8_t>> GetClipboardMachine() override { return std::nullopt; }
    void BeginRename(int) override {}
    void RowsReplaced(int) override {}
    void RowChanged(int) override {}
};

struct NullTabsHost : IShopTabsHost {
    void ScreenAdded(int, CMachine*) override {}
    void ScreenRemoved(int, CMachine*) override {}
    void ShownChanged(int) override {}
    void ScreenWritten(int, CMachine*) override {}
};

struct Result {
    double cpuPerMiB = 0;
    double seconds = 0;
    double passP50Ms = 0, passP90Ms = 0, passMaxMs = 0;  // wall clock
    double passCpuP50Ms = 0, passCpuP90Ms = 0;           // the thread's own CPU time
    size_t passes = 0;
};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())))];
}

Result Run(int machines, const std::string& program) {
    std::vector<std::unique_ptr<cnc::Simulator>> cncs;
    CShopDoc doc;
    NullListHost listHost;
    NullTabsHost tabsHost;
    CShopListModel list(doc, listHost);
    CShopTabsModel tabs(doc, tabsHost);
    for (int i = 0; i < machines; ++i) {
        cncs.push_back(std::make_unique<cnc::Simulator>());
        auto machine = std::make_unique<CMachine>("M" + std::to_string(i));
        machine->Port().SetDevicePath(cncs.back()->SlavePath());
        machine->Port().SetHandshakeCode(1);
        doc.AddMachine(std::move(machine));
    }
    list.InitialUpdate();
    tabs.InitialUpdate();
    list.SetFocusedRow(0);

    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < doc.GetMachineCount(); ++i)
        doc.GetMachine(i)->SendFile(program, true);
    std::vector<double> passes, passCpu;
    auto anySending = [&] {
        for (size_t i = 0; i < doc.GetMachineCount(); ++i)
            if (doc.GetMachine(i)->IsPortOpen())
                return true;
        return false;
    };
    auto allReceived = [&] {
        for (const auto& cnc : cncs)
            if (cnc->ReceivedSize() < kPerMachine)
                return false;
        return true;
    };
    while (!allReceived() || anySending() || doc.QueuedRecordCount() > 0) {
        const auto passStart = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMs();
        doc.ProcessQueuedOperations();
        passCpu.push_back(ThreadCpuMs() - cpuStart);
        passes.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - passStart).count());
        std::this_thread::sleep_until(passStart + kPassEvery);
        if (std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) {
            std::fprintf(stderr, "gave up after 5 minutes\n");
            break;
        }
    }
    Result r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mib = static_cast<double>(kPerMachine) * machines / kMiB;
    r.cpuPerMiB = (CpuSeconds() - cpuBefore) / mib;
    r.passP50Ms = Percentile(passes, 0.5);
    r.passP90Ms = Percentile(passes, 0.9);
    r.passCpuP50Ms = Percentile(passCpu, 0.5);
    r.passCpuP90Ms = Percentile(passCpu, 0.9);
    r.passMaxMs = passes.empty() ? 0 : *std::max_element(passes.begin(), passes.end());
    r.passes = passes.size();
    for (const auto& cnc : cncs)
        if (cnc->ReceivedSize() != kPerMachine)
            std::fprintf(stderr, "a CNC received %zu bytes of %zu\n", cnc->ReceivedSize(), kPerMachine);
    return r;
}

}  // namespace

int main() {
    const std::string program =
        (std::filesystem::temp_directory_path() / ("shopfloor_plant_" + std::to_string(getpid()) + ".nc")).string();
    {
        std::ofstream out(program, std::ios::binary);
        std::string block;
        for (int line = 0; block.size() < kPerMachine; ++line)
            block += "N" + std::to_string(line) + " G1 X" + std::to_string(line % 997) + ".25 Y-3.5 F1200\r\n";
        block.resize(kPerMachine);
        out << block;
    }
    std::printf("%-10s %12s %10s %10s %10s %10s %12s %12s %8s\n", "machines", "CPU s/MiB", "wall s", "pass p50",
                "pass p90", "pass max", "pass CPU p50", "pass CPU p90", "passes");
    double one = 0;
    for (int machines : {1, 32}) {
        const Result r = Run(machines, program);
        if (machines == 1)
            one = r.cpuPerMiB;
        std::printf("%-10d %12.4f %10.2f %8.3fms %8.3fms %8.3fms %10.3fms %10.3fms %8zu\n", machines, r.cpuPerMiB,
                    r.seconds, r.passP50Ms, r.passP90Ms, r.passMaxMs, r.passCpuP50Ms, r.passCpuP90Ms, r.passes);
        if (machines == 32 && one > 0)
            std::printf("CPU per MiB, 32 machines / 1 machine: %.2f\n", r.cpuPerMiB / one);
    }
    std::filesystem::remove(program);
    return 0;
}
