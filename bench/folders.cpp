// Live and zip folder speed, next to the standard tools on the same data in the same run:
//   - listing a live folder of 100,000 files (folders, files with date, time and size) against
//     `find -maxdepth 1` (names only, and with -printf of date, time and size);
//   - listing a zip archive of 10,000 entries against `unzip -l`;
//   - extracting a zip of 100 MiB against `unzip -o`.
// Goals: listing within 1.5 times find, the zip listing within 2 times unzip -l, extraction
// within 1.5 times unzip.
//
// The data is generated once in $TMPDIR/vexa-bench-folders (kept for later runs). Each side runs
// several times on the warm cache; the best time counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/unzip_control.h"
#include "celltree/folders/zip_folder_node.h"
#include "foundation/settings.h"

// Runs three contests against command-line tools: listing a folder, listing a zip and extracting a
// zip. For each one main makes or reuses the data, hands both sides as lambdas to Best, which
// returns the shortest time or -1 if a run failed, and prints the pair through Report. The listing
// lambdas share the result vectors and the count, so a printed count comes from the last listing
// before it. The tools are started directly, without a shell.
extern char** environ;

namespace {

constexpr int kLiveFiles = 100000;
constexpr int kZipEntries = 10000;
constexpr int kBigEntries = 100;  // 100 x 1 MiB
constexpr size_t kBigEntrySize = 1024 * 1024;
constexpr int kRuns = 5;

std::string Root() { return bench_support::TempPath("vexa-bench-folders"); }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool MakeLiveFolder(const std::string& folder) {
    // Written only after all files exist, so a run that failed halfway is repeated in full next
    // time.
    const std::string marker = folder + "/.complete";
    if (Exists(marker))
        return true;
    mkdir(folder.c_str(), 0755);
    static const char* const kExtensions[] = {".nc", ".NC", ".tap", ".txt"};
    char path[512];
    for (int i = 0; i < kLiveFiles; ++i) {
        // Number 7 gives O000007.txt and number 4 gives p000004.nc. Odd numbers get an O and end
        // in .NC or .txt, even ones a p and end in .nc or .tap.
        std::snprintf(path, sizeof path, "%s/%c%06d%s", folder.c_str(), i % 2 ? 'O' : 'p', i, kExtensions[i % 4]);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        close(fd);
    }
    // The marker lies in the measured folder itself, so find meets it along with the 100,000
    // files.
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0)
        close(fd);
    return true;
}

// Entries made of the given data blocks; the archive is written once and kept.
bool MakeZip(const std::string& path, int entries, const std::function<std::string(int)>& name,
             const std::vector<char>& data, size_t entrySize) {
    // A file under the final name is complete, because it gets that name only by the rename at the
    // end.
    if (Exists(path))
        return true;
    // Work goes to a second name; what a broken-off run leaves there is truncated by the next
    // zip_open.
    const std::string partial = path + ".part";
    int error = 0;
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    for (int i = 0; i < entries; ++i) {
        // Each entry starts 4,099 bytes further on, and the modulo keeps its whole length inside
        // data. With 8,388,608 bytes and entries of 2,048 the modulus is 8,386,561, so entry 2,047
        // wraps from 8,390,653 to 4,092. data must be at least entrySize long, or the unsigned
        // subtraction wraps around.
        const size_t offset = (static_cast<size_t>(i) * 4099) % (data.size() - entrySize + 1);
        // libzip does not copy the buffer, it reads it in zip_close, so data must stay unchanged
        // until then. The final 0 leaves the memory with the caller.
        zip_source_t* source = zip_source_buffer(archive, data.data() + offset, entrySize, 0);
        if (zip_file_add(archive, name(i).c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    // Compression and writing happen in this call, so a full disk shows here and not while entries
    // are added.
    if (zip_close(archive) != 0)
        return false;
    return rename(partial.c_str(), path.c_str()) == 0;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One failed run makes the whole result -1, so a time is reported only when all runs succeeded.
double Best(int runs, const std::function<bool()>& run) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run())
            return -1;
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return Seconds(best);
}

// Runs a tool with its output thrown away; true when it exits with 0.
bool RunQuiet(const std::vector<std::string>& arguments) {
    // The pointers lead into the caller's strings, which outlive the spawn. The const_cast only
    // satisfies the signature; posix_spawnp does not change the text.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected; a tool's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Report(const char* what, double ours, const char* tool, double theirs, double goal) {
    // A side that failed is printed as -1. A tool time of zero or less gives a ratio of 0.00
    // instead of a division; 0.30 s against 0.25 s gives 1.20.
    std::printf("%-34s %8.3f s | %-34s %8.3f s | ratio %.2f (goal <= %.2f)\n", what, ours, tool, theirs,
                theirs > 0 ? ours / theirs : 0.0, goal);
}

}  // namespace

int main() {
    const std::string root = Root();
    mkdir(root.c_str(), 0755);
    // Root() reads TMPDIR itself, so it is called before this line; afterwards it would name a
    // folder inside root.
    setenv("TMPDIR", root.c_str(), 1);
    InstallZipReaderFactory();
    if (!theGlobal.InitializeUnzip()) {
        std::fprintf(stderr, "no unzip folder\n");
        return 1;
    }

    // ---- Live folder -------------------------------------------------------------------------
    const std::string live = root + "/live";
    if (!MakeLiveFolder(live)) {
        std::fprintf(stderr, "cannot generate %s\n", live.c_str());
        return 1;
    }
    CLiveFolderNode folder(live, "", "");
    std::vector<std::string> folders, files, dates, times, sizes;
    int count = 0;
    const double listing = Best(kRuns, [&] {
        return folder.ListContents(kListFolders | kListFiles, &folders, &files, &dates, &times, &sizes, &count) == 0;
    });
    const double names = Best(kRuns, [&] {
        // Null in place of the date, time and size lists leaves the names alone, to compare with
        // the find that prints no file data.
        return folder.ListContents(kListFolders | kListFiles, &folders, &files, nullptr, nullptr, nullptr, &count) == 0;
    });
    const double find = Best(kRuns, [&] { return RunQuiet({"find", live, "-maxdepth", "1"}); });
    const double findStat = Best(kRuns, [&] {
        // The doubled backslash passes the two characters \n to find, which turns them into a line
        // end itself.
        return RunQuiet({"find", live, "-maxdepth", "1", "-printf", "%f %TD %TT %s\\n"});
    });
    std::printf("live folder: %s, %d entries listed\n", live.c_str(), count);
    Report("ListContents (date, time, size)", listing, "find -maxdepth 1 -printf", findStat, 1.5);
    Report("ListContents (date, time, size)", listing, "find -maxdepth 1", find, 1.5);
    Report("ListContents (names only)", names, "find -maxdepth 1", find, 1.5);

    // ---- Zip listing -------------------------------------------------------------------------
    std::vector<char> data(8 * 1024 * 1024);
    // The fixed seed gives the same bytes in every run, so archives kept from earlier runs match
    // newly made ones.
    std::mt19937 random(42);
    // Bytes 0, 7, 14 and so on are random; the others step through the 13 letters G to S.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 7 == 0 ? random() : 'G' + i % 13);  // compresses like NC text
    const std::string listZip = root + "/entries.zip";
    if (!MakeZip(
            listZip, kZipEntries,
            [](int i) {
                char name[64];
                // Entry 45 becomes cell05/O00045.NC; the 10,000 entries spread evenly over 20
                // folders, 500 in each.
                std::snprintf(name, sizeof name, "cell%02d/O%05d.NC", i % 20, i);
                return std::string(name);
            },
            data, 2048)) {
        std::fprintf(stderr, "cannot write %s\n", listZip.c_str());
        return 1;
    }
    CZipFolderNode zipFolder(listZip, "", "");
    zipFolder.SetZipPath(listZip);
    const double zipList = Best(kRuns, [&] {
        return zipFolder.ListContents(kListFolders | kListFiles, &folders, &files, &dates, &times, &sizes, &count) == 0;
    });
    const double unzipList = Best(kRuns, [&] { return RunQuiet({"unzip", "-l", listZip}); });
    std::printf("zip: %s, %d entries listed\n", listZip.c_str(), count);
    Report("zip ListContents", zipList, "unzip -l", unzipList, 2.0);

    // ---- Extraction --------------------------------------------------------------------------
    const std::string bigZip = root + "/big.zip";
    // Entries of 1 MiB that start 4,099 bytes apart overlap in data; the last begins at 99 x 4,099
    // = 405,801, so none wraps around.
    if (!MakeZip(
            bigZip, kBigEntries, [](int i) { return "prog/O" + std::to_string(10000 + i) + ".NC"; }, data,
            kBigEntrySize)) {
        std::fprintf(stderr, "cannot write %s\n", bigZip.c_str());
        return 1;
    }
    // A run counts only if the extraction returns all 100 entries; a partial one makes the time -1
    // instead of a fast result.
    std::vector<std::string> out;
    const double extract =
        Best(3, [&] { return ExtractZipEntries(kListFiles, bigZip.c_str(), nullptr, nullptr, &out) == kBigEntries; });
    const std::string toolOut = root + "/unzip-out";
    // With -o unzip overwrites what the run before left in toolOut; without it, the second run
    // would stop to ask.
    const double unzip = Best(3, [&] { return RunQuiet({"unzip", "-o", "-qq", bigZip, "-d", toolOut}); });
    std::printf("extraction: %s, %d entries of %zu bytes\n", bigZip.c_str(), kBigEntries, kBigEntrySize);
    Report("ExtractZipEntries", extract, "unzip -o", unzip, 1.5);
    theGlobal.DeleteUnzipFiles(false);
    return 0;
}
