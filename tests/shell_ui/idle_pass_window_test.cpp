// What one pass of the idle window costs: the nodes its update and timer passes step to with the
// root selected stay as many whatever the size of the document.

#include <wx/docview.h>

#include <memory>
#include <string>

#include "cell_frame_test.h"
#include "celltree/cell_node_base.h"
#include "shell/timer_routine.h"
#include "shell/ui/logout_hold_work.h"

namespace {

class IdlePassWindowTest : public CellFrameTest {
protected:
    // Cell "Cell A" holding that many machines of nine commands each.
    std::string WriteShop(int machines) {
        CCellDoc doc;
        doc.OnNewDocument();
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Cell A");
        for (int m = 0; m < machines; ++m) {
            auto machine = std::make_unique<CMachineNode>();
            machine->SetName("Mill " + std::to_string(m));
            for (int c = 0; c < 9; ++c) {
                auto command = std::make_unique<CProtocolHeaderNode>();
                command->SetName("Command " + std::to_string(c));
                machine->AddTail(std::move(command));
            }
            cell->AddTail(std::move(machine));
        }
        doc.GetRootNode()->AddTail(std::move(cell));
        doc.AttachNodes(doc.GetRootNode());
        const std::string path = folder.Join("Shop" + std::to_string(machines) + ".zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    // Nodes the window thread steps to in one pass with the root selected: an idle event, the
    // toolbar's and the menus' rules, the timer routine's two passes over the document, and the
    // application timer's look for work that holds the logout.
    uint64_t VisitsPerPass(int machines) {
        EXPECT_NE(OpenDocument(WriteShop(machines)), nullptr);
        if (document == nullptr)
            return 0;
        const wxTreeItemId rootItem = tree->FindNodeItem(Model().GetRootNode());
        EXPECT_TRUE(rootItem.IsOk());
        tree->SelectItem(rootItem);
        ProcessPendingEvents();
        auto pass = [&] {
            wxTheApp->ProcessIdle();
            frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
            frame->RefreshToolbarState();
            document->ProcessQueued(0);
            document->ProcessQueued(kSecondPassArgument);
            EXPECT_TRUE(GatherLogoutHoldWork(*manager).transfers.empty());
        };
        pass();  // whatever opening left queued
        const uint64_t before = NodeVisitsOnThisThread();
        pass();
        const uint64_t visits = NodeVisitsOnThisThread() - before;
        document->Modify(false);
        manager->CloseDocuments(true);
        ProcessPendingEvents();
        document = nullptr;
        return visits;
    }
};

TEST_F(IdlePassWindowTest, APassWithTheRootSelectedVisitsNoMoreNodesInALargerDocument) {
    const uint64_t small = VisitsPerPass(3);
    const uint64_t large = VisitsPerPass(60);
    EXPECT_EQ(large, small) << "3 machines: " << small << " nodes visited, 60 machines: " << large;
}

}  // namespace
