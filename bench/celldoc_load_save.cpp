// Cell document speed and size: saving and opening a 50,000-node plant against a plain write and
// read of the same bytes, and the memory a loaded node takes; then the same for a plant of
// machines and their commands (50 cells x 100 machines x 9 commands), against the plain plant.
// Goals: open and save within 20 times the plain read and write; below 1 KB per node (the plain
// plant). The machine plant: below 1.5 KB per node, and its open per node within 2 times the
// plain plant's.
// Usage: bench_celldoc_load_save [rounds] [nodes]
//   nodes: the size of the plain plant, in whole cells of 1,001 nodes (default 50,051); the
//   machine plant keeps its size.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_node_classes.h"
#include "foundation/user_interface.h"
#include "machine_plant.h"
#include "platform/archive.h"

namespace {

// Saves and opens a generated plant several times and sets the best times against a synced write
// and a whole-file read of the same bytes. The steps build on each other: the save leaves the file
// that is opened later and whose bytes the plain rounds copy, and the node count from building
// divides the per-node figures. A second plant, of machines, then goes through the same save and
// open. The two plants are compared by median open time per node, not by best time.
constexpr int kDefaultCells = 50;
constexpr int kFoldersPerCell = 10;
constexpr int kFilesPerFolder = 99;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This is what malloc has handed out at the moment, not a peak, so the difference of two readings
// is the memory kept between them.
size_t HeapInUse() { return mallinfo2().uordblks; }

// The kernel keeps this as a high-water mark that does not fall when memory is freed; on Linux it
// is in kilobytes.
long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The count starts at 1 for the root, which the caller's document already has.
int BuildPlant(CRootNode& root, int cells) {
    int nodes = 1;
    for (int c = 0; c < cells; ++c) {
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Cell " + std::to_string(c));
        for (int f = 0; f < kFoldersPerCell; ++f) {
            auto folder = std::make_unique<CFolderNode>();
            folder->SetName("Programs " + std::to_string(f));
            for (int n = 0; n < kFilesPerFolder; ++n) {
                auto file = std::make_unique<CFileNode>();
                file->SetName("O" + std::to_string(1000 + n));
                // Cell 2, folder 3, file 7 gets /srv/nc/cell2/prog3/O1007.nc. It is only text in
                // the node; no such file is created.
                file->SetPath("/srv/nc/cell" + std::to_string(c) + "/prog" + std::to_string(f) + "/O" +
                              std::to_string(1000 + n) + ".nc");
                // The parent takes the child over and the local pointer is empty afterwards, so
                // name and path are set before this line.
                folder->AddTail(std::move(file));
                ++nodes;
            }
            cell->AddTail(std::move(folder));
            ++nodes;
        }
        root.AddTail(std::move(cell));
        ++nodes;
    }
    return nodes;
}

// Takes a copy because sorting reorders it. With an even count it returns the upper of the two
// middle samples: the third smallest of four. There must be at least one sample.
double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void PlainWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A write that takes fewer bytes than asked counts as a failure. The fsync makes the reference
    // include the way to the disk, not just the copy into the page cache.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
        std::perror("plain write");
        std::exit(1);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 and is raised to 1, so there is at least one sample for
    // Median.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // 1 + 10 x (1 + 99) = 1,001: the cell, its folders and their files. The root is not part of
    // it.
    constexpr int kNodesPerCell = 1 + kFoldersPerCell * (1 + kFilesPerFolder);
    // The division rounds down to whole cells, with one as the least: 20,000 gives 19 cells, which
    // is 19,020 nodes with the root, and 500 gives one cell.
    const int cells = argc > 2 ? std::max(1, std::atoi(argv[2]) / kNodesPerCell) : kDefaultCells;
    std::string folderTemplate = bench_support::TempPath("vexa-bench-XXXXXX");
    // mkdtemp replaces the X's inside the string and returns a pointer into it, so folderTemplate
    // must stay alive and unchanged while folder is used.
    const char* folder = ::mkdtemp(folderTemplate.data());
    if (folder == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("ZORVANTA_DNC_REGISTRY", folder, 1);
    RegisterEngineNodeClasses();
    NullUserInterface quiet;
    ScopedUserInterface ui(quiet);
    const std::string docPath = std::string(folder) + "/plant.zxp";
    const std::string plainPath = std::string(folder) + "/plain.bin";

    // Memory of the built tree.
    const size_t heapBefore = HeapInUse();
    int nodeCount = 0;
    std::vector<uint8_t> bytes;
    double bestSave = 1e9;
    {
        // The enclosing block destroys this document before the opening rounds, so the built tree
        // does not stay in memory beside the loaded ones.
        CCellDoc doc;
        doc.OnNewDocument();
        nodeCount = BuildPlant(*doc.GetRootNode(), cells);
        doc.AttachNodes(doc.GetRootNode());
        // The first reading was taken before the document existed, so the figure holds the
        // document itself as well as its nodes.
        const size_t heapTree = HeapInUse() - heapBefore;
        std::printf("nodes: %d, heap for the tree: %.0f bytes/node (goal < 1024)\n", nodeCount,
                    static_cast<double>(heapTree) / nodeCount);
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            if (!doc.OnSaveDocument(docPath)) {
                std::fprintf(stderr, "save failed\n");
                return 1;
            }
            bestSave = std::min(bestSave, Seconds(start));
        }
        // These bytes are both the content for the plain write and the file size in the report.
        bytes = platform::ReadWholeFile(docPath);
    }

    double bestPlainWrite = 1e9;
    double bestPlainRead = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        PlainWrite(plainPath, bytes);
        bestPlainWrite = std::min(bestPlainWrite, Seconds(start));
        start = Clock::now();
        std::vector<uint8_t> copy = platform::ReadWholeFile(plainPath);
        bestPlainRead = std::min(bestPlainRead, Seconds(start));
        // Compared after the clock was read, so the check does not lengthen the read time.
        if (copy.size() != bytes.size())
            return 1;
    }

    double bestLoad = 1e9;
    std::vector<double> plainLoads;
    // The peak already includes the tree built above; the second reading is higher only if opening
    // needed more memory than anything before it.
    const long rssBeforeLoad = PeakRssKb();
    for (int r = 0; r < rounds; ++r) {
        // Constructed before the clock starts and destroyed after it is read, so a round times the
        // opening alone.
        CCellDoc doc;
        const auto start = Clock::now();
        if (!doc.OnOpenDocument(docPath)) {
            std::fprintf(stderr, "open failed: %s\n", doc.GetLastLoadError().c_str());
            return 1;
        }
        bestLoad = std::min(bestLoad, Seconds(start));
        // The best time goes into the ratio to the plain read; all samples are kept for the median
        // that the machine plant is compared with.
        plainLoads.push_back(Seconds(start));
    }
    const long rssAfterLoad = PeakRssKb();

    const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    std::printf("file: %zu bytes (%.1f bytes/node)\n", bytes.size(), static_cast<double>(bytes.size()) / nodeCount);
    std::printf("save: %.4f s, %.0f nodes/s, %.1f MB/s; plain write+fsync %.4f s; ratio %.1fx (goal <= 20x)\n",
                bestSave, nodeCount / bestSave, megabytes / bestSave, bestPlainWrite, bestSave / bestPlainWrite);
    std::printf("open: %.4f s, %.0f nodes/s, %.1f MB/s; plain read %.4f s; ratio %.1fx (goal <= 20x)\n", bestLoad,
                nodeCount / bestLoad, megabytes / bestLoad, bestPlainRead, bestLoad / bestPlainRead);
    std::printf("peak resident set: %ld KB before opening, %ld KB after (file %.1f MB)\n", rssBeforeLoad, rssAfterLoad,
                megabytes);

    // The machine plant: built, saved and opened the same way.
    const std::string machinePath = std::string(folder) + "/machines.zxp";
    std::vector<double> machineSaves, machineLoads;
    int machineNodes = 0;
    {
        CCellDoc doc;
        doc.OnNewDocument();
        machineNodes = BuildMachinePlant(*doc.GetRootNode());
        doc.AttachNodes(doc.GetRootNode());
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            if (!doc.OnSaveDocument(machinePath)) {
                std::fprintf(stderr, "machine plant save failed\n");
                return 1;
            }
            machineSaves.push_back(Seconds(start));
        }
    }
    size_t machineHeap = 0;
    for (int r = 0; r < rounds; ++r) {
        // Read before the document is made, so its own memory counts as well. The last round's
        // figure is the one reported.
        const size_t heapBeforeOpen = HeapInUse();
        CCellDoc doc;
        const auto start = Clock::now();
        if (!doc.OnOpenDocument(machinePath)) {
            std::fprintf(stderr, "machine plant open failed: %s\n", doc.GetLastLoadError().c_str());
            return 1;
        }
        machineLoads.push_back(Seconds(start));
        machineHeap = HeapInUse() - heapBeforeOpen;
    }
    const double machineOpen = Median(machineLoads), plainOpen = Median(plainLoads);
    // Dividing by the node counts makes plants of different size comparable: 0.30 s for 60,000
    // nodes is 5 us each, 0.10 s for 50,000 is 2 us, and the ratio is 2.5.
    const double perNodeRatio = (machineOpen / machineNodes) / (plainOpen / nodeCount);
    std::printf(
        "machine plant: %d nodes; save median %.4f s; open median %.4f s, %.0f nodes/s; "
        "plain plant open median %.4f s; per node %.1fx the plain plant (goal <= 2x)\n",
        machineNodes, Median(machineSaves), machineOpen, machineNodes / machineOpen, plainOpen, perNodeRatio);
    std::printf("machine plant: heap of the opened document %.0f bytes/node (goal < 1536)\n",
                static_cast<double>(machineHeap) / machineNodes);

    ::unlink(machinePath.c_str());
    ::unlink(docPath.c_str());
    ::unlink(plainPath.c_str());
    ::rmdir(folder);
    // The goals are only printed; missing one does not change the exit status.
    return 0;
}
