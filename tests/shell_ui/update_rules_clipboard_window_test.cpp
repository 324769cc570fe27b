// The tree's Paste rule and the clipboard while the program idles: the clipboard's owner is asked
// when the clipboard changes, not on every idle event, and the toolbar's Paste still follows it.

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/toolbar.h>

#include "cell_frame_test.h"
#include "celltree/cell_clipboard.h"
#include "celltree/node_menu_ids.h"
#include "explorer/ui/node_data_objects.h"

namespace {

class ClipboardIdleWindowTest : public CellFrameTest {
protected:
    void SetUp() override {
        CellFrameTest::SetUp();
        GetCellClipboardFormats().RegisterFormats();
    }

    // "Programs" > "Sub" at the root.
    std::string WriteFixture() {
        CCellDoc doc;
        doc.OnNewDocument();
        auto programs = std::make_unique<CFolderNode>();
        programs->SetName("Programs");
        auto sub = std::make_unique<CFolderNode>();
        sub->SetName("Sub");
        programs->AddTail(std::move(sub));
        doc.GetRootNode()->AddTail(std::move(programs));
        doc.AttachNodes(doc.GetRootNode());
        const std::string path = folder.Join("Idle.zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    // Clipboard queries made over that many idle events, each followed by a timer pass's
    // toolbar refresh.
    uint64_t QueriesOver(int idleEvents) {
        const uint64_t before = GetNodeClipboard().QueryCount();
        for (int i = 0; i < idleEvents; ++i) {
            wxTheApp->ProcessIdle();
            frame->RefreshToolbarState();
            wxTheApp->Yield(true);
        }
        return GetNodeClipboard().QueryCount() - before;
    }

    bool PasteToolEnabled() {
        frame->RefreshToolbarState();
        return frame->GetToolBar()->GetToolEnabled(ToWxId(node_menu_ids::kCmdPaste));
    }
};

TEST_F(ClipboardIdleWindowTest, TheClipboardIsNotAskedAgainOnEveryIdleEvent) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    Select("Programs");
    ASSERT_NE(frame->GetToolBar(), nullptr);
    ASSERT_NE(frame->GetToolBar()->FindById(ToWxId(node_menu_ids::kCmdPaste)), nullptr);
    const uint64_t few = QueriesOver(20);
    const uint64_t many = QueriesOver(200);
    EXPECT_LE(many, few) << "queries grow with the idle events: " << few << " over 20, " << many << " over 200";
}

TEST_F(ClipboardIdleWindowTest, ThePasteButtonFollowsTheClipboardWithinATimerPass) {
    ASSERT_NE(OpenDocument(WriteFixture()), nullptr);
    Select("Sub");
    Command(node_menu_ids::kCmdCopy);
    Select("Programs");
    EXPECT_TRUE(PasteToolEnabled()) << "a folder takes the copied folder";

    // Another owner's text replaces the node: Paste goes off once the change is seen.
    {
        wxClipboardLocker lock;
        ASSERT_FALSE(!lock);
        wxTheClipboard->SetData(new wxTextDataObject("not a node"));
    }
    EXPECT_TRUE(RunEventsUntil([&] { return !PasteToolEnabled(); })) << "Paste stayed on for a text";

    Select("Sub");
    Command(node_menu_ids::kCmdCopy);
    Select("Programs");
    EXPECT_TRUE(RunEventsUntil([&] { return PasteToolEnabled(); })) << "Paste stayed off after a copy";
}

}  // namespace
