// The cell tree pane over a large document, next to the headless open of the same file in the
// same run (DISPLAY, else a private Xvfb):
//   1. open: CCellDoc::OnOpenDocument alone vs open + tree pane built and shown (first paint
//      done), median of the runs;
//   2. state changes: 100 machines (one command each) change state every pass; the time the
//      drain of the queued state hints takes in the tree (item state pictures and the machines'
//      follow-up), per pass.
//
//   bench_window_cell_tree [runs] [passes]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_display.h"
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_node_classes.h"
#include "explorer/ui/cell_tree_view.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "machine_plant.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const ScopedBenchDisplay display;
    if (!display.Ok()) {
        std::fprintf(stderr, "no display and Xvfb did not start\n");
        return 1;
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
    int result = 0;
    {
        wxApp::SetInstance(new wxApp());  // a GUI application, so the toolkit opens the display
        wxInitializer init(argc, argv);
        if (!init.IsOk()) {
            std::fprintf(stderr, "wx did not start\n");
            result = 1;
        } else {
            RegisterEngineNodeClasses();
            NullUserInterface quiet;
            ScopedUserInterface ui(quiet);
            const std::string path =
                (std::filesystem::temp_directory_path() / ("bench_cell_tree_" + std::to_string(::getpid()) + ".zxp"))
                    .string();
            int nodes = 0;
            {
                CCellDoc doc;
                doc.OnNewDocument();
                nodes = BuildMachinePlant(*doc.GetRootNode());
                doc.AttachNodes(doc.GetRootNode());
                doc.OnSaveDocument(path);
            }
            std::vector<double> headless, shown;
            for (int r = 0; r < runs; ++r) {
                {
                    const auto a = Clock::now();
                    CCellDoc doc;
                    doc.OnOpenDocument(path);
                    headless.push_back(Ms(a, Clock::now()));
                }
                const auto a = Clock::now();
                CCellDoc doc;
                doc.OnOpenDocument(path);
                auto* frame = new wxFrame(nullptr, wxID_ANY, "Cell tree", wxDefaultPosition, wxSize(900, 800));
                auto* tree = new CCellTreeView(frame, doc);
                tree->FillTree();
                frame->Show();
                tree->Update();
                wxTheApp->Yield(true);
                shown.push_back(Ms(a, Clock::now()));
                if (r + 1 == runs) {
                    // 100 machines, one command each, change state every pass.
                    std::vector<CCellNodeBase*> commands;
                    CCellNodeBase* root = doc.GetRootNode();
                    for (NodePosition c = root->GetHeadPosition(); c && commands.size() < 100;) {
                        CCellNodeBase* cell = root->GetNext(c);
                        for (NodePosition m = cell->GetHeadPosition(); m && commands.size() < 100;) {
                            CCellNodeBase* machine = cell->GetNext(m);
                            NodePosition k = machine->GetHeadPosition();
                            commands.push_back(machine->GetNext(k));
                        }
                    }
                    for (CCellNodeBase* command : commands)
                        tree->FindNodeItem(command);
                    std::vector<double> perPass;
                    for (int p = 0; p < passes; ++p) {
                        const int state = 1 + p % 3;
                        for (CCellNodeBase* command : commands) {
                            command->SetState(state);
                            doc.QueueStateHint(command, state);
                        }
                        const auto b = Clock::now();
                        doc.ProcessQueuedHints();
                        perPass.push_back(Ms(b, Clock::now()));
                    }
                    std::sort(perPass.begin(), perPass.end());
                    std::printf(
                        "state changes: 100 machines per pass, %d passes: median %.3f ms, 90%% %.3f ms, "
                        "longest %.3f ms (goal < 2 ms)\n",
                        passes, perPass[perPass.size() / 2], perPass[perPass.size() * 9 / 10], perPass.back());
                }
                frame->Destroy();
                wxTheApp->Yield(true);
            }
            std::filesystem::remove(path);
            const double h = Median(headless), s = Median(shown);
            std::printf(
                "open %d nodes: headless median %.1f ms, into the tree pane median %.1f ms = %.2fx "
                "(goal <= 3x)\n",
                nodes, h, s, s / h);
        }
    }
    return result;
}
