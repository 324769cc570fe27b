// File search speed: a "**" search over 200,000 files in 2,000 folders against GNU find with the
// equivalent -iname on the same tree, in the same run. The goal is within 1.5 times find.
//
// The tree is generated once in $TMPDIR/vexa-bench-file-search (kept for later runs). Each side
// runs several times on the warm cache; the best time counts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_folders.h"
#include "engine/files/file_glob.h"
#include "platform/process_spawn.h"

namespace {

// Times the program's own recursive glob against find on one generated tree. MakeTree fills the
// tree or accepts one that an earlier run completed; then each side searches it the same number of
// times, ours first, and its shortest run counts. The exit status tells whether the tree could be
// made and find ran, not whether the goal was met.
constexpr int kTopFolders = 40;
constexpr int kSubFolders = 50;       // 40 x 50 = 2,000 folders holding files
constexpr int kFilesPerFolder = 100;  // 200,000 files
constexpr int kRuns = 5;

std::string TreeRoot() { return bench_support::TempPath("vexa-bench-file-search"); }

bool MakeTree(const std::string& root) {
    // Created after the last file, so its presence means a complete tree. A run that was broken
    // off leaves none, and the next one goes over the same paths again.
    const std::string marker = root + "/.complete";
    if (access(marker.c_str(), F_OK) == 0)
        return true;
    // The result is not needed: a folder that exists is fine, and one that cannot be made shows
    // when the first file in it fails to open.
    mkdir(root.c_str(), 0755);
    // Used in turn, so each ending gets 20 of a folder's 100 files. The -iname pattern takes both
    // .nc and .NC: 40 per folder, 80,000 in all.
    static const char* const kExtensions[] = {".nc", ".NC", ".tap", ".txt", ""};
    char path[512];
    for (int t = 0; t < kTopFolders; ++t) {
        std::snprintf(path, sizeof path, "%s/cell%02d", root.c_str(), t);
        mkdir(path, 0755);
        for (int s = 0; s < kSubFolders; ++s) {
            std::snprintf(path, sizeof path, "%s/cell%02d/Machine%02d", root.c_str(), t, s);
            mkdir(path, 0755);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                // Cell 3, machine 7, file 12 becomes cell03/Machine07/O0012.tap, since 12 % 5 is
                // 2.
                std::snprintf(path, sizeof path, "%s/cell%02d/Machine%02d/O%04d%s", root.c_str(), t, s, f,
                              kExtensions[f % 5]);
                const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0)
                    return false;
                close(fd);
            }
        }
    }
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0)
        close(fd);
    return true;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeOurSearch(const std::string& root, size_t& matches) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < kRuns; ++i) {
        // A new object for each run, so no run starts with the matches of the one before.
        FileGlobList glob;
        const auto start = std::chrono::steady_clock::now();
        glob.Match(root + "/**/*.nc");
        best = std::min(best, std::chrono::steady_clock::now() - start);
        matches = glob.Matches().size();
    }
    return Seconds(best);
}

double TimeFind(const std::string& root) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < kRuns; ++i) {
        platform::SpawnRequest request;
        request.program = "find";
        request.searchPath = true;
        // The names go to /dev/null through find's own -fprint, so it still writes each match but
        // the terminal does not slow it down.
        request.arguments = {root, "-iname", "*.nc", "-fprint", "/dev/null"};
        platform::ChildProcess child;
        // Started before the spawn, so find's time includes starting its process.
        const auto start = std::chrono::steady_clock::now();
        if (child.Spawn(request) != 0)
            return -1;
        platform::ProcessExit exit;
        if (child.Wait(platform::kInfinite, &exit) != 0 || !exit.exited || exit.code != 0)
            return -1;
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return Seconds(best);
}

}  // namespace

int main() {
    const std::string root = TreeRoot();
    if (!MakeTree(root)) {
        std::fprintf(stderr, "cannot generate the tree in %s\n", root.c_str());
        return 1;
    }
    size_t matches = 0;
    const double ours = TimeOurSearch(root, matches);
    const double find = TimeFind(root);
    // TimeFind returns -1 when find could not be started or did not exit with 0.
    if (find <= 0) {
        std::fprintf(stderr, "find did not run\n");
        return 1;
    }
    std::printf("tree: %s (%d folders, %d files)\n", root.c_str(), kTopFolders * kSubFolders,
                kTopFolders * kSubFolders * kFilesPerFolder);
    std::printf("FileGlobList **/*.nc: %.3f s, %zu matches\n", ours, matches);
    std::printf("find -iname '*.nc':   %.3f s\n", find);
    std::printf("ratio: %.2f (goal <= 1.50)\n", ours / find);
    return 0;
}
