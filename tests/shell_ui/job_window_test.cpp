// The job window: File > New offers it; a job is built from a scratch folder (a dropped disk
// folder, added files, a new folder, a rename), changed by drag and drop within the tree (a
// folder never moves into its own subtree), searched, saved and opened again; every enabled
// command of its menus is carried out by a step of the command path.

#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/splitter.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "celltree/file_dialog.h"
#include "celltree/node_images.h"
#include "explorer/ui/small_dialogs.h"
#include "explorer/ui/wx_file_dialog.h"
#include "foundation/column_widths.h"
#include "foundation/command_ids.h"
#include "gtk_geometry.h"
#include "gui_test_support.h"
#include "jobs/ui/job_data_object.h"
#include "jobs/ui/job_document.h"
#include "jobs/ui/job_frame.h"
#include "jobs/ui/job_list_view.h"
#include "jobs/ui/job_tree_view.h"
#include "modal_script.h"
#include "real_input.h"
#include "real_tree_drag.h"
#include "route_check.h"
#include "support/recording_file_dialogs.h"

namespace {

// Types text into a one-text dialog and presses OK.
template <class T>
std::function<void(T*)> TypeAndConfirm(const std::string& text) {
    return [text](T* dialog) {
        dialog->GetEdit()->ChangeValue(wxString::FromUTF8(text));
        PressButton(dialog, wxID_OK);
    };
}

using gtk_geometry::IsMapped;
using gtk_geometry::ScreenCentre;

// The middle of a menu item on the screen once GTK has laid it out (a menu bar just put in place,
// or a menu just shown, has its items placed a moment later); wxDefaultPosition if it never is.
wxPoint LaidOutCentre(GtkWidget* item) {
    wxPoint target = wxDefaultPosition;
    RunEventsUntil([&] { return (target = ScreenCentre(item)) != wxDefaultPosition; });
    return target;
}

// A real click (XTest) on a menu item; true once menu, which the click should open, shows.
bool ClickOpens(wxUIActionSimulator& input, GtkWidget* item, wxMenu& menu) {
    const wxPoint target = LaidOutCentre(item);
    if (target == wxDefaultPosition)
        return false;
    input.MouseMove(target);
    input.MouseClick();
    const bool shown = RunEventsUntil([&] { return IsMapped(menu.m_menu); }, std::chrono::seconds(10));
    ProcessPendingEvents();
    return shown && IsMapped(menu.m_menu);
}

class JobWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        manager->CreateJobTemplate();
        ResetColumnWidths();
    }
    void TearDown() override {
        ResetColumnWidths();
        WindowTest::TearDown();
    }

    static void Command(wxWindow* window, uint32_t id) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
        ProcessPendingEvents();
    }
    bool IsEnabled(uint32_t id) {
        const RoutedCommandState routed = frame->QueryRoutedCommand(id, job);
        return routed.state.enabled && routed.handled;
    }
    void Touch(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(scratch.Join(relative)).parent_path());
        std::ofstream(scratch.Join(relative)) << "%\nO1000\nG0 X0\n%\n";
    }
    // The job window of the active document.
    CJobSplitterWnd* Attach(wxDocument* opened) {
        document = dynamic_cast<CJobDocument*>(opened);
        wxView* view = document != nullptr ? document->GetFirstView() : nullptr;
        job = view != nullptr ? dynamic_cast<CJobSplitterWnd*>(view->GetFrame()) : nullptr;
        tree = job != nullptr ? job->GetTreePane() : nullptr;
        list = job != nullptr ? job->GetListPane() : nullptr;
        return job;
    }
    CJobSplitterWnd* NewJob() {
        // File > New's choice of document types: the job, confirmed with OK.
        ModalScript script;
        script.Then<wxSingleChoiceDialog>(
            [](wxSingleChoiceDialog* dialog) { ChooseDocumentType(dialog, "Job Files (*.zjb)"); });
        Command(frame, 57600);
        ProcessPendingEvents();
        const wxDocVector documents = manager->GetDocumentsVector();
        EXPECT_FALSE(documents.empty()) << "File > New made no document";
        return Attach(documents.empty() ? nullptr : documents.back());
    }
    std::vector<std::string> TreeLabels() {
        std::vector<std::string> labels{tree->GetItemText(tree->GetRootItem()).utf8_str().data()};
        CollectTreeLabels(*tree, tree->GetRootItem(), labels);
        return labels;
    }
    wxTreeItemId Item(const std::string& name) {
        std::function<CNode*(CNode*)> walk = [&](CNode* node) -> CNode* {
            if (node->GetName() == name)
                return node;
            if (CParentNode* folder = AsJobFolder(node))
                for (const auto& child : folder->GetChildren())
                    if (CNode* found = walk(child.get()))
                        return found;
            return nullptr;
        };
        const wxTreeItemId item = tree->FindNodeItem(walk(document->GetModel().GetRoot()));
        EXPECT_TRUE(item.IsOk()) << name;
        return item;
    }
    void Select(const std::string& name) {
        tree->SelectItem(Item(name));
        ProcessPendingEvents();
    }
    std::vector<std::string> ListLabels() {
        std::vector<std::string> labels;
        for (long row = 0; row < list->GetItemCount(); ++row)
            labels.push_back(list->GetItemText(row).utf8_str().data());
        return labels;
    }

    // The job as an outline: each entry's name (a file entry's path beside it), indented by depth.
    std::string Outline() {
        std::string text;
        std::function<void(CNode&, int)> walk = [&](CNode& node, int depth) {
            text += std::string(static_cast<size_t>(depth) * 2, ' ') + node.GetName();
            if (const CChildNode* file = AsJobFile(&node))
                text += " = " + file->GetPathText();
            text += "\n";
            if (CParentNode* folder = AsJobFolder(&node))
                for (const auto& child : folder->GetChildren())
                    walk(*child, depth + 1);
        };
        walk(*document->GetModel().GetRoot(), 0);
        return text;
    }
    // A real drag of the named entry over the named places in turn, let go over the last one once
    // the drag shows the entry's image.
    real_tree_drag::Result RealDrag(const std::string& dragged, std::vector<real_tree_drag::Place> places, bool ctrl) {
        for (real_tree_drag::Place& place : places)
            place.item = Item(place.name);
        const wxTreeItemId item = Item(dragged);
        real_tree_drag::Probes probes;
        probes.dragRuns = [this, item] { return tree->GetDraggedItem() == item; };
        probes.overItem = [this] { return tree->GetDragOverItem(); };
        return real_tree_drag::Drag(*tree, item, places, ctrl, probes);
    }
    // Untitled > Parts (a.nc, sub (c.nc)), x.nc; unmodified.
    void MakeDragFixture() {
        Touch("Parts/a.nc");
        Touch("Parts/sub/c.nc");
        Touch("x.nc");
        ASSERT_NE(NewJob(), nullptr);
        tree->DropPaths(tree->GetRootItem(), {scratch.Join("Parts"), scratch.Join("x.nc")});
        document->GetModel().SetModifiedFlag(false);
        job->Raise();
        ProcessPendingEvents();
        ASSERT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "Parts", "a.nc", "sub", "c.nc", "x.nc"}));
    }

    test_support::ScopedTempDir scratch;
    FakeUserInterface boxes;
    ScopedUserInterface boxScope{boxes};
    RecordingFileDialogs files;
    ScopedFileDialogFactory fileScope{files};
    CJobDocument* document = nullptr;
    CJobSplitterWnd* job = nullptr;
    CJobTView* tree = nullptr;
    CJobLView* list = nullptr;
};

TEST_F(JobWindowTest, AJobBuiltFromAScratchFolderIsSavedAndOpensAgain) {
    Touch("Parts/b.nc");
    Touch("Parts/a.nc");
    Touch("Parts/sub/c.nc");
    Touch("x.nc");
    Touch("y.nc");
    Touch("z.nc");
    ASSERT_NE(NewJob(), nullptr);
    EXPECT_EQ(TreeLabels(), std::vector<std::string>{"Untitled"});
    EXPECT_EQ(list->GetColumnCount(), 4);
    wxListItem column;
    list->GetColumn(0, column);
    EXPECT_EQ(column.GetText(), "Shortcut Name");
    EXPECT_TRUE(job->GetSplitter()->IsSplit());

    // A disk folder and a file dropped onto the root: in drop order, the folder mirrored.
    tree->DropPaths(tree->GetRootItem(), {scratch.Join("Parts"), scratch.Join("x.nc"), scratch.Join("none.nc")});
    ProcessPendingEvents();
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "Parts", "a.nc", "b.nc", "sub", "c.nc", "x.nc"}));
    EXPECT_EQ(ListLabels(), (std::vector<std::string>{"Parts", scratch.Join("x.nc")})) << "the list shows the root";

    // Add Files on the selected root: the chosen files in the order chosen.
    ASSERT_TRUE(IsEnabled(job_commands::kAddFiles));
    files.chosen = {scratch.Join("y.nc"), scratch.Join("z.nc")};
    Command(frame, job_commands::kAddFiles);
    files.chosen.clear();
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].title, "Add Files");
    EXPECT_EQ(TreeLabels(),
              (std::vector<std::string>{"Untitled", "y.nc", "z.nc", "Parts", "a.nc", "b.nc", "sub", "c.nc", "x.nc"}));

    // Add Folder and Rename through their dialogs.
    {
        ModalScript script;
        script.Then<CAddGroup>(TypeAndConfirm<CAddGroup>("Empty"));
        Command(frame, job_commands::kAddFolder);
    }
    {
        ModalScript script;
        script.Then<CEditNameDialog>(TypeAndConfirm<CEditNameDialog>("Jobs"));
        Command(frame, job_commands::kRename);
    }
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Jobs", "Empty", "y.nc", "z.nc", "Parts", "a.nc", "b.nc", "sub",
                                                      "c.nc", "x.nc"}));
    EXPECT_TRUE(document->IsModified());

    // Delete asks first; No keeps the entry, Yes removes it.
    Select("y.nc");
    EXPECT_FALSE(IsEnabled(job_commands::kAddFiles));
    EXPECT_TRUE(IsEnabled(job_commands::kUpdate));
    boxes.ScriptAnswers({IDNO, IDYES});
    Command(frame, job_commands::kDelete);
    EXPECT_TRUE(Item("y.nc").IsOk());
    Command(frame, job_commands::kDelete);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[1], "Are you sure you want to delete the file y.nc from this folder?");
    EXPECT_EQ(TreeLabels(),
              (std::vector<std::string>{"Jobs", "Empty", "z.nc", "Parts", "a.nc", "b.nc", "sub", "c.nc", "x.nc"}));

    // The root is never deleted.
    Select("Jobs");
    Command(frame, job_commands::kDelete);
    EXPECT_EQ(boxes.Texts().size(), 2u) << "not even asked";
    EXPECT_TRUE(Item("Jobs").IsOk());

    // Update points an entry at another file; its name stays.
    Select("x.nc");
    files.chosen = {scratch.Join("y.nc")};
    Command(frame, job_commands::kUpdate);
    files.chosen.clear();
    EXPECT_EQ(files.asked.back().options.flags, 0x200004u);
    EXPECT_EQ(tree->GetItemText(Item("x.nc")), "x.nc");
    EXPECT_EQ(AsJobFile(tree->GetItemNode(Item("x.nc")))->GetPathText(), scratch.Join("y.nc"));

    // Find File from the top.
    tree->Unselect();
    EXPECT_NE(tree->FindWithWrap("C.NC", false), nullptr);
    EXPECT_EQ(tree->GetItemText(tree->GetSelection()), "c.nc");
    EXPECT_EQ(ListLabels(), std::vector<std::string>{scratch.Join("Parts/sub/c.nc")});

    // Saved under a name (GTK's save dialog cannot be answered with a path here), then Save
    // through the command path writes the next change there.
    const std::string path = scratch.Join("Parts job.zjb");
    ASSERT_TRUE(document->OnSaveDocument(wxString::FromUTF8(path)));
    EXPECT_EQ(job->GetTitle(), "Parts job.zjb") << "the tab shows the file's name";
    EXPECT_EQ(document->GetModel().GetTitle(), path);
    const auto before = std::filesystem::file_size(path);
    Select("z.nc");
    {
        ModalScript script;
        script.Then<CEditNameDialog>(TypeAndConfirm<CEditNameDialog>("z renamed"));
        Command(frame, job_commands::kRename);
    }
    EXPECT_TRUE(document->IsModified());
    ASSERT_TRUE(IsEnabled(kCmdFileSave));
    Command(frame, kCmdFileSave);
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(std::filesystem::file_size(path), before + 5) << "\"z.nc\" became \"z renamed\"";
    const std::vector<std::string> saved = TreeLabels();
    manager->CloseDocuments(true);
    ProcessPendingEvents();
    ASSERT_TRUE(manager->GetDocumentsVector().empty());
    ASSERT_NE(Attach(manager->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT)), nullptr);
    ProcessPendingEvents();
    EXPECT_EQ(TreeLabels(), saved);
    EXPECT_EQ(ListLabels(), (std::vector<std::string>{"Empty", scratch.Join("z.nc"), "Parts", scratch.Join("y.nc")}));
    EXPECT_EQ(job->GetTitle(), "Parts job.zjb");
    // A click on a column sorts: file entries by path, then folders by name.
    wxListEvent click(wxEVT_LIST_COL_CLICK, list->GetId());
    click.SetEventObject(list);
    click.m_col = 0;
    list->ProcessWindowEvent(click);
    EXPECT_EQ(ListLabels(), (std::vector<std::string>{scratch.Join("y.nc"), scratch.Join("z.nc"), "Empty", "Parts"}));
    EXPECT_FALSE(document->IsModified());
}

TEST_F(JobWindowTest, AConvertedJobStaysOpenUnderTheNameChosenForIt) {
    // A job file of the older version (document version 0, empty root).
    const std::string old = scratch.Join("old.zjb");
    std::ofstream(old, std::ios::binary).write("\0\0\0\0\0\0\1\0\0\0\x08Untitled\1\0\0\0", 23);
    std::filesystem::create_directory(scratch.Join("new"));
    const std::string chosen = scratch.Join("new/converted.zjb");
    files.chosen = {chosen};
    // A cell document converted earlier left its copy's name behind; it is no answer for this open.
    theGlobal.SetConvertedFilePath(scratch.Join("earlier.zxp"));
    ASSERT_NE(Attach(manager->CreateDocument(wxString::FromUTF8(old), wxDOC_SILENT)), nullptr);
    ProcessPendingEvents();
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("File old.zjb has been automatically converted", 0), 0u) << boxes.Texts()[0];
    EXPECT_TRUE(std::filesystem::exists(chosen));
    EXPECT_EQ(document->GetFilename(), wxString::FromUTF8(chosen));
    EXPECT_EQ(job->GetTitle(), "converted.zjb");
    bool listed = false;
    for (size_t i = 0; i < manager->GetHistoryFilesCount(); ++i)
        listed = listed || manager->GetHistoryFile(i) == wxString::FromUTF8(chosen);
    EXPECT_TRUE(listed) << "the new name is among the recent files";
    EXPECT_EQ(TreeLabels(), std::vector<std::string>{"Untitled"});
}

// Save As asks where with one entry for job files, its mask named once; a name typed without
// extension is saved as a job file, which File > Open's filter shows.
TEST_F(JobWindowTest, SaveAsOffersJobFilesUnderTheirFilterNameAndGivesANameTheirExtension) {
    ASSERT_NE(NewJob(), nullptr);
    ASSERT_TRUE(IsEnabled(kCmdFileSaveAs));
    CWxFileDialogFactory dialogs;
    ScopedFileDialogFactory real(dialogs);
    wxString wildcard;
    wxTEST_DIALOG(Command(frame, kCmdFileSaveAs), Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      wildcard = dialog->GetWildcard();
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(wildcard, "Job Files (*.zjb)|*.[zZ][jJ][bB]");

    wxTEST_DIALOG(Command(frame, kCmdFileSaveAs), Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                      dialog->SetPath(wxString::FromUTF8(scratch.Join("night")));
                      return wxID_OK;
                  }));
    EXPECT_TRUE(std::filesystem::exists(scratch.Join("night.zjb")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Join("night")));
    EXPECT_EQ(document->GetFilename(), wxString::FromUTF8(scratch.Join("night.zjb")));
}

TEST_F(JobWindowTest, AddFilesKeepsTheOrderTheFilesWereChosenIn) {
    for (const char* name : {"a.nc", "b.nc", "c.nc", "d.nc"})
        Touch(name);
    ASSERT_NE(NewJob(), nullptr);
    tree->DropPaths(tree->GetRootItem(), {scratch.Join("d.nc")});
    Select("Untitled");
    files.chosen = {scratch.Join("c.nc"), scratch.Join("a.nc"), scratch.Join("b.nc")};
    Command(frame, job_commands::kAddFiles);
    files.chosen.clear();
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "c.nc", "a.nc", "b.nc", "d.nc"}));
}

TEST_F(JobWindowTest, DraggingMovesOrCopiesAndNeverMovesAFolderIntoItself) {
    Touch("Parts/a.nc");
    Touch("Parts/sub/c.nc");
    Touch("x.nc");
    ASSERT_NE(NewJob(), nullptr);
    tree->DropPaths(tree->GetRootItem(), {scratch.Join("Parts"), scratch.Join("x.nc")});
    ProcessPendingEvents();
    const std::vector<std::string> before = {"Untitled", "Parts", "a.nc", "sub", "c.nc", "x.nc"};
    ASSERT_EQ(TreeLabels(), before);

    // Dragging a node: the job data of the drag carry its block and its files.
    const auto drag = [&](const std::string& name, const std::string& onto, bool copy) {
        const wxTreeItemId dragged = Item(name);
        node_dnd::ScopedNodeDrag running;
        tree->SetDraggedItem(dragged);
        std::unique_ptr<wxDataObjectComposite> data = MakeJobDataObject(*tree->GetItemNode(dragged));
        wxCustomDataObject block(GetJobDataFormat());
        const size_t size = data->GetDataSize(GetJobDataFormat());
        std::vector<uint8_t> bytes(size);
        EXPECT_TRUE(data->GetDataHere(GetJobDataFormat(), bytes.data()));
        const wxDragResult result = tree->DropJobBlock(Item(onto), bytes, copy);
        tree->EndDrag(dragged, result, running.WasMovedAway());
        ProcessPendingEvents();
        return result;
    };

    // Over itself and (as a move) over its own subtree there is no drop.
    tree->SetDraggedItem(Item("Parts"));
    EXPECT_EQ(tree->GetDropEffect(Item("Parts"), true, false), wxDragNone);
    EXPECT_EQ(tree->GetDropEffect(Item("sub"), true, false), wxDragNone);
    EXPECT_EQ(tree->GetDropEffect(Item("sub"), true, true), wxDragCopy);
    EXPECT_EQ(tree->GetDropEffect(Item("x.nc"), false, false), wxDragLink);
    tree->SetDraggedItem({});
    EXPECT_EQ(drag("Parts", "sub", false), wxDragNone);
    EXPECT_EQ(TreeLabels(), before);

    // A move takes the entry out of its old place; a copy (Ctrl) leaves both.
    EXPECT_EQ(drag("x.nc", "sub", false), wxDragMove);
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "Parts", "a.nc", "sub", "x.nc", "c.nc"}));
    EXPECT_EQ(drag("a.nc", "Untitled", true), wxDragCopy);
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "a.nc", "Parts", "a.nc", "sub", "x.nc", "c.nc"}));
    // A damaged block adds nothing.
    EXPECT_EQ(tree->DropJobBlock(tree->GetRootItem(), {1, 2, 3}, true), wxDragNone);
    EXPECT_EQ(document->GetModel().GetCurrentNode(), tree->GetSelectedNode());
}

// Real drags (XTest press, motions and release through the toolkit's drag loop) let go where the
// dragged entry cannot go: the job keeps every entry where it was and stays unmodified, the refused
// place is not drawn as a drop place while the pointer is over it, and after the drop no item is
// left drawn as one.
TEST_F(JobWindowTest, ARealDragLetGoWhereTheEntryCannotGoChangesNothing) {
    struct Case {
        const char* what;
        std::string dragged;
        std::vector<real_tree_drag::Place> places;
        bool ctrl = false;
    };
    const std::vector<Case> cases = {
        {"a file entry slid along its own row", "x.nc", {{{}, "x.nc", 110}}},
        {"a folder onto its own child folder", "Parts", {{{}, "sub"}}},
        {"a folder onto a file entry inside it", "Parts", {{{}, "c.nc"}}},
        {"a folder out over the root and back onto itself", "Parts", {{{}, "Untitled"}, {{}, "Parts"}}},
        {"a folder out over the root and back onto itself, Ctrl held",
         "Parts",
         {{{}, "Untitled"}, {{}, "Parts"}},
         true},
        {"a file entry over a folder and back along its own row", "x.nc", {{{}, "sub"}, {{}, "x.nc", 60}}},
        {"a file entry over the root, let go below the last row",
         "x.nc",
         {{{}, "Untitled"}, {{}, "x.nc", 0, 80, true}}},
    };
    MakeDragFixture();
    const std::string before = Outline();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const real_tree_drag::Result drag = RealDrag(c.dragged, c.places, c.ctrl);
        ASSERT_EQ(drag.failure, "");
        EXPECT_EQ(Outline(), before);
        EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "Parts", "a.nc", "sub", "c.nc", "x.nc"}));
        EXPECT_FALSE(document->GetModel().IsModified());
        EXPECT_FALSE(drag.lastPlaceDrawn) << "the refused place was drawn as a drop place";
        EXPECT_EQ(real_tree_drag::DrawnDropPlaces(*tree), std::vector<std::string>{})
            << "items left drawn as a drop place";
        // The next case would start from a changed job.
        if (HasFailure())
            break;
    }
}

// A real drag of a file entry onto a folder moves it there; with Ctrl held a folder dragged onto
// its parent is copied there.
TEST_F(JobWindowTest, ARealDragMovesAnEntryAndWithCtrlCopiesIt) {
    MakeDragFixture();
    real_tree_drag::Result drag = RealDrag("x.nc", {{{}, "sub"}}, false);
    ASSERT_EQ(drag.failure, "");
    EXPECT_TRUE(drag.lastPlaceDrawn) << "the folder is drawn as the drop place";
    const std::string moved = "Untitled\n  Parts\n    a.nc = " + scratch.Join("Parts/a.nc") +
                              "\n    sub\n      x.nc = " + scratch.Join("x.nc") +
                              "\n      c.nc = " + scratch.Join("Parts/sub/c.nc") + "\n";
    EXPECT_EQ(Outline(), moved);
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "Parts", "a.nc", "sub", "x.nc", "c.nc"}));
    EXPECT_TRUE(document->GetModel().IsModified());
    EXPECT_EQ(real_tree_drag::DrawnDropPlaces(*tree), std::vector<std::string>{});

    drag = RealDrag("sub", {{{}, "Parts"}}, true);
    ASSERT_EQ(drag.failure, "");
    EXPECT_TRUE(drag.lastPlaceDrawn);
    EXPECT_EQ(TreeLabels(),
              (std::vector<std::string>{"Untitled", "Parts", "sub", "x.nc", "c.nc", "a.nc", "sub", "x.nc", "c.nc"}));
    EXPECT_EQ(real_tree_drag::DrawnDropPlaces(*tree), std::vector<std::string>{});
}

// A real drag let go over another program's window, which answers "move": the toolkit reports a
// move, yet no job tree of this program took the entry, so it stays where it was.
TEST_F(JobWindowTest, ARealDragThatAnotherProgramTakesAsAMoveKeepsTheEntry) {
    MakeDragFixture();
    real_tree_drag::OtherProgramWindow other(*frame);
    const std::string before = Outline();
    const wxTreeItemId item = Item("x.nc");
    const real_tree_drag::Result drag = real_tree_drag::DragAlong(
        real_tree_drag::TreeSource(*tree, item, [this, item] { return tree->GetDraggedItem() == item; }),
        {other.Middle()}, false);
    ASSERT_EQ(drag.failure, "");
    EXPECT_EQ(other.Drops(), 1) << "the other program took the drop";
    EXPECT_EQ(Outline(), before);
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "Parts", "a.nc", "sub", "c.nc", "x.nc"}));
    EXPECT_FALSE(document->GetModel().IsModified());
}

// The job views draw at the sizes of the cell views, from the menu height the main window fed
// (screen pixels, in toolkit units at the desktop's scale).
TEST_F(JobWindowTest, TheJobViewsDrawAtTheCellViewsIconSizes) {
    ASSERT_NE(NewJob(), nullptr);
    const int height = GetDesktopMenuHeight();
    ASSERT_GT(height, 0);
    struct Case {
        wxImageList* images;
        int base;
        const char* why;
    };
    const Case cases[] = {
        {tree->GetImageList(), 48, "the tree, large pictures"},
        {list->GetImageList(wxIMAGE_LIST_NORMAL), 48, "the list's icon mode"},
        {list->GetImageList(wxIMAGE_LIST_SMALL), 32, "the list's rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NE(c.images, nullptr);
        int width = 0;
        int tall = 0;
        c.images->GetSize(0, width, tall);
        EXPECT_EQ(width, ToToolkitIconSize(ScaleIconSize(c.base, height, nullptr), GetDesktopScale()));
        EXPECT_EQ(width, GetViewIconSize(c.base == 48));
    }
}

TEST_F(JobWindowTest, ColumnsNobodySizedShareTheListsWidthAtEverySize) {
    ASSERT_NE(NewJob(), nullptr);
    job->Maximize();
    const auto expectShared = [&](const std::string& where) {
        ASSERT_TRUE(RunEventsUntil([&] { return list->GetClientSize().x > 100; })) << where;
        const int share = (list->GetClientSize().x + 1) / 4;
        ASSERT_EQ(list->GetColumnCount(), 4) << where;
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(list->GetColumnWidth(column), share) << where << ", column " << column;
    };
    expectShared("opened");
    const int width = list->GetClientSize().x;
    job->GetSplitter()->SetSashPosition(job->GetSplitter()->GetSashPosition() + 120);
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetClientSize().x != width; }));
    ProcessPendingEvents();
    expectShared("narrower");
}

TEST_F(JobWindowTest, ListModesAndRememberedColumnWidths) {
    ASSERT_NE(NewJob(), nullptr);
    EXPECT_EQ(list->GetViewMode(), 1);
    Command(frame, job_commands::kListView);
    EXPECT_EQ(list->GetViewMode(), 3);
    Command(frame, job_commands::kLargeIcons);
    EXPECT_EQ(list->GetViewMode(), 0);
    EXPECT_TRUE(tree->HasLargeIcons());
    Command(frame, job_commands::kSmallIcons);
    EXPECT_EQ(list->GetViewMode(), 2);
    EXPECT_FALSE(tree->HasLargeIcons());
    Command(frame, job_commands::kDetailView);
    EXPECT_EQ(list->GetViewMode(), 1);
    EXPECT_EQ(list->GetColumnCount(), 4);

    // A width dragged in one job window is where the next one starts.
    list->SetColumnWidth(1, 177);
    list->RememberColumnWidths();
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::JobList, 1), 177);
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::JobList, 4), 0) << "absent columns read 0";
    CJobLView* first = list;
    ASSERT_NE(NewJob(), nullptr);
    ASSERT_NE(list, first);
    EXPECT_EQ(list->GetColumnWidth(1), 177);
}

// Delete and Rename act on the list's row clicked, by key, toolbar or Edit menu, as they act on
// the tree's selection in the tree.
TEST_F(JobWindowTest, DeleteAndRenameActOnTheListRowClicked) {
    Touch("a.nc");
    Touch("b.nc");
    ASSERT_NE(NewJob(), nullptr);
    tree->DropPaths(tree->GetRootItem(), {scratch.Join("a.nc"), scratch.Join("b.nc")});
    ProcessPendingEvents();
    ASSERT_EQ(ListLabels(), (std::vector<std::string>{scratch.Join("a.nc"), scratch.Join("b.nc")}));
    job->Raise();
    RealInput input(*frame);
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    wxMenuBar* bar = job->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    wxMenu* edit = bar->GetMenu(static_cast<size_t>(bar->FindMenu("Edit")));
    ASSERT_NE(edit, nullptr);
    // Each click lies further right than the one before: two quick clicks on one spot are a
    // double-click.
    int clicks = 0;
    const auto clickRow = [&](long row) {
        wxRect rect;
        return list->GetItemRect(row, rect) &&
               input.Click(*list, wxPoint(rect.x + 20 + 40 * clicks++, rect.y + rect.height / 2)) &&
               list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) == row;
    };
    const auto offered = [&](uint32_t id, const std::string& where) {
        edit->UpdateUI(job);
        toolbar->UpdateWindowUI();
        EXPECT_TRUE(edit->IsEnabled(ToWxId(id))) << where << ": the Edit menu's " << id;
        EXPECT_TRUE(toolbar->GetToolEnabled(ToWxId(id))) << where << ": the toolbar's " << id;
    };
    // Del asks about the row clicked; the toolbar's Delete asks the same and Yes takes the entry
    // out of the tree and the list.
    ASSERT_TRUE(clickRow(1));
    offered(job_commands::kDelete, "b.nc clicked");
    boxes.ScriptAnswers({IDNO, IDYES});
    ASSERT_TRUE(input.Key(WXK_DELETE));
    ASSERT_EQ(boxes.Texts().size(), 1u) << "Del asked nothing";
    EXPECT_EQ(boxes.Texts()[0], "Are you sure you want to delete the file b.nc from this folder?");
    EXPECT_EQ(ListLabels().size(), 2u);
    const wxPoint deleteButton = gtk_geometry::ToolScreenCentre(*toolbar, ToWxId(job_commands::kDelete));
    ASSERT_NE(deleteButton, wxDefaultPosition);
    EXPECT_TRUE(input.ClickUntil(*toolbar, toolbar->ScreenToClient(deleteButton), [&] {
        return boxes.Texts().size() == 2;
    })) << "the toolbar's Delete asked nothing";
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[1], boxes.Texts()[0]);
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "a.nc"}));
    EXPECT_EQ(ListLabels(), std::vector<std::string>{scratch.Join("a.nc")});
    // F2 and the Edit menu's Rename ask for the new name of the row clicked.
    wxUIActionSimulator pointer;
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"F2", [&] { EXPECT_TRUE(input.Key(WXK_F2)); }},
        {"Edit menu", [&] {
             ASSERT_TRUE(ClickOpens(pointer, edit->m_owner, *edit));
             const wxPoint rename = LaidOutCentre(edit->FindItem(ToWxId(job_commands::kRename))->GetMenuItem());
             ASSERT_NE(rename, wxDefaultPosition);
             pointer.MouseMove(rename);
             pointer.MouseClick();
             RunEventsUntil([&] { return !IsMapped(edit->m_menu); });
         }}};
    for (const auto& [way, use] : ways) {
        ASSERT_TRUE(clickRow(0)) << way;
        offered(job_commands::kRename, way);
        const std::string name = std::string("renamed by ") + way;
        {
            ModalScript script;
            script.Then<CEditNameDialog>([&](CEditNameDialog* dialog) {
                EXPECT_EQ(dialog->GetEdit()->GetValue(), TreeLabels()[1]) << way;
                TypeAndConfirm<CEditNameDialog>(name)(dialog);
            });
            use();
        }
        ProcessPendingEvents();
        EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", name})) << way;
    }
}

// F2 on the tree's entry clicked asks for its new name, as Edit > Rename does (not the tree's own
// type-ahead search, after which Return would open the file).
TEST_F(JobWindowTest, F2InTheTreeRenamesTheEntryClicked) {
    Touch("a.nc");
    ASSERT_NE(NewJob(), nullptr);
    tree->DropPaths(tree->GetRootItem(), {scratch.Join("a.nc")});
    ProcessPendingEvents();
    ASSERT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "a.nc"}));
    job->Raise();
    RealInput input(*frame);
    wxTreeItemIdValue cookie;
    const wxTreeItemId entry = tree->GetFirstChild(tree->GetRootItem(), cookie);
    ASSERT_TRUE(entry.IsOk());
    tree->EnsureVisible(entry);
    ProcessPendingEvents();
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(entry, rect, true));
    ASSERT_TRUE(input.Click(*tree, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
    ASSERT_TRUE(RunEventsUntil([&] { return tree->GetSelection() == entry; })) << "the click selected no entry";
    bool asked = false;
    {
        ModalScript script;
        script.Then<CEditNameDialog>([&](CEditNameDialog* dialog) {
            asked = true;
            EXPECT_EQ(dialog->GetEdit()->GetValue(), "a.nc");
            TypeAndConfirm<CEditNameDialog>("renamed by F2")(dialog);
        });
        ASSERT_TRUE(input.KeyUntil(WXK_F2, wxMOD_NONE, [&] { return asked; })) << "F2 asked for no name";
    }
    ProcessPendingEvents();
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "renamed by F2"}));
}

// An entry whose name holds a line break and a right-to-left mark is named visibly in the question
// before it is deleted: the name forges no line of the question.
TEST_F(JobWindowTest, TheDeleteQuestionShowsTheEntrysNameNeverObeysIt) {
    Touch("a.nc");
    ASSERT_NE(NewJob(), nullptr);
    tree->DropPaths(tree->GetRootItem(), {scratch.Join("a.nc")});
    ProcessPendingEvents();
    Select("a.nc");
    ASSERT_NE(tree->GetSelectedNode(), nullptr);
    document->GetModel().RenameNode(tree->GetSelectedNode(), "a\nYes\xE2\x80\x8F");
    boxes.ScriptAnswers({IDNO});
    tree->DeleteItem();
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Are you sure you want to delete the file a\\x0AYes\\u200F from this folder?");
}

TEST_F(JobWindowTest, NoMenuShowsTheRecentFilePlaceholder) {
    ASSERT_NE(NewJob(), nullptr);
    for (wxFrame* window : {static_cast<wxFrame*>(frame), static_cast<wxFrame*>(job)}) {
        wxMenuBar* bar = window->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            for (const wxMenuItem* item : bar->GetMenu(i)->GetMenuItems())
                EXPECT_NE(item->GetItemLabelText(), "Recent File") << bar->GetMenuLabelText(i);
    }
}

TEST_F(JobWindowTest, NoEnabledCommandIsInertForAnyJobNode) {
    Touch("Parts/a.nc");
    ASSERT_NE(NewJob(), nullptr);
    tree->DropPaths(tree->GetRootItem(), {scratch.Join("Parts")});
    ProcessPendingEvents();
    int checked = 0;
    std::set<uint32_t> enabled;
    for (const char* name : {"Untitled", "Parts", "a.nc"}) {
        Select(name);
        wxMenuBar* bar = job->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            bar->GetMenu(i)->UpdateUI(job);
            checked += CheckMenuRoute(*frame, *bar->GetMenu(i), std::string(name) + ", menu bar", enabled);
        }
        CheckToolbarRoute(*frame, name, enabled);
        std::unique_ptr<wxMenu> context = tree->CreateContextMenu();
        ASSERT_NE(context, nullptr) << name;
        context->UpdateUI(tree);
        checked += CheckMenuRoute(*frame, *context, std::string(name) + ", context menu", enabled);
    }
    EXPECT_GT(checked, 60);
    for (uint32_t id :
         {job_commands::kAddFiles, job_commands::kAddFolder, job_commands::kDelete, job_commands::kRename,
          job_commands::kUpdate, job_commands::kFindFile, job_commands::kFind, job_commands::kOpen,
          job_commands::kCncEditor, job_commands::kListView, job_commands::kDetailView, kCmdFileSave, kCmdFileSaveAs})
        EXPECT_TRUE(enabled.count(id)) << id;
}

TEST_F(JobWindowTest, JobNewOpensItsSubmenuOnAClickAndFilesAddsTheChosenFiles) {
    Touch("a.nc");
    ASSERT_NE(NewJob(), nullptr);
    wxMenuBar* bar = job->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const int index = bar->FindMenu("Job");
    ASSERT_NE(index, wxNOT_FOUND);
    wxMenu* jobMenu = bar->GetMenu(static_cast<size_t>(index));
    wxMenuItem* newItem = jobMenu->FindItemByPosition(0);
    ASSERT_TRUE(newItem->IsSubMenu());
    wxMenu* newMenu = newItem->GetSubMenu();
    wxMenuItem* filesItem = newMenu->FindItem(ToWxId(job_commands::kAddFiles));
    ASSERT_NE(filesItem, nullptr);

    job->Raise();
    ProcessPendingEvents();
    wxUIActionSimulator input;
    ASSERT_TRUE(ClickOpens(input, jobMenu->m_owner, *jobMenu));
    ASSERT_TRUE(ClickOpens(input, newItem->GetMenuItem(), *newMenu)) << "a click on New opened no submenu";
    files.chosen = {scratch.Join("a.nc")};
    const wxPoint filesCentre = LaidOutCentre(filesItem->GetMenuItem());
    ASSERT_NE(filesCentre, wxDefaultPosition);
    input.MouseMove(filesCentre);
    input.MouseClick();
    EXPECT_TRUE(RunEventsUntil([&] { return files.shown > 0; }));
    ProcessPendingEvents();
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Untitled", "a.nc"}));
    EXPECT_FALSE(IsMapped(jobMenu->m_menu));
}

}  // namespace
