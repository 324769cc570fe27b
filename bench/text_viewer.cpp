// The text viewer model with large files: the time from opening a file to the first screen (the
// load's progress, while the rest loads in the background) for a 1 MiB and a 256 MiB file, the
// time until the whole file is formatted and shown, and the memory while the 256 MiB file is shown.
// Goals: first screen of the large file within 2x that of the small one; memory under 3x the file.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "explorer/text_viewer_model.h"
#include "foundation/registry_settings.h"
#include "platform/registry_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentRssKb() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A control that keeps only what a screen needs: the length and the start of its text.
struct ScreenDisplay final : TextViewerDisplay {
    void ShowText(std::string_view text) override {
        shownLength = text.size();
        head.assign(text.substr(0, 64));
        ++shows;
    }
    void ReplaceText(std::string_view text) override { ShowText(text); }
    void SetEnabled(bool) override {}
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void ApplyFont(const std::string&, int) override {}
    bool MeasureHex(HexMetrics& metrics) override {
        metrics = {800, 40, 40};
        return true;
    }
    int FirstVisibleLine() override { return 0; }
    void ScrollToLine(int) override {}
    void ScrollToEnd(int) override {}

    size_t shownLength = 0;
    std::string head;
    int shows = 0;
};

// NC blocks of about 30 bytes up to size bytes.
void WriteNcFile(const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    size_t written = 0;
    for (long n = 10; written < size; n += 10) {
        char line[64];
        const int length =
            std::snprintf(line, sizeof line, "N%ld G01 X%.3f Y%.3f F500\n", n, (n % 997) * 0.125, (n % 499) * 0.25);
        chunk.append(line, static_cast<size_t>(length));
        if (chunk.size() >= (1u << 20) || written + chunk.size() >= size) {
            const size_t take = std::min(chunk.size(), size - written);
            out.write(chunk.data(), static_cast<std::streamsize>(take));
            written += take;
            chunk.clear();
        }
    }
}

struct FirstScreen {
    double firstScreenMs = 1e9;  // best of the rounds
    double wholeShownMs = 1e9;
};

FirstScreen Measure(const std::string& path, int rounds) {
    FirstScreen best;
    for (int r = 0; r < rounds; ++r) {
        ScreenDisplay display;
        TextViewerModel model(display, 1024);
        const auto start = Clock::now();
        model.OpenFile(path);
        if (display.shows == 0) {
            std::fprintf(stderr, "nothing shown after opening\n");
            std::exit(1);
        }
        best.firstScreenMs = std::min(best.firstScreenMs, Millis(start));
        if (!model.WaitForLoad(std::chrono::minutes(5)) || model.PollLoad() != 1) {
            std::fprintf(stderr, "load did not finish\n");
            std::exit(1);
        }
        best.wholeShownMs = std::min(best.wholeShownMs, Millis(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string folderTemplate = bench_support::TempPath("vexa-bench-viewer-XXXXXX");
    const char* folder = ::mkdtemp(folderTemplate.data());
    if (folder == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("ZORVANTA_DNC_REGISTRY", folder, 1);
    platform::ResetDefaultRegistryStore();
    // The limit raised so the large file is shown whole.
    auto store = platform::DefaultRegistryStore();
    store->CreateKey(platform::RegistryRoot::CurrentUser, registry_settings::kDncKey);
    store->WriteValue(platform::RegistryRoot::CurrentUser, registry_settings::kDncKey, "FileViewMaxSize_K",
                      platform::RegistryValue::Dword(512 * 1024));
    ResetRegistrySettingsCacheForTesting();

    const size_t smallSize = 1u << 20;
    const size_t largeSize = 256u << 20;
    const std::string smallPath = std::string(folder) + "/small.nc";
    const std::string largePath = std::string(folder) + "/large.nc";
    WriteNcFile(smallPath, smallSize);
    WriteNcFile(largePath, largeSize);

    const FirstScreen small = Measure(smallPath, rounds);
    const FirstScreen large = Measure(largePath, std::max(1, rounds / 2));
    std::printf("first screen: 1 MiB %.3f ms, 256 MiB %.3f ms, ratio %.2f (goal <= 2)\n", small.firstScreenMs,
                large.firstScreenMs, large.firstScreenMs / small.firstScreenMs);
    std::printf("whole file formatted and shown: 1 MiB %.1f ms, 256 MiB %.1f ms\n", small.wholeShownMs,
                large.wholeShownMs);

    // Memory while the large file is shown.
    const long rssBefore = CurrentRssKb();
    {
        ScreenDisplay display;
        TextViewerModel model(display, 1024);
        model.OpenFile(largePath);
        if (!model.WaitForLoad(std::chrono::minutes(5)) || model.PollLoad() != 1)
            return 1;
        const long rssShown = CurrentRssKb();
        const double loadedMb = static_cast<double>(model.ContentLength()) / (1 << 20);
        const double heldMb = static_cast<double>(model.AllocatedBytes()) / (1 << 20);
        const double residentMb = static_cast<double>(rssShown - rssBefore) / 1024;
        std::printf("256 MiB shown: %d lines, display text %.1f MB\n", model.LineCount(),
                    static_cast<double>(display.shownLength) / (1 << 20));
        std::printf(
            "memory: model holds %.0f MB (%.2fx the file), resident growth %.0f MB (%.2fx), "
            "peak resident set %ld MB (goal < 3x)\n",
            heldMb, heldMb / loadedMb, residentMb, residentMb / loadedMb, PeakRssKb() / 1024);
    }

    std::filesystem::remove_all(folder);
    return 0;
}
