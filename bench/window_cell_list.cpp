// The cell list pane showing a local folder of 10,000 files and a zip of 10,000 entries, next to
// `ls -l` and `unzip -l` of the same in the same run (DISPLAY, else a private Xvfb), median of the
// runs:
//   first screen: the folder chosen until the list has painted its first rows of the listing (a
//                 zip's arrives from its request queue while "Loading Data." shows);
//   whole list:   that, then the last row scrolled into view and painted (every row's texts are
//                 read afterwards, as the benchmark's check, outside the times);
//   longest block: the longest single stretch the window thread was busy while the listing loaded
//                  (choosing the folder, taking in the listing with its first paint, or the scroll
//                  to the end; goal <= 100 ms).
// Goal: both times within 3 times the command's.
//
//   bench_window_cell_list [runs] [files]
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folders.h"
#include "bench_display.h"
#include "celltree/cell_doc.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "explorer/ui/cell_list_view.h"
#include "foundation/call_after.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"

namespace {

double TimeCommand(const std::string& command) {
    const auto a = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = Ms(a, Clock::now());
    if (status != 0) {
        // A tool that failed timed nothing worth comparing with.
        std::fprintf(stderr, "FAILED: %s (status %d)\n", command.c_str(), status);
        std::exit(1);
    }
    return ms;
}

std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "O%05d.nc", i);
    return name;
}

bool MakeZip(const std::string& path, int entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    static const char kData[] = "G0 X0 Y0\nM30\n";
    for (int i = 0; i < entries; ++i) {
        zip_source_t* source = zip_source_buffer(archive, kData, sizeof kData - 1, 0);
        if (source == nullptr || zip_file_add(archive, Name(i).c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

struct ListTimes {
    double firstScreen = 0;
    double whole = 0;
    double longestBlock = 0;
};

// The list shows `rows` real rows: a zip folder's listing arrives from the folder's request queue
// through CallAfter (the window program drains it from its timer), "Loading Data." showing until then.
bool ShowsRows(CCellListView& list, long rows) {
    return list.GetItemCount() == rows && list.GetItemText(0, 0) != "Loading Data.";
}

ListTimes ShowInList(CCellListView& list, CCellNodeBase* folder, long rows) {
    ListTimes times;
    const auto a = Clock::now();
    list.ShowNode(folder);
    list.Update();
    auto b = Clock::now();
    times.longestBlock = Ms(a, b);
    const auto limit = a + std::chrono::seconds(60);
    while (!ShowsRows(list, rows) && Clock::now() < limit) {
        // Polled as the timer would, only more often, so the wait adds little to the times.
        const auto step = Clock::now();
        if (DrainCallAfters() > 0) {
            list.Update();
            times.longestBlock = std::max(times.longestBlock, Ms(step, Clock::now()));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        b = Clock::now();
    }
    if (!ShowsRows(list, rows)) {
        std::fprintf(stderr, "the list shows %ld rows, not %ld\n", static_cast<long>(list.GetItemCount()), rows);
        std::exit(1);
    }
    times.firstScreen = Ms(a, b);
    // The last screen: the scroll to the end and its paint.
    const auto c = Clock::now();
    list.EnsureVisible(list.GetItemCount() - 1);
    list.Update();
    const auto d = Clock::now();
    times.whole = times.firstScreen + Ms(c, d);
    // What the window does at once: showing the folder, taking in its listing with the first
    // paint, and the scroll to the end.
    times.longestBlock = std::max(times.longestBlock, Ms(c, d));
    // The benchmark's own check, outside the times: every row has its texts.
    std::size_t characters = 0;
    for (long row = 0; row < list.GetItemCount(); ++row)
        for (int column = 0; column < list.GetColumnCount(); ++column)
            characters += list.GetItemText(row, column).length();
    if (characters == 0) {
        std::fprintf(stderr, "no rows\n");
        std::exit(1);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const ScopedBenchDisplay display;
    if (!display.Ok()) {
        std::fprintf(stderr, "no display and Xvfb did not start\n");
        return 1;
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("bench_cell_list_" + std::to_string(::getpid()));
    const std::string folder = (base / "programs").string();
    const std::string zipPath = (base / "programs.zip").string();
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i)
        std::ofstream(folder + "/" + Name(i)) << "G0 X0 Y0\nM30\n";
    if (!MakeZip(zipPath, files)) {
        std::fprintf(stderr, "the zip was not written\n");
        return 1;
    }
    int result = 0;
    {
        wxApp::SetInstance(new wxApp());
        wxInitializer init(argc, argv);
        if (!init.IsOk()) {
            std::fprintf(stderr, "wx did not start\n");
            result = 1;
        } else {
            NullUserInterface quiet;
            ScopedUserInterface ui(quiet);
            theGlobal.InitPaths();
            InstallZipReaderFactory();
            theGlobal.InitializeUnzip();
            theGlobal.SetVerifyFiles(1);
            CCellDoc doc;
            doc.OnNewDocument();
            std::unique_ptr<CCellNodeBase> live = std::make_unique<CLiveFolderNode>(folder, "", "");
            live->SetName("Programs");
            CCellNodeBase* liveNode = live.get();
            auto zip = std::make_unique<CZipFolderNode>(zipPath, "", "");
            zip->SetZipPath(zipPath);
            zip->SetName("Archive");
            std::unique_ptr<CCellNodeBase> zipOwned = std::move(zip);
            CCellNodeBase* zipNode = zipOwned.get();
            doc.InsertChildNode(doc.GetRootNode(), nullptr, live, false);
            doc.InsertChildNode(doc.GetRootNode(), nullptr, zipOwned, false);
            auto* frame = new wxFrame(nullptr, wxID_ANY, "Cell list", wxDefaultPosition, wxSize(900, 800));
            auto* list = new CCellListView(frame, doc);
            frame->Show();
            list->InitialUpdate();
            wxTheApp->Yield(true);
            std::vector<double> ls, unzip, liveFirst, liveWhole, zipFirst, zipWhole;
            std::vector<double> blocks;
            for (int r = 0; r < runs; ++r) {
                ls.push_back(TimeCommand("ls -l '" + folder + "' > /dev/null"));
                unzip.push_back(TimeCommand("unzip -l '" + zipPath + "' > /dev/null"));
                list->ShowNode(doc.GetRootNode());
                const ListTimes l = ShowInList(*list, liveNode, files);
                list->ShowNode(doc.GetRootNode());
                const ListTimes z = ShowInList(*list, zipNode, files);
                liveFirst.push_back(l.firstScreen);
                liveWhole.push_back(l.whole);
                zipFirst.push_back(z.firstScreen);
                zipWhole.push_back(z.whole);
                blocks.push_back(std::max(l.longestBlock, z.longestBlock));
                wxTheApp->Yield(true);
            }
            const double lsMs = Median(ls), unzipMs = Median(unzip);
            std::printf(
                "local folder, %d files: ls -l %.1f ms; list first screen %.1f ms (%.2fx), whole list %.1f ms "
                "(%.2fx) (goal <= 3x)\n",
                files, lsMs, Median(liveFirst), Median(liveFirst) / lsMs, Median(liveWhole), Median(liveWhole) / lsMs);
            std::printf(
                "zip, %d entries: unzip -l %.1f ms; list first screen %.1f ms (%.2fx), whole list %.1f ms "
                "(%.2fx) (goal <= 3x)\n",
                files, unzipMs, Median(zipFirst), Median(zipFirst) / unzipMs, Median(zipWhole),
                Median(zipWhole) / unzipMs);
            std::printf(
                "longest single block of the window thread: median %.1f ms, worst run %.1f ms (goal <= 100 ms)\n",
                Median(blocks), *std::max_element(blocks.begin(), blocks.end()));
            frame->Destroy();
            wxTheApp->Yield(true);
        }
    }
    std::filesystem::remove_all(base);
    return result;
}
