// The trace log's cost per line against the floor of one append write per line: lines written
// with tracing on (each checked that its name still leads to the file kept open) next to the same
// lines appended with write(2) to another file, in the same run. Twice: with no "Paths" value
// (the default file; each line looks for the value again) and with one (the name found is kept).
// Prints the times per line and their ratios.
//
//   bench_trace_log [lines]
#include "foundation/trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_folders.h"
#include "platform/registry_store.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    std::string pattern = bench_support::TempPath("vexa-bench-trace-XXXXXX");
    const std::string root = ::mkdtemp(pattern.data());
    const std::string text = "Mill 1: Completed sending 4096 bytes from file /nc/O1001.NC";

    // The floor: one append write per line of about the same length (the trace adds its stamp).
    const std::string line = "12/16/26 12:00:00.000 [12345678] 1234: " + text + "\r\n";
    const int fd = ::open((root + "/plain.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const auto plainStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count && fd >= 0; ++i)
        if (::write(fd, line.data(), line.size()) < 0)
            break;
    const double plain = Seconds(plainStart);
    if (fd >= 0)
        ::close(fd);

    auto traceLines = [&] {
        WriteTrace("warm-up");  // the header and the file's first checks
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i)
            WriteTrace(text);
        return Seconds(start);
    };
    VEXA_debug_settracemode(1);
    const std::string defaultFile = VEXA_debug_gettracefilename();
    const double unnamed = traceLines();
    auto store = platform::DefaultRegistryStore();
    constexpr const char kPathsKey[] = "SOFTWARE\\Zorvanta\\Paths";
    const bool named = store != nullptr && store->CreateKey(platform::RegistryRoot::LocalMachine, kPathsKey) == 0 &&
                       store->WriteValue(platform::RegistryRoot::LocalMachine, kPathsKey, "Paths",
                                         platform::RegistryValue::String(root + "/")) == 0;
    const double inFolder = traceLines();
    const std::string namedFile = VEXA_debug_gettracefilename();
    VEXA_debug_settracemode(0);

    std::printf("%zu lines: append write %.2f us/line\n", count, plain * 1e6 / count);
    std::printf("  no \"Paths\" value: trace %.2f us/line (%.2fx)\n", unnamed * 1e6 / count,
                plain > 0 ? unnamed / plain : 0.0);
    std::printf("  \"Paths\" set:      trace %.2f us/line (%.2fx)%s\n", inFolder * 1e6 / count,
                plain > 0 ? inFolder / plain : 0.0, named && namedFile != defaultFile ? "" : " (value NOT taken)");
    std::error_code ignored;
    const auto tracedSize = std::filesystem::file_size(namedFile, ignored);
    std::filesystem::remove_all(root, ignored);
    return named && namedFile != defaultFile && tracedSize > 0 ? 0 : 1;
}
