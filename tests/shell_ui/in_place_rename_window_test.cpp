// The in-place edits of every pane that offers one (cell tree, cell list, job tree, shop-floor
// list): each renames through the menu's rename, marks its document changed, keeps the name as
// typed and shows it as every name is shown, a line break and a right-to-left mark visible.

#include <wx/choicdlg.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <fstream>
#include <functional>
#include <memory>

#include "cell_frame_test.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_list_view.h"
#include "jobs/job_nodes.h"
#include "jobs/ui/job_document.h"
#include "jobs/ui/job_frame.h"
#include "jobs/ui/job_tree_view.h"
#include "modal_script.h"
#include "shopfloor/machine.h"
#include "shopfloor/shop_doc.h"
#include "shopfloor/shop_list_model.h"
#include "shopfloor/ui/shop_document.h"
#include "shopfloor/ui/shop_frame.h"
#include "shopfloor/ui/shop_list_view.h"

namespace {

// Pasted into an editor: a line break and a right-to-left mark.
const std::string kPastedName =
    "Part\n2\xE2\x80\x8F"
    "A";
const wxString kShownRenamedName = "Part\\x0A2\\u200FA";

// One pane's in-place edit.
struct InPlaceEdit {
    std::function<wxTextCtrl*()> start;  // the edit started the way the pane's user starts it
    std::function<void()> confirm;       // Return in the edit
    std::function<wxString()> label;     // what the pane shows for the edited entry
    std::function<std::string()> stored;
    wxDocument* document = nullptr;
};

class InPlaceRenameTest : public CellFrameTest {
protected:
    void SetUp() override {
        CellFrameTest::SetUp();
        manager->CreateShopTemplate();
        manager->CreateJobTemplate();
    }

    wxDocument* Open(const std::string& path) {
        wxDocument* opened = manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT);
        ProcessPendingEvents();
        return opened;
    }

    // The cell document's tree or list over "Programs" > "O1000.nc".
    InPlaceEdit CellEdit(bool inList) {
        std::ofstream(folder.Join("O1000.nc")) << "G0\n";
        CCellSplitterWnd* child =
            OpenDocument(WriteEveryKindFixture(folder.Join(inList ? "List.zxp" : "Tree.zxp"), folder.Join("O1000.nc")));
        EXPECT_NE(child, nullptr);
        if (child == nullptr)
            return {};
        CCellNodeBase* node = FindNode(inList ? "O1000.nc" : "Programs");
        const NodeHandle handle = NodeHandle::Of(node);
        InPlaceEdit edit;
        edit.document = document;
        edit.stored = [handle] {
            const CCellNodeBase* renamed = handle.Resolve();
            return renamed != nullptr ? renamed->GetName() : std::string();
        };
        if (!inList) {
            edit.start = [this, handle] {
                tree->SelectItem(tree->FindNodeItem(handle.Resolve()));
                ProcessPendingEvents();
                frame->DispatchCommand(tree_cmd::kRename, tree);  // what F2 sends
                return tree->GetEditControl();
            };
            edit.confirm = [this, handle] { tree->EndEditLabel(tree->FindNodeItem(handle.Resolve()), false); };
            edit.label = [this, handle] { return tree->GetItemText(tree->FindNodeItem(handle.Resolve())); };
            return edit;
        }
        CCellListView* list = child->GetListPane();
        edit.start = [this, list, child] {
            Select("Programs");
            list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            child->SetActivePane(list);
            ProcessPendingEvents();
            frame->DispatchCommand(list_cmd::kRename, list);
            return list->GetEditControl();
        };
        edit.confirm = [list] { list->EndEditLabel(false); };
        edit.label = [list] { return list->GetItemText(0); };
        return edit;
    }

    // A job holding one file entry, edited in the tree (what a second click on the entry starts).
    InPlaceEdit JobEdit() {
        std::ofstream(folder.Join("a.nc")) << "G0\n";
        ModalScript script;
        script.Then<wxSingleChoiceDialog>(
            [](wxSingleChoiceDialog* dialog) { ChooseDocumentType(dialog, "Job Files (*.zjb)"); });
        wxCommandEvent event(wxEVT_MENU, ToWxId(57600));  // File > New
        frame->ProcessWindowEvent(event);
        ProcessPendingEvents();
        const wxDocVector documents = manager->GetDocumentsVector();
        auto* job = documents.empty() ? nullptr : dynamic_cast<CJobDocument*>(documents.back());
        EXPECT_NE(job, nullptr);
        if (job == nullptr)
            return {};
        auto* jobFrame = dynamic_cast<CJobSplitterWnd*>(job->GetFirstView()->GetFrame());
        CJobTView* jobTree = jobFrame->GetTreePane();
        jobTree->DropPaths(jobTree->GetRootItem(), {folder.Join("a.nc")});
        job->GetModel().SetModifiedFlag(false);
        ProcessPendingEvents();
        const auto entry = [jobTree] {
            wxTreeItemIdValue cookie;
            return jobTree->GetFirstChild(jobTree->GetRootItem(), cookie);
        };
        InPlaceEdit edit;
        edit.document = job;
        edit.start = [jobTree, entry] {
            jobTree->EditLabel(entry());
            return jobTree->GetEditControl();
        };
        edit.confirm = [jobTree, entry] { jobTree->EndEditLabel(entry(), false); };
        edit.label = [jobTree, entry] { return jobTree->GetItemText(entry()); };
        edit.stored = [jobTree, entry] {
            const CNode* node = jobTree->GetItemNode(entry());
            return node != nullptr ? node->GetName() : std::string();
        };
        return edit;
    }

    // A shop floor with the machine "Mill", renamed in the list with CNC > Rename (F2's command).
    InPlaceEdit ShopEdit() {
        const std::string path = folder.Join("Rename.zsf");
        {
            CShopDoc written;
            written.AddMachine(std::make_unique<CMachine>("Mill"));
            EXPECT_TRUE(written.OnSaveDocument(path));
        }
        auto* shop = dynamic_cast<CShopDocument*>(Open(path));
        EXPECT_NE(shop, nullptr);
        if (shop == nullptr)
            return {};
        auto* shopFrame = dynamic_cast<CShopSplitterWnd*>(shop->GetFirstView()->GetFrame());
        CShopLView* list = shopFrame->GetListPane();
        CMachine* machine = shop->GetModel().GetMachine(0);
        InPlaceEdit edit;
        edit.document = shop;
        edit.start = [this, list, shopFrame] {
            list->SetItemState(0, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                               wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
            ProcessPendingEvents();
            frame->DispatchCommand(kCmdShopRename, shopFrame);
            return list->GetEditControl();
        };
        edit.confirm = [list] { list->EndEditLabel(false); };
        edit.label = [list] { return list->GetItemText(0); };
        edit.stored = [machine] { return machine->GetName(); };
        return edit;
    }
};

TEST_F(InPlaceRenameTest, EveryInPlaceEditRenamesMarksItsDocumentChangedAndShowsTheNameVisibly) {
    const std::pair<const char*, std::function<InPlaceEdit()>> panes[] = {
        {"cell tree", [this] { return CellEdit(false); }},
        {"cell list", [this] { return CellEdit(true); }},
        {"job tree", [this] { return JobEdit(); }},
        {"shop-floor list", [this] { return ShopEdit(); }},
    };
    for (const auto& [pane, open] : panes) {
        SCOPED_TRACE(pane);
        InPlaceEdit edit = open();
        ASSERT_NE(edit.document, nullptr);
        ASSERT_FALSE(edit.document->IsModified());
        wxTextCtrl* editor = edit.start();
        ASSERT_NE(editor, nullptr) << "no edit started";
        editor->SetValue(wxString::FromUTF8(kPastedName));
        edit.confirm();
        ProcessPendingEvents();
        EXPECT_EQ(edit.stored(), kPastedName);
        EXPECT_TRUE(edit.document->IsModified()) << "Save stays greyed and closing asks nothing";
        EXPECT_EQ(edit.label(), kShownRenamedName);
        // Started again, the edit holds the shown name; left as it is, the name stays as typed.
        editor = edit.start();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->GetValue(), kShownRenamedName);
        edit.confirm();
        ProcessPendingEvents();
        EXPECT_EQ(edit.stored(), kPastedName);
        EXPECT_EQ(edit.label(), kShownRenamedName);
    }
}

}  // namespace
