// The machine log against a plain buffered write: 1,000,000 lines handed to a machine's log
// writer (until they are all in the file) next to the same lines written with stdio into another
// file, in the same run. Prints both times and their ratio.
//
//   bench_machine_log [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "engine/machine/machine_node.h"
#include "foundation/settings.h"

namespace {

// The steady clock never goes backwards, so a change of the system time cannot distort a result.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    std::string pattern = bench_support::TempPath("vexa-bench-log-XXXXXX");
    // mkdtemp replaces the X characters inside pattern itself, which is why it needs a writable
    // string.
    const std::string root = ::mkdtemp(pattern.data());
    ::setenv("ZORVANTA_DNC_REGISTRY", (root + "/registry").c_str(), 1);
    std::filesystem::create_directories(root + "/registry");
    theGlobal.InitPaths(root + "/Vexa");

    // All lines are formatted before either clock starts, so both timings cover writing the same
    // ready strings and no formatting.
    std::vector<std::string> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i)
        lines.push_back(
            FormatMachineLogLine("Mill 1: Completed sending 4096 bytes from file /nc/O" + std::to_string(i) + ".NC"));

    const auto plainStart = std::chrono::steady_clock::now();
    {
        std::FILE* file = std::fopen((root + "/plain.log").c_str(), "ab");
        for (const std::string& line : lines) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fwrite("\r\n", 1, 2, file);
        }
        // The close flushes what stdio still buffers, so it has to come before the time is taken.
        std::fclose(file);
    }
    const double plain = Seconds(plainStart);

    double logged = 0;
    {
        // The inner scope destroys the machine before the size of its log file is read below.
        CMachineNode machine;
        machine.SetName("Mill 1");
        machine.ErrLogFile = root + "/machine.log";
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& line : lines)
            machine.WriteLogLine(line);
        // The flush belongs to the measured time: WriteLogLine may return before its line is in
        // the file. If it fails, the run goes on and the size check at the end still applies.
        if (!machine.FlushLog(600000))
            std::printf("machine log did not finish\n");
        logged = Seconds(start);
    }
    const auto plainSize = std::filesystem::file_size(root + "/plain.log");
    const auto logSize = std::filesystem::file_size(root + "/machine.log");
    std::printf("lines                     %zu\n", count);
    std::printf("plain buffered write      %8.3f s  (%.0f lines/s, %ju bytes)\n", plain, count / plain,
                static_cast<uintmax_t>(plainSize));
    std::printf("machine log (to the file) %8.3f s  (%.0f lines/s, %ju bytes incl. header)\n", logged, count / logged,
                static_cast<uintmax_t>(logSize));
    std::printf("ratio                     %8.2fx\n", logged / plain);
    std::filesystem::remove_all(root);
    // The log holds the same lines plus a header, so it must come out strictly larger than the
    // plain file; an equal or smaller size gives exit status 1.
    return logSize > plainSize ? 0 : 1;
}
