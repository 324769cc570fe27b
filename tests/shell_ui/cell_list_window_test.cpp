// The cell list pane in its frame: double-click, Delete, and a remote folder whose listing stalls.

#include <sys/stat.h>
#include <unistd.h>
#include <wx/dataobj.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/splitter.h>
#include <wx/stc/stc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cell_frame_test.h"
#include "celltree/cell_clipboard.h"
#include "celltree/cell_hint.h"
#include "celltree/folder_test_helpers.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/not_responding_box.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/tab_dialog_factory.h"
#include "celltree/zip_test_archive.h"
#include "explorer/cell_list_model.h"
#include "explorer/folder_listing.h"
#include "explorer/node_drag_drop.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tab_factory.h"
#include "explorer/ui/cell_tab_xtext_dlg.h"
#include "explorer/ui/node_data_objects.h"
#include "explorer/ui/not_responding_box_window.h"
#include "explorer/ui/small_dialogs.h"
#include "foundation/call_after.h"
#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "modal_script.h"
#include "pointer_gesture.h"
#include "real_input.h"
#include "real_tree_drag.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/running_flag.h"

namespace {

class CellListWindowTest : public CellFrameTest {
protected:
    CCellSplitterWnd* OpenFixture() {
        std::ofstream(filePath) << "G0 X0\n";
        CCellSplitterWnd* child = OpenDocument(WriteEveryKindFixture(folder_.Join("Fixture.zxp"), filePath));
        if (child != nullptr)
            list = child->GetListPane();
        return child;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (long i = 0; i < list->GetItemCount(); ++i)
            rows.push_back(list->GetItemText(i).utf8_str().data());
        return rows;
    }
    // Focuses a row as a click does: the row's node becomes the selection.
    void ClickRow(long row) {
        list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        wxListEvent focused(wxEVT_LIST_ITEM_FOCUSED, list->GetId());
        focused.SetEventObject(list);
        focused.m_itemIndex = row;
        list->GetEventHandler()->ProcessEvent(focused);
        ProcessPendingEvents();
    }

    test_support::ScopedTempDir folder_;
    std::string filePath = folder_.Join("O1000.nc");
    CCellListView* list = nullptr;
};

TEST_F(CellListWindowTest, ADoubleClickOnAFileRowOpensItsTabAndTheFile) {
    std::vector<std::string> opened;
    ScopedShellOpenLauncher launcher([&](const std::string& path) {
        opened.push_back(path);
        return 33u;  // opened
    });
    ASSERT_NE(OpenFixture(), nullptr);
    Select("Programs");
    ASSERT_EQ(Rows(), std::vector<std::string>{"O1000.nc"});
    EXPECT_EQ(list->GetColumnCount(), 4);  // the files layout
    ClickRow(0);
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
    activated.SetEventObject(list);
    activated.m_itemIndex = 0;
    list->GetEventHandler()->ProcessEvent(activated);
    ProcessPendingEvents();
    EXPECT_EQ(info->GetShownNode(), NodeHandle::Of(FindNode("O1000.nc")));
    EXPECT_EQ(opened, std::vector<std::string>{filePath});
    // A folder row shows that folder in the tree instead.
    Select("Plant");
    ASSERT_EQ(Rows(), std::vector<std::string>{"Cell A"});
    ClickRow(0);
    list->ActivateFocusedRow();
    ProcessPendingEvents();
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Cell A"));
    EXPECT_EQ(tree->GetItemNode(tree->GetSelection()), FindNode("Cell A"));
    EXPECT_EQ(opened.size(), 1u);
}

// The same with a real double-click: the X events reach the rows as an activation.
TEST_F(CellListWindowTest, ARealDoubleClickOnAFileRowOpensTheFile) {
    std::vector<std::string> opened;
    ScopedShellOpenLauncher launcher([&](const std::string& path) {
        opened.push_back(path);
        return 33u;
    });
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    Select("Programs");
    ASSERT_EQ(Rows(), std::vector<std::string>{"O1000.nc"});
    child->Raise();
    RealInput input(*frame);
    wxRect rowRect;
    ASSERT_TRUE(list->GetItemRect(0, rowRect));
    ASSERT_TRUE(input.DoubleClickUntil(*list, wxPoint(rowRect.x + 20, rowRect.y + rowRect.height / 2),
                                       [&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{filePath});
    EXPECT_EQ(info->GetShownNode(), NodeHandle::Of(FindNode("O1000.nc")));
}

TEST_F(CellListWindowTest, DeleteOfAFileRowAsksAndRemovesTheNodeOnlyAfterYesLeavingTheFile) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    Select("Programs");
    ClickRow(0);
    child->SetActivePane(list);
    FakeUserInterface answers;
    ScopedUserInterface scope(answers);
    answers.ScriptAnswers({IDNO, IDYES});
    // Through the one command path, as the Del key and the menu send it.
    ASSERT_TRUE(frame->QueryRoutedCommand(list_cmd::kDelete, list).state.enabled);
    frame->DispatchCommand(list_cmd::kDelete, list);
    EXPECT_NE(FindNode("O1000.nc"), nullptr);
    EXPECT_EQ(Rows(), std::vector<std::string>{"O1000.nc"});
    frame->DispatchCommand(list_cmd::kDelete, list);
    ProcessPendingEvents();
    EXPECT_EQ(answers.Texts(), (std::vector<std::string>{"Are you sure you want to delete O1000.nc?",
                                                         "Are you sure you want to delete O1000.nc?"}));
    EXPECT_EQ(FindNode("O1000.nc"), nullptr);
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Model().IsModified());
    struct stat info {};
    EXPECT_EQ(stat(filePath.c_str(), &info), 0) << "the file on disk stays";
    // Send this file has nothing to do here.
    EXPECT_FALSE(frame->QueryRoutedCommand(list_cmd::kSendThisFile, list).state.enabled);
}

TEST_F(CellListWindowTest, AClickOnAPaneMakesItTheActiveOneWhereverTheFocusIs) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    Select("Programs");
    CCellTreeView* tree = child->GetTreePane();
    // A click that moves no focus (as without a window manager) still decides whose commands come first.
    for (const auto& [pane, type] : {std::pair<wxWindow*, wxEventType>{list, wxEVT_LEFT_DOWN},
                                     {tree, wxEVT_RIGHT_DOWN},
                                     {list, wxEVT_RIGHT_DOWN},
                                     {tree, wxEVT_LEFT_DOWN}}) {
        child->SetActivePane(pane == tree ? static_cast<wxWindow*>(list) : tree);
        wxMouseEvent click(type);
        click.SetEventObject(pane);
        pane->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(child->GetActivePane(), pane) << (pane == tree ? "tree" : "list");
    }
    // With the tree active again its rule decides Delete: the selected folder may be deleted.
    EXPECT_TRUE(frame->QueryRoutedCommand(tree_cmd::kDelete, tree).state.enabled);
}

TEST_F(CellListWindowTest, AFileDroppedBetweenTwoRowsLandsWhereTheListShowsItAndNotInsideTheDraggedNode) {
    GetCellClipboardFormats().RegisterFormats();
    theGlobal.SetAllowExplorerDrag(1);
    theGlobal.SetVerifyFiles(1);
    ASSERT_NE(OpenFixture(), nullptr);
    EXPECT_NE(list->GetDropTarget(), nullptr) << "drops are taken while explorer drags are allowed";
    auto* programs = static_cast<CCellParentNodeBase*>(FindNode("Programs"));
    std::unique_ptr<CCellNodeBase> second = std::make_unique<CFileNode>();
    second->SetName("O2000.nc");
    ASSERT_TRUE(Model().InsertChildNode(programs, programs->GetAt(programs->GetTailPosition()), second, false));
    Select("Programs");
    ASSERT_EQ(Rows(), (std::vector<std::string>{"O1000.nc", "O2000.nc"}));

    CFileNode dropped;
    dropped.SetName("O1500.nc");
    dropped.SetPath(folder_.Join("O1500.nc"));  // no such file
    const std::vector<uint8_t> block = MakeClipboardBlock(&dropped);
    const uint32_t fileFormat = GetCellClipboardFormats().GetFormat(CELLNODE_FILE);
    wxCustomDataObject data(ToWxFormat(fileFormat));
    data.SetData(block.size(), block.data());
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(1, rect));
    // Drops arrive in the coordinates of the window the rows are drawn in.
    ASSERT_NE(&list->GetRowsWindow(), list);
    const wxPoint upperHalfOfRow1 =
        list->GetRowsWindow().ScreenToClient(list->ClientToScreen(rect.GetPosition() + wxPoint(4, rect.height / 4)));
    const wxPoint lowerHalfOfRow0 =
        list->GetRowsWindow().ScreenToClient(list->ClientToScreen(rect.GetPosition() + wxPoint(4, -rect.height / 4)));
    bool below = true;
    EXPECT_EQ(list->HitRow(upperHalfOfRow1, &below), 1);
    EXPECT_FALSE(below);
    EXPECT_EQ(list->HitRow(lowerHalfOfRow0, &below), 0);
    EXPECT_TRUE(below);

    // While Programs itself is dragged, nothing goes into it.
    {
        node_dnd::ScopedNodeDrag drag(programs);
        EXPECT_FALSE(list->GetDragDrop().Drop(upperHalfOfRow1, data));
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{"O1000.nc", "O2000.nc"}));
    EXPECT_EQ(FindNode("O1500.nc"), nullptr);

    EXPECT_EQ(list->GetDragDrop().DragOver(upperHalfOfRow1, fileFormat, true), node_dnd::kDropMove);
    EXPECT_EQ(list->GetDropHighlight(), 1);
    ASSERT_TRUE(list->GetDragDrop().Drop(upperHalfOfRow1, data));
    ProcessPendingEvents();
    EXPECT_EQ(list->GetDropHighlight(), -1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"O1000.nc", "O1500.nc", "O2000.nc"}));
    std::vector<std::string> children;
    for (NodePosition pos = programs->GetHeadPosition(); pos;)
        children.push_back(programs->GetNext(pos)->GetName());
    EXPECT_EQ(children, (std::vector<std::string>{"O1000.nc", "O1500.nc", "O2000.nc"}));
    // The new row is a row as the listing makes it: its file's path, marked missing.
    const CellListRow& row = list->Model().Rows()[1];
    EXPECT_EQ(row.node, NodeHandle::Of(FindNode("O1500.nc")));
    EXPECT_EQ(row.filePath, folder_.Join("O1500.nc"));
    EXPECT_EQ(row.overlay, 2);
    EXPECT_TRUE(Model().IsModified());

    // A drag of this list moved the node away (its own delete tells the list nothing): the row
    // that goes is the node's, whatever index the drag kept.
    ASSERT_EQ(Model().DeleteNode(FindNode("O1500.nc"), list), CCellDoc::RemoveResult::kRemoved);
    list->DeleteRow(0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"O1000.nc", "O2000.nc"}));
}

// The colours the list draws a row with (null: the list's own).
struct RowColours : CCellListView {
    using CCellListView::OnGetItemAttr;
};
wxListItemAttr* RowAttr(const CCellListView& list, long row) {
    wxListItemAttr* (CCellListView::*attr)(long) const = &RowColours::OnGetItemAttr;
    return (list.*attr)(row);
}

TEST_F(CellListWindowTest, TheRowADropWouldLandOnIsColouredWhileTheDragHovers) {
    GetCellClipboardFormats().RegisterFormats();
    theGlobal.SetAllowExplorerDrag(1);
    ASSERT_NE(OpenFixture(), nullptr);
    auto* programs = static_cast<CCellParentNodeBase*>(FindNode("Programs"));
    std::unique_ptr<CCellNodeBase> second = std::make_unique<CFileNode>();
    second->SetName("O2000.nc");
    ASSERT_TRUE(Model().InsertChildNode(programs, programs->GetAt(programs->GetTailPosition()), second, false));
    Select("Programs");
    ASSERT_EQ(Rows(), (std::vector<std::string>{"O1000.nc", "O2000.nc"}));
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(1, rect));
    wxWindow& rows = list->GetRowsWindow();
    const wxPoint overRow1 =
        rows.ScreenToClient(list->ClientToScreen(rect.GetPosition() + wxPoint(4, rect.height / 2)));
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);

    const uint32_t fileFormat = GetCellClipboardFormats().GetFormat(CELLNODE_FILE);
    EXPECT_EQ(list->GetDragDrop().DragOver(overRow1, fileFormat, true), node_dnd::kDropMove);
    ASSERT_NE(RowAttr(*list, 1), nullptr);
    EXPECT_EQ(RowAttr(*list, 1)->GetBackgroundColour(), highlight);
    EXPECT_EQ(RowAttr(*list, 0), nullptr);

    list->GetDragDrop().DragLeave();
    EXPECT_EQ(RowAttr(*list, 1), nullptr);
}

// The share of a list row's pixels on the screen that show the colour (within a few steps of each
// channel): the row's drawn background, whatever its text and picture take.
double ShareOfRowInColour(XTestConnection& screen, CCellListView& list, long row, const wxColour& colour) {
    wxRect rect;
    if (!list.GetItemRect(row, rect))
        return 0;
    rect.Intersect(wxRect(list.GetClientSize()));
    rect.Deflate(2);
    return screen.ShareInColour(wxRect(list.ClientToScreen(rect.GetPosition()), rect.GetSize()), colour);
}

// A real drag (XTest press, motions and release, through the toolkit's drag loop) of a file row
// onto the upper half of another row: while it hovers, that row is drawn in the drop colour (as
// the list reports it and on the screen), and the dropped file lands right above that row's node
// in the tree (the list, sorted by name, then lists the folder again).
TEST_F(CellListWindowTest, ARealDragColoursTheRowUnderThePointerAndDropsTheFileRightAboveIt) {
    GetCellClipboardFormats().RegisterFormats();
    theGlobal.SetAllowExplorerDrag(1);
    ASSERT_NE(OpenFixture(), nullptr);
    auto* programs = static_cast<CCellParentNodeBase*>(FindNode("Programs"));
    for (const char* name : {"O3000.nc", "O2000.nc"}) {
        std::unique_ptr<CCellNodeBase> file = std::make_unique<CFileNode>();
        file->SetName(name);
        ASSERT_TRUE(Model().InsertChildNode(programs, programs->GetAt(programs->GetHeadPosition()), file, false));
    }
    Select("Programs");
    ASSERT_EQ(Rows(), (std::vector<std::string>{"O1000.nc", "O2000.nc", "O3000.nc"}));
    frame->Raise();
    ProcessPendingEvents();
    const wxColour dropColour = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    // Points on the screen: the middle of the dragged row's name and the upper half of the target.
    const auto onRow = [&](long row, int fromTop) {
        wxRect rect;
        EXPECT_TRUE(list->GetItemRect(row, rect));
        return list->ClientToScreen(rect.GetPosition() + wxPoint(20, fromTop >= 0 ? fromTop : rect.height / 2));
    };
    wxRect targetRect;
    ASSERT_TRUE(list->GetItemRect(2, targetRect));
    const wxPoint dragged = onRow(0, -1);
    const wxPoint target = onRow(2, targetRect.height / 4);
    XTestConnection screen;
    const double shareBefore = ShareOfRowInColour(screen, *list, 2, dropColour);

    const auto colouredRows = [&] {
        std::vector<long> coloured;
        for (long row = 0; row < list->GetItemCount(); ++row)
            if (const wxListItemAttr* attr = RowAttr(*list, row);
                attr != nullptr && attr->HasBackgroundColour() && attr->GetBackgroundColour() == dropColour)
                coloured.push_back(row);
        return coloured;
    };
    const NodeHandle draggedNode = NodeHandle::Of(FindNode("O1000.nc"));
    std::vector<long> colouredWhileOver;
    NodeHandle colouredNode;
    double shareWhileOver = 0;
    int nudge = 0;
    PointerGesture drag({
        {"the pointer on the dragged row", [&](XTestConnection& x) { x.MoveTo(dragged); },
         [&] { return wxGetMousePosition() == dragged; }},
        {"the press selecting the row", [](XTestConnection& x) { x.PressLeft(); },
         [&] { return list->GetItemState(0, wxLIST_STATE_SELECTED) != 0; }},
        // A few motions along the row start the list's drag.
        {"the drag of row 0 under way",
         [&](XTestConnection& x) { x.MoveTo(dragged + wxPoint(2 + 2 * (nudge++ % 10), 0)); },
         [&] { return list->GetDragDrop().GetDragRow() == 0; }, true},
        {"the drag over the target row", [&](XTestConnection& x) { x.MoveTo(target + wxPoint(nudge++ % 2, 0)); },
         [&] { return list->GetDropHighlight() == 2; }, true},
        {"the target row drawn in the drop colour", nullptr,
         [&] {
             colouredWhileOver = colouredRows();
             colouredNode = NodeHandle::Of(list->GetRowNode(2));
             shareWhileOver = ShareOfRowInColour(screen, *list, 2, dropColour);
             return colouredWhileOver == std::vector<long>{2} && shareWhileOver > 0.5;
         }},
        {"the drop", [](XTestConnection& x) { x.ReleaseLeft(); },
         [&] { return list->GetDragDrop().GetDragRow() == -1; }},
    });
    {
        // wxWidgets' GTK drag start formats a trace message with a string it never frees whenever
        // trace messages are on at all: they are off for the drag.
        const wxLogLevel level = wxLog::GetLogLevel();
        wxLog::SetLogLevel(wxLOG_Debug);
        EXPECT_TRUE(drag.Run()) << drag.Failure();
        wxLog::SetLogLevel(level);
    }
    EXPECT_LT(shareBefore, 0.1);
    EXPECT_EQ(colouredWhileOver, std::vector<long>{2}) << "only the row under the pointer shows the drop colour";
    EXPECT_GT(shareWhileOver, 0.5) << "the screen shows the drop colour on that row";

    // The file moved (a new node in the place, the dragged one gone) to right above the node of the
    // row that was coloured; that colour is gone.
    ProcessPendingEvents();
    EXPECT_FALSE(draggedNode.IsAlive());
    std::vector<std::string> children;
    NodeHandle afterMoved;
    for (NodePosition pos = programs->GetHeadPosition(); pos;) {
        const CCellNodeBase* child = programs->GetNext(pos);
        if (!children.empty() && children.back() == "O1000.nc")
            afterMoved = NodeHandle::Of(child);
        children.push_back(child->GetName());
    }
    EXPECT_EQ(children, (std::vector<std::string>{"O2000.nc", "O1000.nc", "O3000.nc"}));
    EXPECT_EQ(afterMoved, colouredNode) << "the node whose row was coloured";
    CCellNodeBase* moved = FindNode("O1000.nc");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"O1000.nc", "O2000.nc", "O3000.nc"}));
    EXPECT_EQ(list->GetRowNode(0), moved);
    EXPECT_EQ(list->GetDropHighlight(), -1);
    EXPECT_TRUE(colouredRows().empty());
    EXPECT_TRUE(RunEventsUntil([&] { return ShareOfRowInColour(screen, *list, 2, dropColour) < 0.1; }))
        << "the row below the dropped file is drawn without the drop colour again";
}

// A real drag of a file row let go over another program's window, which answers "move": the drag
// shows the row's picture and name under the pointer, and as no drop target of this program took
// the file, its node and row stay.
TEST_F(CellListWindowTest, ARealRowDragThatAnotherProgramTakesAsAMoveKeepsTheRowAndShowsItsName) {
    GetCellClipboardFormats().RegisterFormats();
    theGlobal.SetAllowExplorerDrag(1);
    ASSERT_NE(OpenFixture(), nullptr);
    Select("Programs");
    ASSERT_EQ(Rows(), std::vector<std::string>{"O1000.nc"});
    frame->Raise();
    ProcessPendingEvents();
    real_tree_drag::OtherProgramWindow other(*frame);
    const NodeHandle file = NodeHandle::Of(FindNode("O1000.nc"));
    const real_tree_drag::Result drag = real_tree_drag::DragAlong(
        real_tree_drag::RowSource(*list, 0, [this] { return list->GetDragDrop().GetDragRow() == 0; }), {other.Middle()},
        false);
    ASSERT_EQ(drag.failure, "") << "(the drag image under the pointer is the row's picture and name)";
    EXPECT_EQ(other.Drops(), 1) << "the other program took the drop";
    EXPECT_TRUE(file.IsAlive()) << "the dragged file's node is kept";
    EXPECT_EQ(Rows(), std::vector<std::string>{"O1000.nc"});
    EXPECT_EQ(list->GetRowNode(0), file.Resolve());
    EXPECT_FALSE(Model().IsModified());
}

// A schedule's six columns share the pane, yet each header shows its whole caption.
TEST_F(CellListWindowTest, EveryScheduleColumnShowsItsWholeCaption) {
    ASSERT_NE(OpenFixture(), nullptr);
    Select("Night shift");
    ASSERT_EQ(list->GetColumnCount(), 6);
    ProcessPendingEvents();
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, column);
        // The caption and the header's margins beside it.
        EXPECT_GE(list->GetColumnWidth(c), list->GetTextExtent(column.GetText()).x + list->FromDIP(16))
            << column.GetText();
    }
}

// A folder's files start whole in a narrow list: a column the user never sized is as wide as its
// rows' texts need where the pane's share is less. The list draws a cell's text within the
// column's width less 8 pixels, the first column's after its picture and 5 more.
TEST_F(CellListWindowTest, AFoldersFilesStartWholeInANarrowList) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    // A name longer than its column's caption.
    auto file = std::make_unique<CFileNode>();
    const wxString longName = "O1000 flange, left side, second operation.nc";
    file->SetName(longName.utf8_string());
    file->SetPath(filePath);
    auto* programs = dynamic_cast<CCellParentNodeBase*>(FindNode("Programs"));
    ASSERT_NE(programs, nullptr);
    programs->AddTail(std::move(file));
    // The list gets a fifth of the width its longest name needs.
    int picture = 0, height = 0;
    ASSERT_NE(list->GetImageList(wxIMAGE_LIST_SMALL), nullptr);
    list->GetImageList(wxIMAGE_LIST_SMALL)->GetSize(0, picture, height);
    const int narrow = list->GetTextExtent(longName).x + picture;
    wxSplitterWindow* inner = child->GetInnerSplitter();
    ASSERT_EQ(inner->GetWindow2(), list) << "the list is not the inner splitter's second pane";
    inner->SetSashPosition(inner->GetClientSize().x - narrow);
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetSize().x <= narrow + 8; })) << list->GetSize().x;
    Select("Programs");
    ASSERT_EQ(list->GetColumnCount(), 4);
    ASSERT_EQ(list->GetItemCount(), 2);
    for (long row = 0; row < list->GetItemCount(); ++row)
        for (int c = 0; c < list->GetColumnCount(); ++c) {
            const wxString text = list->GetItemText(row, c);
            const int needed = list->GetTextExtent(text).x + 8 + (c == 0 ? picture + 5 : 0);
            EXPECT_GE(list->GetColumnWidth(c), needed) << "row " << row << ", column " << c << ": " << text;
        }
}

TEST_F(CellListWindowTest, ALiveFolderListsItsSubFoldersInTheTreeOnExpandAndItsFilesInTheList) {
    std::vector<std::string> opened;
    ScopedShellOpenLauncher launcher([&](const std::string& path) {
        opened.push_back(path);
        return 33u;
    });
    ASSERT_NE(OpenFixture(), nullptr);
    test_support::ScopedTempDir dir;
    ASSERT_EQ(mkdir(dir.Join("sub").c_str(), 0700), 0);
    std::ofstream(dir.Join("B.zip")) << "";
    std::ofstream(dir.Join("x.nc")) << "G0\n";
    std::unique_ptr<CCellNodeBase> made = std::make_unique<CLiveFolderNode>(dir.Path(), "", "");
    CCellNodeBase* live = made.get();
    live->SetName("Live");
    live->SetIconNumber(3);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
    tree->FillTree();
    const wxTreeItemId item = tree->FindNodeItem(live);
    ASSERT_TRUE(item.IsOk());
    EXPECT_TRUE(tree->ItemHasChildren(item)) << "an expand button before the folder is listed";
    EXPECT_EQ(tree->GetChildrenCount(item, false), 0u);
    tree->Expand(item);
    ProcessPendingEvents();
    std::vector<std::string> names;
    std::vector<int> types;
    for (NodePosition pos = live->GetHeadPosition(); pos;) {
        const CCellNodeBase* child = live->GetNext(pos);
        names.push_back(child->GetName());
        types.push_back(child->GetNodeType());
        EXPECT_EQ(child->GetIconNumber(), 3) << child->GetName();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"B.zip", "sub"}));
    EXPECT_EQ(types, (std::vector<int>{CELLNODE_ZIPFOLDER, CELLNODE_LIVEFOLDER}));
    EXPECT_EQ(tree->GetChildrenCount(item, false), 2u);

    // The list shows the folder's sub-folders and its files; Open on a file row opens its path
    // even though showing the row may list the folder again.
    tree->SelectItem(item);
    ProcessPendingEvents();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"B.zip", "sub", "x.nc"}));
    ClickRow(2);
    list->DoCommand(list_cmd::kOpen);
    ProcessPendingEvents();
    EXPECT_EQ(opened, std::vector<std::string>{dir.Join("x.nc")});
    list->ShowNode(live);  // lists again: the row nodes are new
    EXPECT_EQ(Rows(), (std::vector<std::string>{"B.zip", "sub", "x.nc"}));
}

// The archive is read on the folder's queue: while the reader is held elsewhere the tree and the
// list answer the selection at once (a loading row), and the sub-folder item and the rows come
// when the window thread takes the listing.
TEST_F(CellListWindowTest, AZipFolderChosenInTheTreeIsReadOffTheWindowThreadAndShownWhenRead) {
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    ASSERT_NE(OpenFixture(), nullptr);
    test_support::ScopedTempDir dir;
    celltree_test::WriteZip(dir.Join("parts.zip"), {{"mill/", ""}, {"mill/O1.NC", "G0 X1\n"}, {"O2.NC", "G0\n"}});
    auto made = std::make_unique<CZipFolderNode>();
    made->SetName("Parts");
    made->SetZipPath(dir.Join("parts.zip"));
    CZipFolderNode* zip = made.get();
    std::unique_ptr<CCellNodeBase> node = std::move(made);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, node, true));
    tree->FillTree();
    const wxTreeItemId item = tree->FindNodeItem(zip);
    ASSERT_TRUE(item.IsOk());
    {
        CUnzipControlLock busy(theGlobal);
        tree->SelectItem(item);
        ProcessPendingEvents();
        EXPECT_EQ(Model().GetSelectedNode(), zip);
        EXPECT_EQ(Rows(), std::vector<std::string>{"Loading Data."});
        EXPECT_EQ(tree->GetChildrenCount(item, false), 0u);
    }
    ASSERT_TRUE(RunEventsUntil([&] {
        DrainCallAfters();
        return tree->GetChildrenCount(item, false) == 1u &&
               Rows() == std::vector<std::string>{"mill", "O1.NC", "O2.NC"};
    })) << Rows().size();
    wxTreeItemIdValue cookie;
    EXPECT_EQ(tree->GetItemText(tree->GetFirstChild(item, cookie)), "mill");
    EXPECT_EQ(list->GetColumnCount(), 4) << "the files layout";
}

// A folder inside an archive is a folder of that archive: chosen, it lists the entries beneath it
// (read off the window thread as the archive's own listing is), never a folder of the disk.
TEST_F(CellListWindowTest, AFolderInsideAZipListsTheArchivesEntriesBeneathIt) {
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    ASSERT_NE(OpenFixture(), nullptr);
    test_support::ScopedTempDir dir;
    celltree_test::WriteZip(
        dir.Join("parts.zip"),
        {{"mill/", ""}, {"mill/O1.NC", "G0 X1\n"}, {"mill/deep/O3.NC", "G0 X3\n"}, {"O2.NC", "G0\n"}});
    auto made = std::make_unique<CZipFolderNode>();
    made->SetName("Parts");
    made->SetZipPath(dir.Join("parts.zip"));
    CZipFolderNode* zip = made.get();
    std::unique_ptr<CCellNodeBase> node = std::move(made);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, node, true));
    tree->FillTree();
    const wxTreeItemId item = tree->FindNodeItem(zip);
    ASSERT_TRUE(item.IsOk());
    tree->SelectItem(item);
    ASSERT_TRUE(RunEventsUntil([&] {
        DrainCallAfters();
        return tree->GetChildrenCount(item, false) == 2u;
    }));
    wxTreeItemIdValue cookie;
    wxTreeItemId mill = tree->GetFirstChild(item, cookie);
    while (mill.IsOk() && tree->GetItemText(mill) != "mill")
        mill = tree->GetNextChild(item, cookie);
    ASSERT_TRUE(mill.IsOk());
    auto* folder = dynamic_cast<CZipFolderNode*>(tree->GetItemNode(mill));
    ASSERT_NE(folder, nullptr) << "a folder of the archive";
    EXPECT_EQ(folder->GetZipPath(), dir.Join("parts.zip"));
    tree->SelectItem(mill);
    ASSERT_TRUE(RunEventsUntil([&] {
        DrainCallAfters();
        return Rows() == std::vector<std::string>{"deep", "O1.NC", "O3.NC"};
    })) << (Rows().empty() ? std::string() : Rows()[0]);
    ClickRow(1);
    auto* entry = dynamic_cast<CZipFileNode*>(list->GetFocusedNode());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetPath(), "mill/O1.NC");
    CellFileList paths;
    entry->GetSendPaths(&paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(test_support::ReadFile(paths[0]), "G0 X1\n");
}

// An entry of a zip folder: the archive is only read, so Delete and Rename are greyed wherever they
// are offered; opening it opens the extracted file, as a file row opens its file.
TEST_F(CellListWindowTest, AZipEntryRowOffersNoDeleteOrRenameAndOpensTheExtractedFile) {
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    test_support::ScopedTempDir dir;
    celltree_test::WriteZip(dir.Join("parts.zip"), {{"O1003.NC", "G0 X3\n"}});
    auto made = std::make_unique<CZipFolderNode>();
    made->SetName("Parts");
    made->SetZipPath(dir.Join("parts.zip"));
    std::unique_ptr<CCellNodeBase> node = std::move(made);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, node, true));
    tree->FillTree();
    Select("Parts");
    ASSERT_TRUE(RunEventsUntil([&] {
        DrainCallAfters();
        return Rows() == std::vector<std::string>{"O1003.NC"};
    })) << Rows().size();
    ClickRow(0);
    child->SetActivePane(list);
    ASSERT_EQ(list->GetFocusedNode() != nullptr ? list->GetFocusedNode()->GetNodeType() : 0, CELLNODE_ZIPFILE);
    for (uint32_t id : {list_cmd::kDelete, list_cmd::kDeleteAlt, list_cmd::kRename, list_cmd::kRenameAlt}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(frame->QueryRoutedCommand(id, list).state.enabled);
    }
    std::vector<std::string> opened;
    ScopedShellOpenLauncher launcher([&](const std::string& path) {
        opened.push_back(path);
        return 33u;
    });
    ASSERT_TRUE(frame->QueryRoutedCommand(list_cmd::kOpen, list).state.enabled);
    frame->DispatchCommand(list_cmd::kOpen, list);
    ProcessPendingEvents();
    ASSERT_EQ(opened.size(), 1u);
    std::ifstream extracted(opened[0]);
    std::string text;
    std::getline(extracted, text);
    EXPECT_EQ(text, "G0 X3");
}

// A live folder holding the password-protected archive: the archive's row opened turns the tree to
// its folder, a real click on that folder's item lists it. The entry's password is asked for in a
// modal box, whose own loop may list the archive again and so make the rows anew.
class SecretZipWindowTest : public CellListWindowTest {
protected:
    void SetUp() override {
        CellListWindowTest::SetUp();
        InstallZipReaderFactory();
        ASSERT_TRUE(theGlobal.InitializeUnzip());
        child = OpenFixture();
        ASSERT_NE(child, nullptr);
        std::filesystem::copy_file(std::string(VEXA_TEST_FIXTURES) + "/zip/traditional_secret.zip",
                                   dir.Join("traditional_secret.zip"));
        std::unique_ptr<CCellNodeBase> made = std::make_unique<CLiveFolderNode>(dir.Path(), "", "");
        made->SetName("Live");
        ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
        tree->FillTree();
        Select("Live");
        ASSERT_EQ(Rows(), std::vector<std::string>{"traditional_secret.zip"});
        ClickRow(0);
        list->ActivateFocusedRow();
        ProcessPendingEvents();
        zip = FindNode("traditional_secret.zip");
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(zip->GetNodeType(), CELLNODE_ZIPFOLDER);
        child->Raise();
        input = std::make_unique<RealInput>(*frame);
        ASSERT_NO_FATAL_FAILURE(ClickZipInTree());
    }
    // A real click on the archive's folder in the tree, which lists it.
    void ClickZipInTree() {
        const wxTreeItemId item = tree->FindNodeItem(zip);
        ASSERT_TRUE(item.IsOk());
        tree->EnsureVisible(item);
        ProcessPendingEvents();
        wxRect itemRect;
        ASSERT_TRUE(tree->GetBoundingRect(item, itemRect, true));
        ASSERT_TRUE(input->Click(*tree, wxPoint(itemRect.x + itemRect.width / 2, itemRect.y + itemRect.height / 2)));
        ASSERT_TRUE(RunEventsUntil([&] {
            DrainCallAfters();
            return EntryRow() >= 0 && info->GetShownNode().Resolve() == zip;
        })) << Rows().size();
    }
    void TearDown() override {
        input.reset();
        theGlobal.DeleteUnzipFiles(true);
        CellListWindowTest::TearDown();
    }

    long EntryRow() const {
        const std::vector<std::string> rows = Rows();
        const auto found = std::find(rows.begin(), rows.end(), "O1000.NC");
        return found != rows.end() ? static_cast<long>(found - rows.begin()) : -1;
    }
    wxPoint EntryPoint() const {
        wxRect rowRect;
        EXPECT_TRUE(list->GetItemRect(EntryRow(), rowRect));
        return {rowRect.x + 20, rowRect.y + rowRect.height / 2};
    }
    // The archive's folder listed again while a box is up, as the program's idle time may list it.
    void ListedAgain() {
        list->ShowNode(zip);
        RunEventsUntil([&] {
            DrainCallAfters();
            return EntryRow() >= 0;
        });
    }
    static std::function<void(CUnzipPasswordDialog*)> Answer(const char* password) {
        return [password](CUnzipPasswordDialog* dialog) {
            dialog->GetEdit()->ChangeValue(password);
            PressButton(dialog, wxID_OK);
        };
    }
    // The text the information pane's file tab shows; empty when it shows none.
    std::string ShownText() const {
        wxWindow* tab = info->GetTabWindow();
        auto* control =
            tab != nullptr ? dynamic_cast<wxStyledTextCtrl*>(tab->FindWindow(CCellTabXTextDlg::kViewerId)) : nullptr;
        return control != nullptr ? control->GetText().utf8_string() : std::string();
    }
    bool EntryRowSelected() const {
        const long row = EntryRow();
        return row >= 0 && list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
    }

    CWxUnzipPasswordPrompt prompt;
    ScopedUnzipPasswordPrompt installPrompt{prompt};
    CWxTabDialogFactory tabs;
    ScopedTabDialogFactory installTabs{tabs};
    FakeUserInterface boxes;
    ScopedUserInterface boxScope{boxes};
    test_support::ScopedTempDir dir;
    CCellSplitterWnd* child = nullptr;
    CCellNodeBase* zip = nullptr;
    std::unique_ptr<RealInput> input;
};

// A click on the entry's row shows it in the tab, which asks for the password; the archive is listed
// again while each box is up. A wrong password and then the right one: the entry shows, its row stays
// selected, and the next click asks nothing.
TEST_F(SecretZipWindowTest, AZipEntryShowsAfterAWrongPasswordAndThenTheRightOneWhichItKeeps) {
    {
        ModalScript script;
        script
            .Then<CUnzipPasswordDialog>([&](CUnzipPasswordDialog* dialog) {
                ListedAgain();
                Answer("wrong")(dialog);
            })
            .Then<CUnzipPasswordDialog>([&](CUnzipPasswordDialog* dialog) {
                ListedAgain();
                Answer("secret")(dialog);
            });
        ASSERT_TRUE(input->ClickUntil(*list, EntryPoint(), [&] { return script.Shown() == 2; })) << script.Shown();
        ProcessPendingEvents();
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Wrong password!"});
    ASSERT_TRUE(RunEventsUntil([&] { return ShownText().find("G0 X0") != std::string::npos; })) << ShownText();
    ASSERT_NE(list->GetFocusedNode(), nullptr);
    EXPECT_EQ(info->GetShownNode().Resolve(), list->GetFocusedNode());
    EXPECT_EQ(list->GetFocusedRow(), EntryRow());
    EXPECT_TRUE(EntryRowSelected());
    {
        // The password stays with the entry: the folder shown again and the entry clicked again,
        // nothing is asked (an unexpected box fails).
        ModalScript none;
        ASSERT_NO_FATAL_FAILURE(ClickZipInTree());
        EXPECT_EQ(ShownText(), "");
        ASSERT_TRUE(input->Click(*list, EntryPoint()));
        ASSERT_TRUE(RunEventsUntil([&] { return ShownText().find("G0 X0") != std::string::npos; })) << ShownText();
        EXPECT_EQ(none.Shown(), 0);
    }
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// A double-click on the entry's row not yet selected: its first click asks for the password, and
// once it is given the double-click's Open runs, asking nothing more.
TEST_F(SecretZipWindowTest, ADoubleClickOnTheEntryNotYetSelectedOpensItAfterThePassword) {
    std::vector<std::string> opened;
    ScopedShellOpenLauncher launcher([&](const std::string& path) {
        opened.push_back(path);
        return 33u;
    });
    ASSERT_FALSE(EntryRowSelected());
    ModalScript script;
    script.Then<CUnzipPasswordDialog>(Answer("secret"));
    ASSERT_TRUE(input->DoubleClickUntil(*list, EntryPoint(), [&] { return script.Shown() == 1 && !opened.empty(); }))
        << script.Shown() << " " << opened.size();
    ProcessPendingEvents();
    EXPECT_EQ(script.Shown(), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(test_support::ReadFile(opened[0]).find("G0 X0"), std::string::npos);
    EXPECT_NE(ShownText().find("G0 X0"), std::string::npos) << ShownText();
    EXPECT_TRUE(EntryRowSelected());
}

TEST_F(CellListWindowTest, AnExpandedLiveSubFolderWithoutSubFoldersOrDirectoryLosesItsExpandButton) {
    ASSERT_NE(OpenFixture(), nullptr);
    test_support::ScopedTempDir dir;
    ASSERT_EQ(mkdir(dir.Join("sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Join("gone").c_str(), 0700), 0);
    std::ofstream(dir.Join("sub/O1.nc")) << "G0\n";  // files only
    std::unique_ptr<CCellNodeBase> made = std::make_unique<CLiveFolderNode>(dir.Path(), "", "");
    CCellNodeBase* live = made.get();
    live->SetName("Live");
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
    tree->FillTree();
    const wxTreeItemId item = tree->FindNodeItem(live);
    ASSERT_TRUE(item.IsOk());
    tree->Expand(item);
    ProcessPendingEvents();
    const wxTreeItemId sub = tree->FindNodeItem(FindNode("sub"));
    ASSERT_TRUE(sub.IsOk());
    EXPECT_TRUE(tree->ItemHasChildren(sub)) << "unlisted: it may hold folders";
    tree->Expand(sub);
    ProcessPendingEvents();
    EXPECT_EQ(tree->GetChildrenCount(sub, false), 0u);
    EXPECT_FALSE(tree->ItemHasChildren(sub)) << "listed without sub-folders: no expand button";
    EXPECT_TRUE(tree->ItemHasChildren(item));

    // A sub-folder whose directory went since it was listed cannot be listed: nothing to expand.
    const wxTreeItemId gone = tree->FindNodeItem(FindNode("gone"));
    ASSERT_TRUE(gone.IsOk());
    ASSERT_EQ(rmdir(dir.Join("gone").c_str()), 0);
    tree->Expand(gone);
    ProcessPendingEvents();
    EXPECT_EQ(tree->GetChildrenCount(gone, false), 0u);
    EXPECT_FALSE(tree->ItemHasChildren(gone)) << "a listing that failed: no expand button";
}

// The file a row's context menu offers to a Task is for that menu alone: closed without a choice,
// it leaves nothing behind for a Task chosen later from the menu bar with another file selected.
TEST_F(CellListWindowTest, ARowsContextMenuClosedWithoutAChoiceLeavesNoFileForALaterTask) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    auto* mill = dynamic_cast<CCellParentNodeBase*>(FindNode("Mill 1"));
    ASSERT_NE(mill, nullptr);
    auto file = std::make_unique<CFileNode>();
    file->SetName("O2000.nc");
    file->SetPath(filePath);
    CCellNodeBase* const row = file.get();
    std::unique_ptr<CCellNodeBase> node = std::move(file);
    ASSERT_TRUE(Model().InsertChildNode(mill, mill->GetAt(mill->GetTailPosition()), node, false));
    Select("Mill 1");
    const std::vector<std::string> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), "O2000.nc");
    ASSERT_NE(at, rows.end());
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(at - rows.begin(), rect));
    const wxPoint point(rect.x + rect.width / 4, rect.y + rect.height / 2);
    // Keys go to the menu once it is up; its close ends the click.
    std::vector<int> keys;
    bool closed = false;
    list->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        wxUIActionSimulator simulator;
        for (const int key : keys)
            simulator.Char(key);
        keys.clear();
    });
    list->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& event) {
        event.Skip();
        closed = true;
    });
    CCellNodeBase* seen = nullptr;
    bool chosen = false;
    list->Bind(wxEVT_MENU, [&](wxCommandEvent&) {  // not skipped: the item itself is not carried out
        seen = Model().GetListContextNode();
        chosen = true;
    });
    RealInput input(*frame);
    keys = {WXK_ESCAPE};
    ASSERT_TRUE(input.ClickUntil(
        *list, point, [&] { return closed; }, wxMOUSE_BTN_RIGHT));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(Model().GetListContextNode(), nullptr) << "the row the dismissed menu was opened on";

    // An item chosen from the menu is carried out while the row is still the Task's file (the
    // click lands apart from the first, which it would otherwise double).
    closed = false;
    keys = {WXK_DOWN, WXK_RETURN};
    ASSERT_TRUE(input.ClickUntil(
        *list, point + wxPoint(rect.width / 4, 0), [&] { return closed && chosen; }, wxMOUSE_BTN_RIGHT));
    EXPECT_EQ(seen, row);
    EXPECT_EQ(Model().GetListContextNode(), nullptr);
}

TEST_F(CellListWindowTest, ARemoteListingWhoseTreeItemWentIsDropped) {
    celltree_test::ScopedFakeCommandFactory factory;
    ASSERT_NE(OpenFixture(), nullptr);
    std::unique_ptr<CCellNodeBase> made = std::make_unique<CLiveFolderNode>("programs", "", "");
    auto* remote = static_cast<CLiveFolderNode*>(made.get());
    remote->SetName("Remote");
    auto command = std::make_shared<celltree_test::FakeFolderCommand>();
    command->AddProtocol("FTP Client");
    command->lines = {"/base", "01-02-24  10:15AM <DIR> SUB"};
    remote->SetMode(kDynamicFolderRemote);
    remote->SetPrivateCommand(command);
    remote->SetConnected(true);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
    tree->FillTree();
    const wxTreeItemId item = tree->FindNodeItem(remote);
    ASSERT_TRUE(item.IsOk());
    tree->ListDynamicFolder(*remote, item);
    // The listing comes back as one hand-over to the window thread; the folder's item goes first.
    ASSERT_TRUE(test_support::PollUntil([] { return InstalledService<CallAfterQueue>::Get().GetPendingCount() >= 2; },
                                        std::chrono::seconds(20)));
    tree->Delete(item);
    DrainCallAfters();
    ProcessPendingEvents();
    EXPECT_TRUE(remote->IsEmpty()) << "nothing was inserted for a folder without item";
    // Listed again with its item, the sub-folder arrives, joined to the folder's path.
    remote->GetTaskQueue().Stop(5000);
    remote->SetConnected(true);
    tree->FillTree();
    const wxTreeItemId again = tree->FindNodeItem(remote);
    ASSERT_TRUE(again.IsOk());
    remote->SetPath("programs2");
    tree->ListDynamicFolder(*remote, again);
    ASSERT_TRUE(test_support::PollUntil(
        [&] {
            DrainCallAfters();
            return !remote->IsEmpty();
        },
        std::chrono::seconds(20)));
    NodePosition pos = remote->GetHeadPosition();
    auto* sub = dynamic_cast<CLiveFolderNode*>(remote->GetNext(pos));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetPath(), "programs2/SUB");
    EXPECT_EQ(sub->GetMode(), kDynamicFolderRemote);
}

// The tree's listing of a server folder ends while the list pane's listing of it has just begun
// and stored its own line in the folder's lists: the tree shows the sub-folders it listed, not
// the list's line (which left the folder without them until it was chosen again).
TEST_F(CellListWindowTest, ATreeListingShowsItsSubFoldersWhenTheListsListingHasBegun) {
    celltree_test::ScopedFakeCommandFactory factory;
    ASSERT_NE(OpenFixture(), nullptr);
    std::unique_ptr<CCellNodeBase> made = std::make_unique<CLiveFolderNode>("programs", "", "");
    auto* remote = static_cast<CLiveFolderNode*>(made.get());
    remote->SetName("Remote");
    auto command = std::make_shared<celltree_test::FakeFolderCommand>();
    command->AddProtocol("FTP Client");
    command->lines = {"/base", "01-02-24  10:15AM <DIR> SUB", "01-02-24  10:16AM 120 O1000.NC"};
    remote->SetMode(kDynamicFolderRemote);
    remote->SetPrivateCommand(command);
    remote->SetConnected(true);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
    tree->FillTree();
    const wxTreeItemId item = tree->FindNodeItem(remote);
    ASSERT_TRUE(item.IsOk());
    tree->ListDynamicFolder(*remote, item);
    // Next on the folder's queue, the list's listing: its line stored, the listing held.
    platform::Event begun{platform::EventReset::Manual, false};
    platform::Event release{platform::EventReset::Manual, false};
    const std::shared_ptr<CDynamicFolderListing> listing = remote->GetListing();
    ASSERT_TRUE(remote->QueueTask([&, listing](const CCommandTaskCall&) {
        StoreFolderStatusLine(*listing, GetRemoteListingTexts(FolderListingView::List).running);
        begun.Set();
        release.Wait(20000);
    }));
    ASSERT_EQ(begun.Wait(20000), 0u);
    DrainCallAfters();
    ProcessPendingEvents();
    EXPECT_EQ(command->listings, 1);
    EXPECT_NE(FindNode("SUB"), nullptr);
    EXPECT_EQ(tree->GetChildrenCount(item, false), 1u);
    release.Set();
    remote->GetTaskQueue().Stop(5000);
}

// A server folder opened from a saved document is not connected: selecting it connects it and
// lists it (no "Server Disconnected." until its Properties were opened), and selecting another
// node lets the connection go.
TEST_F(CellListWindowTest, SelectingARemoteFolderConnectsAndListsItAndLeavingItDisconnects) {
    celltree_test::ScopedFakeCommandFactory factory;
    ASSERT_NE(OpenFixture(), nullptr);
    std::unique_ptr<CCellNodeBase> made = std::make_unique<CLiveFolderNode>("programs", "", "");
    auto* remote = static_cast<CLiveFolderNode*>(made.get());
    remote->SetName("Remote");
    auto command = std::make_shared<celltree_test::FakeFolderCommand>();
    command->AddProtocol("FTP Client");
    command->lines = {"/base", "01-02-24  10:15AM <DIR> SUB", "01-02-24  10:16AM 120 O1000.NC"};
    remote->SetMode(kDynamicFolderRemote);
    remote->SetPrivateCommand(command);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
    tree->FillTree();
    ProcessPendingEvents();
    Select("Status");
    ASSERT_FALSE(remote->IsConnected());

    Select("Remote");
    EXPECT_TRUE(remote->IsConnected());
    EXPECT_EQ(command->builds, 1);
    ASSERT_TRUE(test_support::PollUntil(
        [&] {
            ProcessPendingEvents();
            DrainCallAfters();
            return !remote->IsEmpty() && Rows().size() == 2;
        },
        std::chrono::seconds(20)))
        << (Rows().empty() ? std::string("no row") : Rows().front());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"SUB", "O1000.NC"}));
    EXPECT_GE(command->listings, 1);

    Select("Status");
    EXPECT_FALSE(remote->IsConnected());
    EXPECT_EQ(command->destroys, 1);
}

TEST_F(CellListWindowTest, RenameInPlaceAndHoldAndReleaseOfAScheduleFileRow) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    Select("Programs");
    ClickRow(0);
    // A label edit starts only through Rename; its end renames the node and the row.
    wxListEvent begin(wxEVT_LIST_BEGIN_LABEL_EDIT, list->GetId());
    begin.SetEventObject(list);
    begin.m_itemIndex = 0;
    list->GetEventHandler()->ProcessEvent(begin);
    EXPECT_FALSE(begin.IsAllowed()) << "a slow second click edits nothing";
    wxListEvent end(wxEVT_LIST_END_LABEL_EDIT, list->GetId());
    end.SetEventObject(list);
    end.m_itemIndex = 0;
    end.m_item.m_text = "O1001.nc";
    list->GetEventHandler()->ProcessEvent(end);
    EXPECT_EQ(FindNode("O1001.nc"), Model().GetSelectedNode());
    EXPECT_EQ(Rows(), std::vector<std::string>{"O1001.nc"});
    EXPECT_TRUE(Model().IsModified());

    auto* scheduled = dynamic_cast<CScheduleFileNode*>(FindNode("part1.nc"));
    ASSERT_NE(scheduled, nullptr);
    scheduled->SetStatus(3);  // pending
    Select("Night shift");
    EXPECT_EQ(list->GetColumnCount(), 6);  // the schedule layout
    ClickRow(0);
    child->SetActivePane(list);
    EXPECT_FALSE(frame->QueryRoutedCommand(list_cmd::kRelease, list).state.enabled);
    ASSERT_TRUE(frame->QueryRoutedCommand(list_cmd::kHold, list).state.enabled);
    frame->DispatchCommand(list_cmd::kHold, list);
    EXPECT_EQ(scheduled->GetStatus(), 2);
    EXPECT_EQ(list->GetItemText(0, 5), "Hold");
    frame->DispatchCommand(list_cmd::kRelease, list);
    EXPECT_EQ(scheduled->GetStatus(), 3);
    EXPECT_EQ(list->GetItemText(0, 5), "Pending");
}

// A schedule file whose removal the document refuses while it is busy.
class BusyScheduleFile : public CScheduleFileNode {
public:
    using CScheduleFileNode::CScheduleFileNode;
    bool IsRunning() const override { return busy; }
    RunningFlag busy{this, true};
};

TEST_F(CellListWindowTest, ARefusedDeleteOfAScheduleFileRowKeepsItsDatabaseRow) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    const std::string database = folder_.Join("plant.zsdb");
    std::string message;
    auto fileCount = [&] {
        CScheduleConnection db;
        EXPECT_TRUE(db.OpenDatabase(database, "", nullptr, &message)) << message;
        EXPECT_TRUE(db.FindScheduleByName("Night", nullptr, &message)) << message;
        return db.GetFileCount();
    };
    auto item = std::make_unique<CScheduleFileItem>();
    {
        CScheduleConnection db;
        ASSERT_TRUE(db.CreateDatabase(database, "", nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule("Night", nullptr, &message)) << message;
        ASSERT_TRUE(item->CreateNew(nullptr, &message)) << message;
        item->SetFileName("part2.nc");
        ASSERT_TRUE(db.PutFile(0, item.get()));
    }
    ASSERT_EQ(fileCount(), 1);
    auto owned = std::make_unique<BusyScheduleFile>(std::move(item));
    BusyScheduleFile* scheduled = owned.get();
    std::unique_ptr<CCellNodeBase> node = std::move(owned);
    auto* schedule = static_cast<CCellParentNodeBase*>(FindNode("Night shift"));
    ASSERT_TRUE(Model().InsertChildNode(schedule, schedule->GetAt(schedule->GetHeadPosition()), node, false));
    Select("Night shift");
    ASSERT_EQ(Rows(), (std::vector<std::string>{"part1.nc", "part2.nc"}));
    ClickRow(1);
    child->SetActivePane(list);
    FakeUserInterface answers;
    ScopedUserInterface scope(answers);

    // Busy: Yes is answered with the refusal, and the node and its database row both stay.
    answers.ScriptAnswers({IDYES, IDOK});
    frame->DispatchCommand(list_cmd::kDelete, list);
    ProcessPendingEvents();
    ASSERT_EQ(answers.Texts().size(), 2u);
    EXPECT_EQ(answers.Texts()[0], "Are you sure you want to delete part2.nc?");
    EXPECT_EQ(FindNode("part2.nc"), scheduled);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"part1.nc", "part2.nc"}));
    EXPECT_EQ(fileCount(), 1);

    // Idle: both go.
    scheduled->busy = false;
    answers.ScriptAnswers({IDYES});
    frame->DispatchCommand(list_cmd::kDelete, list);
    ProcessPendingEvents();
    EXPECT_EQ(FindNode("part2.nc"), nullptr);
    EXPECT_EQ(Rows(), std::vector<std::string>{"part1.nc"});
    EXPECT_EQ(fileCount(), 0);
}

// A remote folder that answers only when cancelled.
class StalledCommand : public celltree_test::FakeFolderCommand {
public:
    int ReadRemoteDirectory(std::list<std::string>&, const std::string&, const platform::Event*) override {
        entered.Set();
        release.Wait();
        return 1223;
    }
    void Cancel() override {
        FakeFolderCommand::Cancel();
        release.Set();
    }
    platform::Event entered{platform::EventReset::Manual, false};
    platform::Event release{platform::EventReset::Manual, false};
};

CModelessCancelMsgBox* FindBox() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CModelessCancelMsgBox*>(window); box != nullptr && !box->IsBeingDeleted())
            return box;
    return nullptr;
}

TEST_F(CellListWindowTest, AStalledRemoteListingShowsTheNotRespondingBoxWhoseCancelEndsIt) {
    CWxNotRespondingBox box;
    ScopedNotRespondingBox installBox(box);
    celltree_test::ScopedFakeCommandFactory factory;
    ASSERT_NE(OpenFixture(), nullptr);
    std::unique_ptr<CCellNodeBase> made = std::make_unique<CLiveFolderNode>("programs", "", "");
    auto* remote = static_cast<CLiveFolderNode*>(made.get());
    remote->SetName("Remote");
    auto command = std::make_shared<StalledCommand>();
    command->AddProtocol("FTP Client");
    remote->SetMode(kDynamicFolderRemote);
    remote->SetPrivateCommand(command);
    remote->SetConnected(true);
    remote->GetTaskQueue().SetWatchdogTimeout(50);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, made, true));
    Model().SetSelectedNode(remote);
    list->ShowNode(remote);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Loading Data."});
    EXPECT_EQ(list->GetColumnCount(), 1);
    ASSERT_EQ(command->entered.Wait(20000), 0u);

    // The window thread stays free while the listing hangs: the box comes up there.
    ASSERT_TRUE(test_support::PollUntil(
        [&] {
            ProcessPendingEvents();
            DrainCallAfters();
            return FindBox() != nullptr;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(Rows(), std::vector<std::string>{"Loading Data..."});
    CModelessCancelMsgBox* shown = FindBox();
    EXPECT_EQ(shown->GetTitle(), "Remote Folder not responding");
    shown->PressCancel();
    ASSERT_TRUE(test_support::PollUntil(
        [&] {
            ProcessPendingEvents();
            DrainCallAfters();
            // The cancel function's row, or the task's own when the watchdog still finds it.
            return Rows() == std::vector<std::string>{"Cancelled."} ||
                   Rows() == std::vector<std::string>{"User Cancelled."};
        },
        std::chrono::seconds(20)))
        << (Rows().empty() ? std::string("no row") : Rows().front());
    EXPECT_EQ(list->Model().Rows().front().mark, ListRowMark::Error);
    EXPECT_GE(command->cancels.load(), 1);
    EXPECT_EQ(FindBox(), nullptr);
}

}  // namespace

// Every row is as tall as its picture, small or large: rows measured before any picture was drawn
// kept the text's height, and taller pictures overlapped the next row.
TEST_F(CellListWindowTest, EachRowIsAtLeastAsTallAsItsPicture) {
    ASSERT_NE(OpenFixture(), nullptr);
    Select(Model().GetRootNode()->GetName());
    for (const bool large : {false, true}) {
        list->SetLargeIcons(large);
        ProcessPendingEvents();
        ASSERT_GE(list->GetItemCount(), 2) << "the root lists fewer than two rows";
        int width = 0;
        int height = 0;
        ASSERT_NE(list->GetImageList(wxIMAGE_LIST_SMALL), nullptr);
        list->GetImageList(wxIMAGE_LIST_SMALL)->GetSize(0, width, height);
        wxRect first;
        wxRect second;
        ASSERT_TRUE(list->GetItemRect(0, first));
        ASSERT_TRUE(list->GetItemRect(1, second));
        EXPECT_GE(second.y - first.y, height) << (large ? "large" : "small") << " pictures of " << height;
    }
}
