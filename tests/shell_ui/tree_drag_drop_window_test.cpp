// Drag and drop and the clipboard in the cell tree's window: what a drop on an item does (the
// same entry the tree's drop target calls with the data a drag delivered), the drop menus as the
// user sees them, and Cut, Copy and Paste through the command path.

#include <wx/choicdlg.h>
#include <wx/dataobj.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/splitter.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cell_frame_test.h"
#include "celltree/cell_clipboard.h"
#include "celltree/node_menu_ids.h"
#include "celltree/schedules/schedule_file_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "engine/run/command_run.h"
#include "expect_sheet.h"
#include "explorer/node_drag_drop.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/list_drag_drop.h"
#include "explorer/ui/node_data_objects.h"
#include "foundation/settings.h"
#include "gtk_geometry.h"
#include "jobs/job_clipboard_formats.h"
#include "jobs/job_nodes.h"
#include "jobs/ui/job_data_object.h"
#include "jobs/ui/job_document.h"
#include "jobs/ui/job_frame.h"
#include "jobs/ui/job_tree_view.h"
#include "loopback_command.h"
#include "modal_script.h"
#include "real_tree_drag.h"
#include "shell/ui/cancel_process_dialog.h"
#include "shell/ui/cell_frame.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"

namespace {

// The drop menus are answered by the test: it sees each menu's labels and picks one by label
// (an empty label dismisses the menu).
class ScriptedMenus {
public:
    explicit ScriptedMenus(std::string pick) : m_Pick(std::move(pick)) {
        CCellTreeView::SetMenuChooser([this](wxWindow&, wxMenu& menu) {
            ++shown;
            labels.clear();
            for (const wxMenuItem* item : menu.GetMenuItems())
                if (!item->IsSeparator())
                    labels.push_back(item->GetItemLabelText().utf8_string());
            if (m_Pick.empty())
                return static_cast<int>(wxID_NONE);
            const int id = menu.FindItem(wxString::FromUTF8(m_Pick));
            pickedId = id;
            return id == wxNOT_FOUND ? static_cast<int>(wxID_NONE) : id;
        });
    }
    ~ScriptedMenus() { CCellTreeView::SetMenuChooser({}); }
    ScriptedMenus(const ScriptedMenus&) = delete;
    ScriptedMenus& operator=(const ScriptedMenus&) = delete;

    int shown = 0;
    int pickedId = wxNOT_FOUND;
    std::vector<std::string> labels;

private:
    std::string m_Pick;
};

class TreeDragDropWindowTest : public LoopbackCommandTest {
protected:
    void SetUp() override {
        LoopbackCommandTest::SetUp();
        GetCellClipboardFormats().RegisterFormats();
        GetJobClipboardFormats().RegisterFormats();
        theGlobal.SetAllowExplorerDrag(1);
    }

    test_support::ScopedTempDir scratch;

    // Cell A > Mill 1 (Send A), Cell A > Mill 2 (Send B); Programs > Sub > Deeper at the root.
    std::string WriteFixture(const std::string& fileName) {
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        root.AddTail(MakeTwoMillCell());
        auto folder = std::make_unique<CFolderNode>();
        folder->SetName("Programs");
        auto sub = std::make_unique<CFolderNode>();
        sub->SetName("Sub");
        auto subSub = std::make_unique<CFolderNode>();
        subSub->SetName("Deeper");
        sub->AddTail(std::move(subSub));
        folder->AddTail(std::move(sub));
        root.AddTail(std::move(folder));
        doc.AttachNodes(&root);
        const std::string path = temp.Join(fileName);
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    // The middle of a node's item, in the tree's client coordinates.
    wxPoint PointOf(CCellTreeView& view, CCellNodeBase* node) {
        const wxTreeItemId item = view.FindNodeItem(node);
        EXPECT_TRUE(item.IsOk());
        view.EnsureVisible(item);
        ProcessPendingEvents();
        view.Update();
        wxRect rect;
        EXPECT_TRUE(view.GetBoundingRect(item, rect, true));
        return rect.GetPosition() + wxPoint(rect.GetWidth() / 2, rect.GetHeight() / 2);
    }

    // What a click on a menu item with that id does: the update pass, then the command event.
    bool Run(CCellSplitterWnd& child, uint32_t id) {
        wxMenu menu;
        menu.Append(ToWxId(id), "item");
        menu.UpdateUI(&child);
        if (!menu.IsEnabled(ToWxId(id)))
            return false;
        wxCommandEvent event(wxEVT_MENU, ToWxId(id));
        event.SetEventObject(&menu);
        child.ProcessWindowEvent(event);
        ProcessPendingEvents();
        return true;
    }

    std::vector<std::string> ChildNames(const CCellNodeBase* node) {
        std::vector<std::string> names;
        for (NodePosition pos = node->GetHeadPosition(); pos;)
            names.push_back(node->GetNext(pos)->GetName());
        return names;
    }

    // ---- Real drags ---------------------------------------------------------------------------
    // A place a real drag passes: the middle of a node's label, dx pixels right along its row.
    struct DragPlace {
        std::string node;
        int dx = 0;
    };

    std::vector<std::string> DrawnDropPlaces() { return real_tree_drag::DrawnDropPlaces(*tree); }

    // The document as an outline: each node's name indented by its depth.
    std::string Outline() {
        std::string text;
        std::function<void(const CCellNodeBase*, int)> walk = [&](const CCellNodeBase* node, int depth) {
            text += std::string(static_cast<size_t>(depth) * 2, ' ') + node->GetName() + "\n";
            for (NodePosition pos = node->GetHeadPosition(); pos;)
                walk(node->GetNext(pos), depth + 1);
        };
        walk(Model().GetRootNode(), 0);
        return text;
    }

    // A tree tall enough for every item of the fixture away from its edges, where a drag scrolls.
    void ShowTreeWhole() {
        frame->SetSize(0, 0, 1200, std::min(1000, wxGetDisplaySize().y));
        frame->Raise();
        // Room for every node the tree may show (a drag expands branches not filled yet) and one row
        // more, at the row height the desktop's icon size gives; where the frame's share is short,
        // the tree's sash gives it the rest. The panes follow the frame's new size when the server
        // has granted it: the sash is set again as long as the tree is short.
        const int rows = ShownNodeCount(*Model().GetRootNode()) + 1;
        const auto needed = [&] {
            wxRect row;
            const int height = tree->GetBoundingRect(tree->GetRootItem(), row) ? row.height : 32;
            return std::max(300, rows * height);
        };
        const auto roomy = [&] {
            if (tree->GetClientSize().y >= needed())
                return true;
            GiveTreeHeight(needed());
            return false;
        };
        EXPECT_TRUE(RunEventsUntil(roomy))
            << "the tree is " << tree->GetClientSize().y << " pixels tall, its items need " << needed();
        ProcessPendingEvents();
    }

    // The frame leaves the screen's bottom free for another program's window, which it must not
    // cover, and the tree shows node's whole row: a drag from it goes straight out of the window.
    void ShowRowWithRoomBelow(CCellNodeBase* node) {
        frame->SetSize(0, 0, 1200, wxGetDisplaySize().y - 130);
        frame->Raise();
        wxRect row;
        bool found = false;
        const auto shown = [&] {
            const wxTreeItemId item = tree->FindNodeItem(node);
            if (!item.IsOk())
                return false;
            tree->EnsureVisible(item);
            found = tree->GetBoundingRect(item, row);
            return found && row.y >= 0 && row.GetBottom() < tree->GetClientSize().y;
        };
        EXPECT_TRUE(RunEventsUntil(shown)) << "the row (" << found << ") is at " << row.y << ", " << row.height
                                           << " pixels tall, in a tree " << tree->GetClientSize().y << " pixels tall";
        ProcessPendingEvents();
    }

    static int ShownNodeCount(const CCellNodeBase& node) {
        int count = node.IsShownInTree() ? 1 : 0;
        for (NodePosition pos = node.GetHeadPosition(); pos;)
            count += ShownNodeCount(*node.GetNext(pos));
        return count;
    }

    // Puts the sash of the split above or below the tree where the tree gets that height, as a user
    // drags it there.
    void GiveTreeHeight(int height) {
        for (wxWindow* pane = tree; pane->GetParent() != nullptr; pane = pane->GetParent()) {
            auto* splitter = dynamic_cast<wxSplitterWindow*>(pane->GetParent());
            if (splitter == nullptr || splitter->GetSplitMode() != wxSPLIT_HORIZONTAL || !splitter->IsSplit())
                continue;
            // What the pane holds besides the tree's rows: borders, a splitter inside it.
            const int paneHeight = height + pane->GetSize().y - tree->GetClientSize().y;
            splitter->SetSashPosition(splitter->GetWindow1() == pane
                                          ? paneHeight
                                          : splitter->GetClientSize().y - splitter->GetSashSize() - paneHeight);
            return;
        }
    }

    // File > New with the job type chosen: the new job document, or null.
    CJobDocument* NewJob() {
        manager->CreateJobTemplate();
        ModalScript script;
        script.Then<wxSingleChoiceDialog>(
            [](wxSingleChoiceDialog* dialog) { ChooseDocumentType(dialog, "Job Files (*.zjb)"); });
        wxCommandEvent fileNew(wxEVT_MENU, ToWxId(57600));
        fileNew.SetEventObject(frame);
        frame->ProcessWindowEvent(fileNew);
        ProcessPendingEvents();
        return dynamic_cast<CJobDocument*>(manager->GetDocumentsVector().back());
    }

    // Presses on the dragged node's label, drags it over each place in turn (Ctrl held from the
    // start of the drag when ctrl) and, once the drag shows the node's image under the pointer,
    // lets go over the last one.
    real_tree_drag::Result RealDrag(const std::string& dragged, const std::vector<DragPlace>& places, bool ctrl) {
        CCellNodeBase* node = FindNode(dragged);
        EXPECT_NE(node, nullptr) << dragged;
        std::vector<real_tree_drag::Place> at;
        for (const DragPlace& place : places)
            at.push_back({tree->FindNodeItem(FindNode(place.node)), place.node, place.dx});
        real_tree_drag::Probes probes;
        probes.dragRuns = [node] { return node_dnd::GetDraggedNode() == node; };
        probes.overItem = [this] { return tree->GetDragOverItem(); };
        return real_tree_drag::Drag(*tree, tree->FindNodeItem(node), at, ctrl, probes);
    }
};

TEST_F(TreeDragDropWindowTest, PasteOfACopiedMachineGivesAMachineWithTheSameSettingsAndCommands) {
    CCellSplitterWnd* child = OpenDocument(WriteFixture("Copy.zxp"));
    ASSERT_NE(child, nullptr);
    auto* mill = dynamic_cast<CMachineNode*>(FindNode("Mill 1"));
    ASSERT_NE(mill, nullptr);
    mill->Delay = 777;
    mill->MessageEnd = "\r\nM02\r\n%";
    Select("Mill 1");
    ASSERT_TRUE(Run(*child, node_menu_ids::kCmdCopy));
    // A machine is no child of a folder: Paste stays disabled there.
    Select("Programs");
    EXPECT_FALSE(Run(*child, node_menu_ids::kCmdPaste));
    Select("Cell A");
    ASSERT_TRUE(Run(*child, node_menu_ids::kCmdPaste));
    CCellNodeBase* cell = FindNode("Cell A");
    EXPECT_EQ(ChildNames(cell), (std::vector<std::string>{"Mill 1", "Mill 1", "Mill 2"}));
    auto* copy = dynamic_cast<CMachineNode*>(cell->GetAt(cell->GetHeadPosition()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, mill);
    EXPECT_TRUE(static_cast<const MachineSettings&>(*copy) == static_cast<const MachineSettings&>(*mill));
    EXPECT_EQ(ChildNames(copy), (std::vector<std::string>{"Send A"}));
    EXPECT_TRUE(tree->FindNodeItem(copy).IsOk()) << "the tree shows the pasted machine";
    EXPECT_TRUE(Model().IsModified());
}

TEST_F(TreeDragDropWindowTest, ANodeCopiedInOneDocumentIsPastedInAnother) {
    ASSERT_NE(OpenDocument(WriteFixture("First.zxp")), nullptr);
    CCellDocument* first = document;
    CCellSplitterWnd* firstChild = ActiveCellFrame();
    Select("Mill 2");
    ASSERT_TRUE(Run(*firstChild, node_menu_ids::kCmdCopy));

    CCellSplitterWnd* secondChild = OpenDocument(WriteFixture("Second.zxp"));
    ASSERT_NE(secondChild, nullptr);
    ASSERT_NE(document, first);
    // The second document's own Mill 2 goes, then the pasted one comes back with its command.
    ASSERT_EQ(Model().DeleteNode(FindNode("Mill 2"), nullptr), CCellDoc::RemoveResult::kRemoved);
    Select("Cell A");
    ASSERT_TRUE(Run(*secondChild, node_menu_ids::kCmdPaste));
    CCellNodeBase* pasted = FindNode("Mill 2");
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetParent(), FindNode("Cell A"));
    EXPECT_EQ(ChildNames(pasted), (std::vector<std::string>{"Send B"}));
    EXPECT_NE(FindNodeIn(first->GetModel(), "Mill 2"), pasted) << "a copy, not the first document's node";
    EXPECT_NE(FindNodeIn(first->GetModel(), "Mill 2"), nullptr);
}

TEST_F(TreeDragDropWindowTest, AMoveOntoTheDraggedNodesOwnDescendantIsRefusedAndNothingChanges) {
    ASSERT_NE(OpenDocument(WriteFixture("Move.zxp")), nullptr);
    CCellNodeBase* programs = FindNode("Programs");
    CCellNodeBase* sub = FindNode("Sub");
    ASSERT_TRUE(programs != nullptr && sub != nullptr);
    Select("Sub");  // Sub's children get their items
    const wxPoint onSub = PointOf(*tree, sub);
    const wxPoint onDeeper = PointOf(*tree, FindNode("Deeper"));
    const node_dnd::DropOffer folderData{false, CELLNODE_FOLDER, false};
    CCellNodeDataObject data(&Model(), programs);
    {
        node_dnd::ScopedNodeDrag drag(programs);
        EXPECT_EQ(tree->OnDragOverTree(onSub, folderData) & ~node_dnd::kDropScroll, node_dnd::kDropNone);
        EXPECT_FALSE(tree->OnDropData(onSub, data));
        EXPECT_FALSE(tree->OnDropData(onDeeper, data));
        EXPECT_FALSE(tree->OnDropData(PointOf(*tree, programs), data));
    }
    EXPECT_EQ(ChildNames(programs), (std::vector<std::string>{"Sub"}));
    EXPECT_EQ(ChildNames(sub), (std::vector<std::string>{"Deeper"}));
    EXPECT_EQ(programs->GetParent(), Model().GetRootNode());
    EXPECT_FALSE(Model().IsModified());
    // Elsewhere the same drag is taken: the copy goes first under the target.
    {
        node_dnd::ScopedNodeDrag drag(programs);
        const wxPoint onCell = PointOf(*tree, FindNode("Cell A"));
        EXPECT_EQ(tree->OnDragOverTree(onCell, folderData) & ~node_dnd::kDropScroll, node_dnd::kDropMove);
        EXPECT_TRUE(tree->OnDropData(onCell, data));
    }
    EXPECT_EQ(ChildNames(FindNode("Cell A")), (std::vector<std::string>{"Programs", "Mill 1", "Mill 2"}));
}

// Real drags (XTest press, motions and release through the toolkit's drag loop) let go where the
// dragged node cannot go: the document keeps every node where it was and stays unmodified, the
// refused place is not drawn as a drop place while the pointer is over it, and after the drop no
// item is left drawn as one.
TEST_F(TreeDragDropWindowTest, ARealDragLetGoWhereTheNodeCannotGoChangesNothing) {
    struct Case {
        const char* what;
        std::string dragged;
        std::vector<DragPlace> places;
        bool ctrl = false;
    };
    const std::vector<Case> cases = {
        {"a command slid along its own row", "Send A", {{"Send A", 110}}},
        {"a command onto a folder", "Send A", {{"Programs"}}},
        {"a command onto a folder, Ctrl held", "Send A", {{"Programs"}}, true},
        {"a machine onto another machine", "Mill 1", {{"Mill 2"}}},
        {"a machine out over its group and back onto itself", "Mill 1", {{"Cell A"}, {"Mill 1"}}},
        {"a group onto a folder", "Cell A", {{"Programs"}}},
        {"a group onto its own machine", "Cell A", {{"Mill 1"}}},
        {"a folder onto its own descendant", "Programs", {{"Deeper"}}},
    };
    ASSERT_NE(OpenDocument(WriteFixture("Refused.zxp")), nullptr);
    ShowTreeWhole();
    ASSERT_FALSE(Model().IsModified());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Outline();
        const NodeHandle dragged = NodeHandle::Of(FindNode(c.dragged));
        const real_tree_drag::Result drag = RealDrag(c.dragged, c.places, c.ctrl);
        ASSERT_EQ(drag.failure, "");
        EXPECT_TRUE(dragged.IsAlive()) << "the dragged node itself is kept";
        EXPECT_EQ(Outline(), before);
        EXPECT_FALSE(Model().IsModified());
        EXPECT_TRUE(tree->FindNodeItem(dragged.Resolve()).IsOk());
        EXPECT_FALSE(drag.lastPlaceDrawn) << "the refused place was drawn as a drop place";
        EXPECT_EQ(DrawnDropPlaces(), std::vector<std::string>{}) << "items left drawn as a drop place";
        // The next case would start from a changed document.
        if (HasFailure())
            break;
    }
}

// A real drag of a command onto another machine moves it there; with Ctrl held it is copied.
TEST_F(TreeDragDropWindowTest, ARealDragMovesACommandToAnotherMachineAndWithCtrlCopiesIt) {
    ASSERT_NE(OpenDocument(WriteFixture("Valid.zxp")), nullptr);
    ShowTreeWhole();
    const NodeHandle sendA = NodeHandle::Of(FindNode("Send A"));
    real_tree_drag::Result drag = RealDrag("Send A", {{"Mill 2"}}, false);
    ASSERT_EQ(drag.failure, "");
    EXPECT_TRUE(drag.lastPlaceDrawn) << "the machine is drawn as the drop place";
    EXPECT_FALSE(sendA.IsAlive()) << "the dragged command went";
    EXPECT_EQ(ChildNames(FindNode("Mill 1")), std::vector<std::string>{});
    EXPECT_EQ(ChildNames(FindNode("Mill 2")), (std::vector<std::string>{"Send A", "Send B"}));
    EXPECT_TRUE(tree->FindNodeItem(FindNode("Send A")).IsOk());
    EXPECT_TRUE(Model().IsModified());
    EXPECT_EQ(DrawnDropPlaces(), std::vector<std::string>{});

    const NodeHandle sendB = NodeHandle::Of(FindNode("Send B"));
    drag = RealDrag("Send B", {{"Mill 1"}}, true);
    ASSERT_EQ(drag.failure, "");
    EXPECT_TRUE(drag.lastPlaceDrawn);
    EXPECT_TRUE(sendB.IsAlive()) << "a copy leaves the dragged command";
    EXPECT_EQ(ChildNames(FindNode("Mill 1")), (std::vector<std::string>{"Send B"}));
    EXPECT_EQ(ChildNames(FindNode("Mill 2")), (std::vector<std::string>{"Send A", "Send B"}));
    EXPECT_EQ(DrawnDropPlaces(), std::vector<std::string>{});
}

// After a real drop the tree selects the node the drop went to, the node the list and the
// information pane show: a command (Delete) acts on the node the user sees, not on the dragged one.
// A copy within the tree, then a job's entry dragged from the job's tab onto the document's tree.
TEST_F(TreeDragDropWindowTest, AfterARealDropTheTreeSelectsTheNodeThePanesShow) {
    CCellSplitterWnd* child = OpenDocument(WriteFixture("Shown.zxp"));
    ASSERT_NE(child, nullptr);
    ShowTreeWhole();
    const auto shown = [&] {
        return std::vector<CCellNodeBase*>{tree->GetItemNode(tree->GetSelection()),
                                           child->GetListPane()->Model().GetShownNode(),
                                           info->GetShownNode().Resolve()};
    };
    const real_tree_drag::Result drag = RealDrag("Send A", {{"Mill 2"}}, true);
    ASSERT_EQ(drag.failure, "");
    CCellNodeBase* mill2 = FindNode("Mill 2");
    ASSERT_EQ(ChildNames(mill2), (std::vector<std::string>{"Send A", "Send B"}));
    EXPECT_EQ(shown(), std::vector<CCellNodeBase*>(3, mill2)) << "tree selection, list, information pane";
    FakeUserInterface answers;
    ScopedUserInterface scope(answers);
    answers.ScriptAnswers({IDNO});
    ASSERT_TRUE(Run(*child, node_menu_ids::kCmdDelete));
    EXPECT_EQ(answers.Texts(), std::vector<std::string>{"Are you sure you want to delete Mill 2?"});

    // A job's entry dragged from the job's tab over the document's tab (which brings the document
    // to the front) onto Programs, with Cell A selected before.
    Select("Cell A");
    CCellNodeBase* programs = FindNode("Programs");
    const wxTreeItemId programsItem = tree->FindNodeItem(programs);
    const wxPoint onPrograms = tree->ClientToScreen(real_tree_drag::LabelCentre(*tree, programsItem));
    CJobDocument* jobDocument = NewJob();
    ASSERT_NE(jobDocument, nullptr);
    auto* jobFrame = dynamic_cast<CJobSplitterWnd*>(jobDocument->GetFirstView()->GetFrame());
    ASSERT_NE(jobFrame, nullptr);
    CJobTView* jobTree = jobFrame->GetTreePane();
    const std::string program = scratch.Join("O2000.nc");
    std::ofstream(program) << "G0\n";
    jobTree->DropPaths(jobTree->GetRootItem(), {program});
    ProcessPendingEvents();
    CParentNode* jobRoot = AsJobFolder(jobDocument->GetModel().GetRoot());
    ASSERT_NE(jobRoot, nullptr);
    ASSERT_EQ(jobRoot->GetChildren().size(), 1u);
    const wxTreeItemId entry = jobTree->FindNodeItem(jobRoot->GetChildren().front().get());
    ASSERT_TRUE(entry.IsOk());
    const wxPoint start = jobTree->ClientToScreen(real_tree_drag::LabelCentre(*jobTree, entry));
    // The documents' tabs are GTK's notebook pages.
    static const auto pageNumber = GtkCall<int (*)(GtkWidget*, GtkWidget*)>("gtk_notebook_page_num");
    static const auto currentPage = GtkCall<int (*)(GtkWidget*)>("gtk_notebook_get_current_page");
    static const auto tabLabel = GtkCall<GtkWidget* (*)(GtkWidget*, GtkWidget*)>("gtk_notebook_get_tab_label");
    ASSERT_TRUE(pageNumber != nullptr && currentPage != nullptr && tabLabel != nullptr);
    GtkWidget* notebook = frame->GetClientWindow()->m_widget;
    const int cellPage = pageNumber(notebook, child->m_widget);
    ASSERT_GE(cellPage, 0);
    ASSERT_NE(currentPage(notebook), cellPage) << "the job's tab is in front";
    const wxPoint cellTab = gtk_geometry::ScreenCentre(tabLabel(notebook, child->m_widget));
    ASSERT_NE(cellTab, wxDefaultPosition);
    int nudge = 0;
    std::vector<PointerGesture::Step> steps{
        {"the pointer on the entry", [&](XTestConnection& x) { x.MoveTo(start); },
         [&] { return wxGetMousePosition() == start; }},
        {"the press on the entry", [](XTestConnection& x) { x.PressLeft(); },
         [&] { return wxGetMouseState().LeftIsDown() && jobTree->GetSelection() == entry; }},
        {"the drag of the entry under way",
         [&](XTestConnection& x) { x.MoveTo(start + wxPoint(4 + 2 * (nudge++ % 10), 0)); },
         [&] { return jobTree->GetDraggedItem().IsOk(); }, true},
        {"the document's tab in front", [&](XTestConnection& x) { x.MoveTo(cellTab + wxPoint(nudge++ % 2, 0)); },
         [&] { return currentPage(notebook) == cellPage; }, true},
        {"the drag over Programs", [&](XTestConnection& x) { x.MoveTo(onPrograms + wxPoint(nudge++ % 2, 0)); },
         [&] { return tree->GetDragOverItem() == programsItem; }, true},
        {"the drop", [](XTestConnection& x) { x.ReleaseLeft(); }, [&] { return !jobTree->GetDraggedItem().IsOk(); }},
    };
    PointerGesture gesture(std::move(steps));
    const wxLogLevel level = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Debug);  // as real_tree_drag: no trace while a GTK drag starts
    ASSERT_TRUE(gesture.Run()) << gesture.Failure();
    wxLog::SetLogLevel(level);
    ProcessPendingEvents();
    ASSERT_EQ(ChildNames(programs), (std::vector<std::string>{"O2000.nc", "Sub"}));
    EXPECT_EQ(shown(), std::vector<CCellNodeBase*>(3, programs)) << "tree selection, list, information pane";
    // The keys go to the tree with its selection: F2 renames the node the drop went to.
    PointerGesture keys(
        {{"F2 on the tree", [](XTestConnection& x) { x.PressKey(0xffbf); }, [&] { return tree->IsEditingLabel(); }}});
    EXPECT_TRUE(keys.Run()) << keys.Failure();
    if (tree->IsEditingLabel())
        tree->EndEditLabel(programsItem, true);
    ProcessPendingEvents();
    EXPECT_EQ(programs->GetName(), "Programs");
}

// A real drag let go over another program's window, which answers "move": the toolkit reports a
// move, yet no drop target of this program took the command, so it stays where it was.
TEST_F(TreeDragDropWindowTest, ARealDragThatAnotherProgramTakesAsAMoveKeepsTheNode) {
    ASSERT_NE(OpenDocument(WriteFixture("Other.zxp")), nullptr);
    CCellNodeBase* node = FindNode("Send A");
    ASSERT_NO_FATAL_FAILURE(ShowRowWithRoomBelow(node));
    real_tree_drag::OtherProgramWindow other(*frame);
    const std::string before = Outline();
    const NodeHandle sendA = NodeHandle::Of(node);
    const real_tree_drag::Result drag =
        real_tree_drag::DragAlong(real_tree_drag::TreeSource(*tree, tree->FindNodeItem(node),
                                                             [node] { return node_dnd::GetDraggedNode() == node; }),
                                  {other.Middle()}, false);
    ASSERT_EQ(drag.failure, "");
    EXPECT_EQ(other.Drops(), 1) << "the other program took the drop";
    EXPECT_TRUE(sendA.IsAlive()) << "the dragged command is kept";
    EXPECT_EQ(Outline(), before);
    EXPECT_FALSE(Model().IsModified());
    EXPECT_TRUE(tree->FindNodeItem(sendA.Resolve()).IsOk());
}

TEST_F(TreeDragDropWindowTest, TwoDesktopFilesDroppedOnAMachineAreSentByTheCommandChosenFromItsTaskMenu) {
    ASSERT_NE(OpenDocument(WriteFixture("Files.zxp")), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send A", "O1000.NC", false);
    ASSERT_NE(command, nullptr);
    std::ofstream(nc + "/O2001.NC", std::ios::binary) << std::string(3000, 'A');
    std::ofstream(nc + "/O2002.NC", std::ios::binary) << std::string(4000, 'B');
    wxFileDataObject files;
    files.AddFile(wxString::FromUTF8(nc + "/O2001.NC"));
    files.AddFile(wxString::FromUTF8(nc + "/O2002.NC"));
    const wxPoint onMill = PointOf(*tree, FindNode("Mill 1"));
    const node_dnd::DropOffer fileOffer{true, 0, false};
    EXPECT_EQ(tree->OnDragOverTree(onMill, fileOffer) & ~node_dnd::kDropScroll, node_dnd::kDropCopy);
    ScriptedMenus menus("Send A");
    ASSERT_TRUE(tree->OnDropData(onMill, files));
    EXPECT_EQ(menus.shown, 1);
    EXPECT_EQ(menus.labels, (std::vector<std::string>{"Send A", "Cancel "}));
    ASSERT_TRUE(WaitIdle(command));
    EXPECT_EQ(std::filesystem::file_size(device + "/O2001.NC"), 3000u);
    EXPECT_EQ(std::filesystem::file_size(device + "/O2002.NC"), 4000u);
    EXPECT_FALSE(std::filesystem::exists(device + "/O1000.NC")) << "the dropped files, not the start-up file";
    EXPECT_EQ(Model().GetCommandTarget(), nullptr);
}

TEST_F(TreeDragDropWindowTest, AJobEntryDroppedOnAFolderBecomesAFileNodeAndOnAMachineOffersItsTasks) {
    ASSERT_NE(OpenDocument(WriteFixture("Job.zxp")), nullptr);
    CChildNode entry;
    entry.SetName("O5.NC");
    entry.SetPath(nc + "/O5.NC");
    const std::vector<uint8_t> block = entry.CopyToGlobal();
    const uint32_t jobFormat = GetJobClipboardFormats().GetJobFormat();
    wxCustomDataObject data(ToWxFormat(jobFormat));
    data.SetData(block.size(), block.data());
    CCellNodeBase* programs = FindNode("Programs");
    const wxPoint onPrograms = PointOf(*tree, programs);
    const node_dnd::DropOffer offer = node_dnd::MakeDropOffer(std::vector<uint32_t>{jobFormat});
    EXPECT_EQ(tree->OnDragOverTree(onPrograms, offer) & ~node_dnd::kDropScroll, node_dnd::kDropCopy);
    ASSERT_TRUE(tree->OnDropData(onPrograms, data));
    EXPECT_EQ(ChildNames(programs), (std::vector<std::string>{"O5.NC", "Sub"}));
    auto* file = dynamic_cast<CFileNode*>(FindNode("O5.NC"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetPath(), nc + "/O5.NC");
    // On a machine the entry's file goes to the task menu; closing it adds and starts nothing.
    CCellNodeBase* mill = FindNode("Mill 1");
    ScriptedMenus menus("");
    ASSERT_TRUE(tree->OnDropData(PointOf(*tree, mill), data));
    EXPECT_EQ(menus.shown, 1);
    EXPECT_EQ(menus.labels, (std::vector<std::string>{"Send A", "Cancel "}));
    EXPECT_EQ(ChildNames(mill), (std::vector<std::string>{"Send A"}));
    EXPECT_EQ(Model().GetCommandTarget(), nullptr);
}

TEST_F(TreeDragDropWindowTest, AFileOfAJobDraggedOntoAMachineIsSentByTheTaskChosenFromItsMenu) {
    std::ofstream(nc + "/Fixture.nc") << "G0 X0\n";
    ASSERT_NE(OpenDocument(WriteEveryKindFixture(temp.Join("Plant.zxp"), nc + "/Fixture.nc")), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send part", "O1000.NC", false);
    ASSERT_NE(command, nullptr);
    CCellTreeView* cellTree = tree;
    const wxPoint onMill = PointOf(*cellTree, FindNode("Mill 1"));

    // File > New makes a job; a program dropped onto its root becomes its entry.
    CJobDocument* jobDocument = NewJob();
    ASSERT_NE(jobDocument, nullptr);
    auto* jobFrame = dynamic_cast<CJobSplitterWnd*>(jobDocument->GetFirstView()->GetFrame());
    ASSERT_NE(jobFrame, nullptr);
    const std::string program = scratch.Join("O2000.nc");
    std::ofstream(program, std::ios::binary) << std::string(2500, 'J');
    jobFrame->GetTreePane()->DropPaths(jobFrame->GetTreePane()->GetRootItem(), {program});
    ProcessPendingEvents();
    CParentNode* jobRoot = AsJobFolder(jobDocument->GetModel().GetRoot());
    ASSERT_NE(jobRoot, nullptr);
    ASSERT_EQ(jobRoot->GetChildren().size(), 1u);
    CNode& entry = *jobRoot->GetChildren().front();

    // What a drag of the entry carries, handed to the cell tree's drop entry as its drop target
    // receives it.
    const std::unique_ptr<wxDataObjectComposite> dragged = MakeJobDataObject(entry);
    wxDataObjectSimple* jobData = dragged->GetObject(GetJobDataFormat());
    ASSERT_NE(jobData, nullptr);
    ScriptedMenus menus("Send part");
    ASSERT_TRUE(cellTree->OnDropData(onMill, *jobData));
    EXPECT_EQ(menus.shown, 1);
    EXPECT_EQ(menus.labels, (std::vector<std::string>{"Send part", "Run Schedule", "Cancel "}));
    ASSERT_TRUE(WaitIdle(command));
    ASSERT_TRUE(std::filesystem::exists(device + "/O2000.nc"));
    EXPECT_EQ(std::filesystem::file_size(device + "/O2000.nc"), 2500u);
    EXPECT_FALSE(std::filesystem::exists(device + "/O1000.NC")) << "the job's file, not the start-up file";
    EXPECT_EQ(Model().GetCommandTarget(), nullptr);
}

TEST_F(TreeDragDropWindowTest, FilesDroppedOnAScheduleGoThroughTheScheduleFileSheetFinishAddsCancelAddsNothing) {
    std::ofstream(nc + "/Fixture.nc") << "G0 X0\n";
    ASSERT_NE(OpenDocument(WriteEveryKindFixture(temp.Join("Schedule.zxp"), nc + "/Fixture.nc")), nullptr);
    for (const char* name : {"O3001.nc", "O3002.nc"})
        std::ofstream(nc + "/" + name) << "G0 X1\n";
    CCellNodeBase* schedule = FindNode("Night shift");
    ASSERT_NE(schedule, nullptr);
    Select("Mill 1");  // the schedule gets its item
    wxFileDataObject files;
    files.AddFile(wxString::FromUTF8(nc + "/O3001.nc"));
    files.AddFile(wxString::FromUTF8(nc + "/O3002.nc"));
    const wxPoint onSchedule = PointOf(*tree, schedule);
    std::vector<wxString> titles;
    ScriptedMenus menus("");
    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
    bool dropped = false;
    wxTEST_DIALOG(dropped = tree->OnDropData(onSchedule, files), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      titles.push_back(dialog.GetTitle());
                      dialog.Press(wizard::kFinishId);
                  }),
                  ExpectSheet([&](CWizardSheetDialog& dialog) {
                      titles.push_back(dialog.GetTitle());
                      dialog.Press(wxID_CANCEL);
                  }));
    ProcessPendingEvents();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(titles.size(), 2u) << "one sheet a file";
    EXPECT_EQ(menus.shown, 0) << "a schedule takes files without a menu";
    EXPECT_EQ(ChildNames(schedule), (std::vector<std::string>{"part1.nc", "O3001.nc"}));
    auto* added = dynamic_cast<CScheduleFileNode*>(schedule->GetAt(schedule->GetTailPosition()));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetPath(), nc + "/O3001.nc");
    EXPECT_TRUE(Model().IsModified());
}

TEST_F(TreeDragDropWindowTest, DesktopFilesAreRefusedWhileExplorerDragIsOff) {
    ASSERT_NE(OpenDocument(WriteFixture("Off.zxp")), nullptr);
    theGlobal.SetAllowExplorerDrag(0);
    wxFileDataObject files;
    files.AddFile(wxString::FromUTF8(nc));
    ScriptedMenus menus("");
    EXPECT_FALSE(tree->OnDropData(PointOf(*tree, FindNode("Programs")), files));
    EXPECT_EQ(menus.shown, 0);
    EXPECT_EQ(ChildNames(FindNode("Programs")), (std::vector<std::string>{"Sub"}));
}

TEST_F(TreeDragDropWindowTest, CancellingTheFolderDropMenuCancelsNoRunAndAddsNothing) {
    ASSERT_NE(OpenDocument(WriteFixture("Folder.zxp")), nullptr);
    CProtocolHeaderNode* command = PrepareCommand("Send A", "O1000.NC", true);
    ASSERT_NE(command, nullptr);
    Select("Send A");
    ASSERT_TRUE(Run(*ActiveCellFrame(), cell_doc_commands::kSend));
    ASSERT_TRUE(command->IsRunning());
    CCellNodeBase* programs = FindNode("Programs");
    wxFileDataObject folderDrop;
    folderDrop.AddFile(wxString::FromUTF8(nc));
    for (const char* pick : {"Cancel ", ""}) {  // the Cancel item, then a menu closed without a choice
        ScriptedMenus menus(pick);
        ASSERT_TRUE(tree->OnDropData(PointOf(*tree, programs), folderDrop));
        ASSERT_EQ(menus.shown, 1);
        EXPECT_EQ(menus.labels, (std::vector<std::string>{"Folder...", "Live Folder...", "Cancel "}));
        if (*pick != '\0') {
            EXPECT_EQ(FromWxId(menus.pickedId), cell_doc_commands::kTaskDismiss);
        }
        DrainCellDocumentHints();
        ProcessPendingEvents();
        EXPECT_TRUE(command->IsRunning()) << "the selected command's run goes on (" << pick << ")";
        EXPECT_EQ(ChildNames(programs), (std::vector<std::string>{"Sub"}));
        EXPECT_EQ(Model().GetCommandTarget(), nullptr);
    }
}

TEST_F(TreeDragDropWindowTest, AFolderDroppedOnAFolderNodeIsAddedWithItsFilesOrAsALiveFolder) {
    ASSERT_NE(OpenDocument(WriteFixture("Add.zxp")), nullptr);
    std::filesystem::create_directories(nc + "/inner");
    std::ofstream(nc + "/O1.NC") << "1";
    std::ofstream(nc + "/inner/O2.NC") << "2";
    CCellNodeBase* programs = FindNode("Programs");
    wxFileDataObject folderDrop;
    folderDrop.AddFile(wxString::FromUTF8(nc));
    {
        ScriptedMenus menus("Folder...");
        ASSERT_TRUE(tree->OnDropData(PointOf(*tree, programs), folderDrop));
    }
    EXPECT_EQ(ChildNames(programs), (std::vector<std::string>{"Sub", "nc"}));
    CCellNodeBase* added = FindNode("nc");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(ChildNames(added), (std::vector<std::string>{"inner", "O1.NC"}));
    {
        ScriptedMenus menus("Live Folder...");
        ASSERT_TRUE(tree->OnDropData(PointOf(*tree, programs), folderDrop));
    }
    const std::vector<std::string> names = ChildNames(programs);
    ASSERT_EQ(names.size(), 3u);
    CCellNodeBase* live = programs->GetAt(programs->GetTailPosition());
    EXPECT_EQ(live->GetNodeType(), CELLNODE_LIVEFOLDER);
    // Two paths are added at once, without a menu.
    wxFileDataObject two;
    two.AddFile(wxString::FromUTF8(nc + "/O1.NC"));
    two.AddFile(wxString::FromUTF8(nc + "/inner"));
    ScriptedMenus none("");
    ASSERT_TRUE(tree->OnDropData(PointOf(*tree, FindNode("Sub")), two));
    EXPECT_EQ(none.shown, 0);
    EXPECT_EQ(ChildNames(FindNode("Sub")), (std::vector<std::string>{"Deeper", "inner", "O1.NC"}));
}

}  // namespace

namespace {

// A list of rows over nodes, as the cell list view shows a folder's files.
class FakeListHost : public IListDropHost {
public:
    int HitRow(const wxPoint& point, bool* below) const override {
        const int row = point.y / 10;
        *below = point.y % 10 >= 5;
        return row < static_cast<int>(rows.size()) ? row : -1;
    }
    CCellNodeBase* GetRowNode(int row) const override {
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)] : nullptr;
    }
    void SetDropHighlight(int row) override { highlight = row; }
    void InsertDroppedRow(int row, CCellNodeBase* node) override { rows.insert(rows.begin() + row, node); }
    void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
    void ScrollLines(int, int) override {}

    std::vector<CCellNodeBase*> rows;
    int highlight = -1;
};

TEST_F(TreeDragDropWindowTest, AFileDroppedIntoTheListGoesWhereTheListShowsItsRow) {
    ASSERT_NE(OpenDocument(WriteFixture("List.zxp")), nullptr);
    CCellNodeBase* programs = FindNode("Programs");
    for (const char* name : {"a.nc", "b.nc"}) {
        auto file = std::make_unique<CFileNode>();
        file->SetName(name);
        std::unique_ptr<CCellNodeBase> node = std::move(file);
        NodePosition tail = programs->GetTailPosition();
        ASSERT_TRUE(
            Model().InsertChildNode(static_cast<CCellParentNodeBase*>(programs), programs->GetAt(tail), node, false));
    }
    Select("Programs");
    FakeListHost host;
    host.rows = {FindNode("a.nc"), FindNode("b.nc")};
    CCellListDragDrop list(Model(), host, nullptr);
    CFileNode dropped;
    dropped.SetName("new.nc");
    const std::vector<uint8_t> block = MakeClipboardBlock(&dropped);
    wxCustomDataObject data(ToWxFormat(GetCellClipboardFormats().GetFormat(CELLNODE_FILE)));
    data.SetData(block.size(), block.data());
    EXPECT_EQ(list.DragOver(wxPoint(5, 12), GetCellClipboardFormats().GetFormat(CELLNODE_FILE), true),
              node_dnd::kDropMove);
    EXPECT_EQ(host.highlight, 1);
    EXPECT_EQ(list.DragOver(wxPoint(5, 12), GetCellClipboardFormats().GetFormat(CELLNODE_FOLDER), true),
              node_dnd::kDropNone)
        << "folders are not taken";
    // The upper half of row 1: the list shows it at index 1, the tree puts it after row 0's node.
    ASSERT_TRUE(list.Drop(wxPoint(5, 12), data));
    ASSERT_EQ(host.rows.size(), 3u);
    EXPECT_EQ(host.rows[1]->GetName(), "new.nc");
    EXPECT_EQ(ChildNames(programs), (std::vector<std::string>{"Sub", "a.nc", "new.nc", "b.nc"}));
    // The upper half of row 0: first under the selected folder, and first in the list.
    ASSERT_TRUE(list.Drop(wxPoint(5, 2), data));
    EXPECT_EQ(host.rows[0]->GetName(), "new.nc");
    EXPECT_EQ(ChildNames(programs).front(), "new.nc");
}

}  // namespace
