// Throughput of a command's run through a one-protocol loopback chain, in process: a 64 MiB file
// sent to the device folder and received back, against a plain read/write copy of the same file;
// then 100 machines at once, each sending a 1 MiB file, against one machine sending its 1 MiB file
// 100 times in a row. Prints wall time, MiB/s and CPU time per MiB and the ratios of those rounds,
// and checks every file byte for byte outside the timed parts.
//
//   bench_run_transfer [size-in-MiB] [machines]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "bench/loopback_setup.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/run/command_run.h"
#include "foundation/settings.h"

namespace fs = std::filesystem;

namespace {

// Each timed step follows one pattern: the loopback journal is cleared, a Clock is constructed,
// the work runs, Report reads the clock, and only then are the files compared. The work runs on
// Stations, each a machine owning one command whose loopback protocol is bound to that station's
// own device folder. RunToEnd drives a single command from start to idle, while the many-machine
// round starts all commands first and waits for them afterwards. Mismatches add to a failure count
// that becomes the exit code.
struct Clock {
    // Both starting points are taken on construction and there is no restart, so a Clock has to be
    // declared directly before the work it times.
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    // User plus system time of the whole process, so work done on other threads counts too and the
    // figure can exceed the wall time.
    static double CpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    double WallSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double CpuUsed() const { return CpuSeconds() - cpu; }
};

// Prints the round's figures; returns its wall time.
double Report(const char* what, double mib, const Clock& clock) {
    // Read once before printing, so the printed time and the returned one agree and the output
    // itself is not timed. 64 MiB in 0.5 s prints as 128.0 MiB/s.
    const double wall = clock.WallSeconds();
    std::printf("%-34s %8.1f MiB  %8.3f s  %9.1f MiB/s  CPU %7.2f ms/MiB\n", what, mib, wall, mib / wall,
                clock.CpuUsed() * 1000.0 / mib);
    return wall;
}

// Repeatable pseudo-random bytes: the same size and seed give the same data, so a file can be
// checked against the string it was written from.
std::string Pattern(size_t size, unsigned seed) {
    std::string data(size, '\0');
    // Unsigned arithmetic wraps modulo 2^32, and the odd multiplier gives different seeds
    // different starting states: seed 1 starts at 2654435762.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of a generator with a power-of-two modulus
        // repeat after short periods.
        c = static_cast<char>(x >> 24);
    }
    return data;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The whole file in one read into a string of its size.
std::string ReadFile(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // A missing file reads as empty, which then fails the comparison with non-empty expected data
    // instead of throwing.
    if (error)
        return {};
    std::string data(size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(data.data(), static_cast<std::streamsize>(size));
    // Cut to what was really read, so a short read cannot leave zero padding that looks like
    // content.
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

// The fdatasync falls inside the timed part, so the baseline that the ratios divide by includes
// flushing the copy's data.
void PlainCopy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(65536);
    ssize_t n;
    // Ends at end of file (0) or on a read error (-1); 64 MiB takes at least 1024 passes with this
    // buffer.
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
            break;
    }
    ::fdatasync(out);
    ::close(in);
    ::close(out);
}

// The machine owns the command node; `command` only points into it and is valid as long as the
// machine lives. Moving a Station, as a growing vector does, leaves the nodes where they are on
// the heap.
struct Station {
    std::unique_ptr<CMachineNode> machine;
    CProtocolHeaderNode* command = nullptr;
    std::string nc;
    std::string device;
};

Station MakeStation(const std::string& root, int index) {
    Station s;
    s.nc = root + "/nc" + std::to_string(index);
    s.device = root + "/device" + std::to_string(index);
    fs::create_directories(s.nc);
    fs::create_directories(s.device);
    s.machine = std::make_unique<CMachineNode>();
    s.machine->SetName("Machine" + std::to_string(index));
    s.machine->Delay = 0;
    auto command = std::make_unique<CProtocolHeaderNode>();
    command->SetName("Send");
    command->StartupDirectory = s.nc;
    command->AddTail(
        bench_support::LoopbackProtocol("dir=" + s.device + ";end=threadcomplete;idle_write=threadcomplete"));
    // Taken before the move below, which leaves the unique_ptr null.
    s.command = command.get();
    s.machine->AddTail(std::move(command));
    return s;
}

// False if the run does not start or is not idle within the limit. True says nothing about the
// bytes, which the caller compares itself.
bool RunToEnd(CProtocolHeaderNode& command, uint32_t flags, const std::vector<std::string>& files) {
    command.SetInitialTransferFlags(flags);
    if (!command.m_Run->StartRunWithFiles(&files))
        return false;
    return command.m_Run->WaitForIdle(nullptr, 600000) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t sizeMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int machines = argc > 2 ? std::atoi(argv[2]) : 100;

    const std::string root = bench_support::MakeLoopbackRoot(bench_support::TempPath("vexa-bench-XXXXXX"));
    if (root.empty())
        return 1;
    int failures = 0;
    {
        Station one = MakeStation(root, 0);
        const std::string data = Pattern(sizeMiB << 20, 1);
        WriteFile(one.nc + "/BIG.NC", data);
        const double mib = static_cast<double>(sizeMiB);

        Clock copyClock;
        PlainCopy(one.nc + "/BIG.NC", root + "/plain-copy.NC");
        const double copyWall = Report("plain copy (64 KiB reads/writes)", mib, copyClock);

        bench_support::ClearLoopbackJournal(root);
        Clock sendClock;
        const bool sent = RunToEnd(*one.command, kTransferSend, {one.nc + "/BIG.NC"});
        const double sendWall = Report("send through loopback chain", mib, sendClock);
        if (!sent || ReadFile(one.device + "/BIG.NC") != data) {
            std::printf("  SEND MISMATCH\n");
            ++failures;
        }
        // With the source gone, a BIG.NC found here after the receive can only have been written
        // by it; otherwise the old file would pass the check.
        fs::remove(one.nc + "/BIG.NC");
        bench_support::ClearLoopbackJournal(root);
        Clock receiveClock;
        // Only a bare name is given; the result is expected in the command's StartupDirectory, the
        // nc folder.
        const bool received = RunToEnd(*one.command, kTransferReceive, {"BIG.NC"});
        const double receiveWall = Report("receive through loopback chain", mib, receiveClock);
        std::printf("  send %.2fx, receive %.2fx the plain copy's wall time\n", sendWall / copyWall,
                    receiveWall / copyWall);
        if (!received || ReadFile(one.nc + "/BIG.NC") != data) {
            std::printf("  RECEIVE MISMATCH\n");
            ++failures;
        }
    }
    {
        std::vector<Station> stations;
        std::vector<std::string> datas;
        for (int i = 0; i < machines; ++i) {
            stations.push_back(MakeStation(root, i + 1));
            // Each machine gets its own seed, so a file that ended up in another machine's device
            // folder would not match.
            datas.push_back(Pattern(1 << 20, static_cast<unsigned>(i + 7)));
            WriteFile(stations.back().nc + "/P.NC", datas.back());
            // Set here because this round starts the runs directly and not through RunToEnd.
            stations.back().command->SetInitialTransferFlags(kTransferSend);
        }
        bench_support::ClearLoopbackJournal(root);
        Clock clock;
        int started = 0;
        for (auto& s : stations) {
            const std::vector<std::string> files{s.nc + "/P.NC"};
            if (s.command->m_Run->StartRunWithFiles(&files))
                ++started;
        }
        // Kept per machine so the comparison can wait until the clock has been read. Waiting in
        // index order is enough, since the round lasts until the slowest run is idle.
        std::vector<bool> idle(stations.size());
        for (int i = 0; i < machines; ++i)
            idle[i] = stations[i].command->m_Run->WaitForIdle(nullptr, 600000) == 0;
        char label[64];
        std::snprintf(label, sizeof label, "%d machines x 1 MiB at once", machines);
        // At 1 MiB per machine, the machine count is also the number of MiB sent.
        const double atOnceWall = Report(label, static_cast<double>(machines), clock);
        // The byte check is no part of the timed run.
        int identical = 0;
        for (int i = 0; i < machines; ++i) {
            if (idle[i] && ReadFile(stations[i].device + "/P.NC") == datas[i])
                ++identical;
        }
        std::printf("  started %d, byte-identical %d of %d\n", started, identical, machines);
        if (identical != machines)
            ++failures;

        // The same work on one machine, one file after the other.
        Station& first = stations.front();
        const std::vector<std::string> files{first.nc + "/P.NC"};
        bench_support::ClearLoopbackJournal(root);
        // One clock spans all the runs, so the start and wait of each are part of the figure.
        Clock inRowClock;
        int completed = 0;
        for (int i = 0; i < machines; ++i) {
            if (RunToEnd(*first.command, kTransferSend, files))
                ++completed;
        }
        std::snprintf(label, sizeof label, "1 machine x 1 MiB, %d in a row", machines);
        const double inRowWall = Report(label, static_cast<double>(machines), inRowClock);
        // Below 1 means that running at once pays off: 2 s against 8 s in a row prints 0.25x.
        std::printf("  %d machines at once take %.2fx the time of one machine %d times\n", machines,
                    atOnceWall / inRowWall, machines);
        if (completed != machines || ReadFile(first.device + "/P.NC") != datas.front()) {
            std::printf("  IN-A-ROW MISMATCH (%d of %d completed)\n", completed, machines);
            ++failures;
        }
    }
    // Both blocks have closed by now, so the stations and their protocol nodes are destroyed
    // before the library is cleared and their folders are removed.
    theProtocolLibrary.Clear();
    fs::remove_all(root);
    return failures == 0 ? 0 : 1;
}
