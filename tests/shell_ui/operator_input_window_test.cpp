// The cell explorer driven as an operator drives it: real clicks on tree items and list rows and
// real key presses (XTest), then what the window shows after idle: the list's rows and column
// widths, the question a key asks, the toolbar's buttons against the menus and as the screen
// shows them.

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "cell_frame_test.h"
#include "celltree/cell_clipboard.h"
#include "celltree/folders/dynamic_folder_command.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_menu_ids.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_file_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "expect_sheet.h"
#include "explorer/cell_list_model.h"
#include "explorer/command_pages.h"
#include "explorer/node_pages.h"
#include "explorer/schedule_pages.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tab_factory.h"
#include "explorer/ui/wizard_sheet_dialog.h"
#include "foundation/call_after.h"
#include "foundation/settings.h"
#include "gtk_geometry.h"
#include "modal_script.h"
#include "real_input.h"
#include "support/fake_user_interface.h"
#include "x_test_connection.h"

namespace {

// A real click on a menu bar's menu, then on one of its items; false when either never showed.
bool ChooseMenuItem(wxMenuBar& bar, const wxString& title, uint32_t command) {
    const int index = bar.FindMenu(title);
    if (index == wxNOT_FOUND)
        return false;
    wxMenu* menu = bar.GetMenu(static_cast<size_t>(index));
    wxMenuItem* item = menu->FindItem(ToWxId(command));
    if (item == nullptr)
        return false;
    // GTK places the items a moment after the menu bar or the menu is shown.
    const auto laidOut = [](GtkWidget* widget) {
        wxPoint centre = wxDefaultPosition;
        RunEventsUntil([&] { return (centre = gtk_geometry::ScreenCentre(widget)) != wxDefaultPosition; });
        return centre;
    };
    wxUIActionSimulator input;
    const wxPoint heading = laidOut(menu->m_owner);
    if (heading == wxDefaultPosition)
        return false;
    input.MouseMove(heading);
    input.MouseClick();
    if (!RunEventsUntil([&] { return gtk_geometry::IsMapped(menu->m_menu); }))
        return false;
    const wxPoint target = laidOut(item->GetMenuItem());
    if (target == wxDefaultPosition)
        return false;
    input.MouseMove(target);
    input.MouseClick();
    const bool closed = RunEventsUntil([&] { return !gtk_geometry::IsMapped(menu->m_menu); });
    ProcessPendingEvents();
    return closed;
}

class OperatorInputTest : public CellFrameTest {
protected:
    // building "Plant" > cell "Cell A" > machine "Mill 1" (command "Send part", schedule "Night"
    // kept in a schedule database holding "part1.nc"), folder "Programs" (file "O1000.nc"), live
    // folder "Live" over a directory with "a.nc".
    CCellSplitterWnd* OpenFixture() {
        const std::string programFile = folder_.Join("O1000.nc");
        std::ofstream(programFile) << "G0 X0\n";
        const std::string liveDir = folder_.Join("live");
        std::filesystem::create_directory(liveDir);
        std::ofstream(liveDir + "/a.nc") << "G0\n";
        const std::string database = folder_.Join("plant.zsdb");
        CGuid scheduleGuid;
        {
            CScheduleConnection db;
            std::string message;
            EXPECT_TRUE(db.CreateDatabase(database, "", nullptr, &message)) << message;
            EXPECT_TRUE(db.CreateSchedule("Night", nullptr, &message)) << message;
            scheduleGuid = db.GetScheduleGuid();
            CScheduleFileItem item;
            EXPECT_TRUE(item.CreateNew(nullptr, nullptr));
            item.SetFileName(programFile);
            item.SetCommandName("Send part");
            EXPECT_TRUE(db.PutFile(0, &item));
            db.CloseDatabase(nullptr, nullptr);
        }
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto schedule = std::make_unique<CScheduleNode>();
        schedule->SetName("Night");
        schedule->SetGuid(scheduleGuid);
        schedule->SetDatabaseLinked(true);
        schedule->SetDatabaseFile(database);
        schedule->SetScheduleName("Night");
        root.AddTail(PlantWithMill(std::move(schedule)));
        root.AddTail(ProgramsFolder(programFile));
        auto live = std::make_unique<CLiveFolderNode>(liveDir, "", "");
        live->SetName("Live");
        root.AddTail(std::move(live));
        doc.AttachNodes(&root);
        EXPECT_TRUE(doc.OnSaveDocument(folder_.Join("Fixture.zxp")));
        return Open(folder_.Join("Fixture.zxp"));
    }

    CCellSplitterWnd* Open(const std::string& path) {
        CCellSplitterWnd* child = OpenDocument(path);
        if (child != nullptr) {
            list = child->GetListPane();
            child->Maximize();
            ProcessPendingEvents();
        }
        return child;
    }

    // A click on the node's tree item (shown and scrolled into view first).
    bool ClickNode(RealInput& input, CCellNodeBase* node) {
        const wxTreeItemId item = tree->FindNodeItem(node);
        if (!item.IsOk())
            return false;
        tree->EnsureVisible(item);
        ProcessPendingEvents();
        wxRect rect;
        if (!tree->GetBoundingRect(item, rect, true))
            return false;
        return input.Click(*tree, rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2)) &&
               tree->GetItemNode(tree->GetSelection()) == node;
    }
    bool ClickNode(RealInput& input, const std::string& name) { return ClickNode(input, FindNode(name)); }

    bool ClickRow(RealInput& input, long row) {
        list->EnsureVisible(row);
        ProcessPendingEvents();
        wxRect rect;
        if (!list->GetItemRect(row, rect))
            return false;
        return input.Click(*list, wxPoint(rect.x + 20, rect.y + rect.height / 2));
    }

    // A key that reaches the list, wherever the pane in front is.
    void PressInList(int keyCode) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = keyCode;
        key.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(key);
        ProcessPendingEvents();
    }

    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (long i = 0; i < list->GetItemCount(); ++i)
            rows.push_back(list->GetItemText(i).utf8_str().data());
        return rows;
    }
    // The names a parent's list shows: its children as the list lists them.
    static std::vector<std::string> ChildNames(const CCellNodeBase& node) {
        std::vector<std::string> names;
        for (NodePosition pos = node.GetHeadPosition(); pos;)
            if (const CCellNodeBase* child = node.GetNext(pos); child->IsAccessible())
                names.push_back(child->GetName());
        return names;
    }
    // Every column shown is wide enough to read, and together they take the pane's width (files
    // share it in fifths over four columns, schedules in sevenths over six).
    void ExpectReadableColumns(const std::string& where) const {
        ASSERT_GT(list->GetColumnCount(), 0) << where;
        int total = 0;
        for (int i = 0; i < list->GetColumnCount(); ++i) {
            EXPECT_GT(list->GetColumnWidth(i), 20) << where << ", column " << i;
            total += list->GetColumnWidth(i);
        }
        EXPECT_GE(total, list->GetClientSize().x * 4 / 5 - 10) << where;
    }

    // Every toolbar button whose command the document's menus offer shows what the menu item
    // shows when the user opens that menu.
    void ExpectToolbarAsMenus(CCellSplitterWnd& child, const std::string& where) {
        wxToolBar* toolbar = frame->GetToolBar();
        ASSERT_NE(toolbar, nullptr);
        wxMenuBar* bar = child.GetMenuBar();
        ASSERT_NE(bar, nullptr);
        int compared = 0;
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            wxMenu* menu = bar->GetMenu(i);
            menu->UpdateUI(&child);
            for (size_t t = 0; t < toolbar->GetToolsCount(); ++t) {
                const wxToolBarToolBase* tool = toolbar->GetToolByPos(static_cast<int>(t));
                if (tool->IsSeparator())
                    continue;
                if (const wxMenuItem* item = menu->FindItem(tool->GetId()); item != nullptr) {
                    ++compared;
                    // As GTK sees it too: a button whose toolbar is insensitive takes no click.
                    EXPECT_EQ(gtk_geometry::IsToolSensitive(*toolbar, tool->GetId()), item->IsEnabled())
                        << where << ": GTK's button " << FromWxId(tool->GetId());
                    EXPECT_EQ(toolbar->GetToolEnabled(tool->GetId()), item->IsEnabled())
                        << where << ": " << FromWxId(tool->GetId()) << " \""
                        << item->GetItemLabelText().utf8_str().data() << "\" in "
                        << bar->GetMenuLabelText(i).utf8_str().data();
                }
            }
        }
        EXPECT_GT(compared, 10) << where;
    }

    // Every toolbar button's state, in the toolbar's order.
    static std::vector<bool> ToolStates(const wxToolBar& toolbar) {
        std::vector<bool> states;
        for (size_t t = 0; t < toolbar.GetToolsCount(); ++t)
            states.push_back(toolbar.GetToolByPos(static_cast<int>(t))->IsEnabled());
        return states;
    }

    // The questions the commands ask, and the boxes of the plug-ins the sample names and this
    // machine lacks, are answered here.
    FakeUserInterface answers;
    ScopedUserInterface answersScope{answers};
    test_support::ScopedTempDir folder_;
    CCellListView* list = nullptr;
};

TEST_F(OperatorInputTest, AClickOnADatabaseScheduleListsItsFilesOnce) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    ASSERT_TRUE(ClickNode(input, "Night"));
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Night"));
    EXPECT_EQ(Rows(), std::vector<std::string>{folder_.Join("O1000.nc")});
    ASSERT_EQ(list->GetColumnCount(), 6);  // the schedule layout
    EXPECT_EQ(list->GetItemText(0, 1), "Send part");
}

TEST_F(OperatorInputTest, DeleteAndF2ActOnWhatThePaneLastClickedShowsNow) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    ASSERT_TRUE(ClickNode(input, "Mill 1"));
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Send part", "Night"}));
    ASSERT_TRUE(ClickRow(input, 0));
    EXPECT_EQ(child->GetActivePane(), list);
    for (const char* name : {"Live", "Programs"}) {
        ASSERT_TRUE(ClickNode(input, name));
        EXPECT_EQ(child->GetActivePane(), tree) << name;
        answers.ScriptAnswers({IDNO});
        const size_t asked = answers.Texts().size();
        ASSERT_TRUE(input.Key(WXK_DELETE));
        ASSERT_EQ(answers.Texts().size(), asked + 1) << name;
        EXPECT_EQ(answers.Texts().back(), "Are you sure you want to delete " + std::string(name) + "?");
        // F2 edits the name of the node clicked, in the tree; Escape leaves it as it was.
        ASSERT_TRUE(input.Key(WXK_F2));
        ASSERT_NE(tree->GetEditControl(), nullptr) << name;
        EXPECT_EQ(tree->GetEditControl()->GetValue(), name);
        EXPECT_EQ(list->GetEditControl(), nullptr) << name;
        ASSERT_TRUE(input.Key(WXK_ESCAPE));
        EXPECT_TRUE(RunEventsUntil([&] { return tree->GetEditControl() == nullptr; })) << name;
        // The same keys where the focus stayed in the list (a window manager may keep it there
        // while the click made the tree the pane in front): they act on the tree all the same.
        ASSERT_EQ(child->GetActivePane(), tree);
        answers.ScriptAnswers({IDNO});
        PressInList(WXK_DELETE);
        EXPECT_EQ(answers.Texts().size(), asked + 2) << name;
        EXPECT_EQ(answers.Texts().back(), "Are you sure you want to delete " + std::string(name) + "?");
        PressInList(WXK_F2);
        ASSERT_NE(tree->GetEditControl(), nullptr) << name;
        EXPECT_EQ(tree->GetEditControl()->GetValue(), name);
        EXPECT_EQ(list->GetEditControl(), nullptr) << name;
        tree->EndEditLabel(tree->GetSelection(), true);
        ProcessPendingEvents();
    }
    EXPECT_NE(FindNode("Send part"), nullptr);
    // The list's own rows: Del there asks about the row clicked in it, and Yes deletes it.
    ASSERT_EQ(Rows(), std::vector<std::string>{"O1000.nc"});
    ASSERT_TRUE(ClickRow(input, 0));
    EXPECT_EQ(child->GetActivePane(), list);
    ASSERT_TRUE(input.Key(WXK_F2));
    ASSERT_NE(list->GetEditControl(), nullptr);
    EXPECT_EQ(list->GetEditControl()->GetValue(), "O1000.nc");
    ASSERT_TRUE(input.Key(WXK_ESCAPE));
    EXPECT_TRUE(RunEventsUntil([&] { return list->GetEditControl() == nullptr; }));
    answers.ScriptAnswers({IDYES});
    ASSERT_TRUE(input.Key(WXK_DELETE));
    EXPECT_EQ(answers.Texts().back(), "Are you sure you want to delete O1000.nc?");
    EXPECT_EQ(FindNode("O1000.nc"), nullptr);
    EXPECT_TRUE(Rows().empty());
}

// Rename from the Edit menu, from the toolbar and by F2 does the same for a list row clicked: the
// row's name is edited in place, and what is typed there becomes the node's name.
TEST_F(OperatorInputTest, RenameFromTheEditMenuTheToolbarOrF2EditsTheListRowClicked) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    wxMenuBar* bar = child->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const int renameTool = ToWxId(tree_cmd::kRename);
    ASSERT_TRUE(ClickNode(input, "Programs"));
    const std::vector<std::pair<const char*, std::function<bool()>>> ways = {
        {"toolbar",
         [&] {
             const wxPoint centre = gtk_geometry::ToolScreenCentre(*toolbar, renameTool);
             return centre != wxDefaultPosition && input.ClickUntil(*toolbar, toolbar->ScreenToClient(centre),
                                                                    [&] { return list->GetEditControl() != nullptr; });
         }},
        {"Edit menu", [&] { return ChooseMenuItem(*bar, "Edit", tree_cmd::kRename); }},
        {"F2", [&] { return input.Key(WXK_F2); }}};
    std::string name = "O1000.nc";
    for (const auto& [way, use] : ways) {
        ASSERT_EQ(Rows(), std::vector<std::string>{name}) << way;
        ASSERT_TRUE(ClickRow(input, 0)) << way;
        ASSERT_EQ(child->GetActivePane(), list) << way;
        ExpectToolbarAsMenus(*child, way);
        EXPECT_TRUE(toolbar->GetToolEnabled(renameTool)) << way << ": the toolbar's Rename is grey";
        ASSERT_TRUE(use()) << way;
        ASSERT_TRUE(RunEventsUntil([&] { return list->GetEditControl() != nullptr; })) << way << " edits nothing";
        EXPECT_EQ(list->GetEditControl()->GetValue(), name) << way;
        EXPECT_EQ(tree->GetEditControl(), nullptr) << way;
        name = std::string("renamed by ") + way;
        list->GetEditControl()->SetValue(name);
        ASSERT_TRUE(input.Key(WXK_RETURN)) << way;
        ASSERT_TRUE(RunEventsUntil([&] { return list->GetEditControl() == nullptr; })) << way;
        EXPECT_NE(FindNode(name), nullptr) << way;
    }
    EXPECT_EQ(Rows(), std::vector<std::string>{name});
}

// A click on what a pane already shows selected makes it the selection the menus follow again,
// though the pane's own selection does not change.
TEST_F(OperatorInputTest, AClickOnThePanesOwnSelectionMakesItTheDocumentsSelectionAgain) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    const auto newMenuOffers = [&] {
        std::vector<std::string> texts;
        for (const wxMenuItem* item : child->GetNewPopup()->GetMenuItems())
            if (item->IsEnabled() && !item->IsSeparator())
                texts.push_back(item->GetItemLabelText().utf8_str().data());
        return texts;
    };
    ASSERT_TRUE(ClickNode(input, "Mill 1"));
    const std::vector<std::string> machineOffers = newMenuOffers();
    ASSERT_FALSE(machineOffers.empty());
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Send part", "Night"}));
    // The list's rows go when another node is chosen in the tree: the row that had the focus is
    // not chosen on its way out.
    ASSERT_TRUE(ClickRow(input, 0));
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Send part"));
    ASSERT_TRUE(ClickNode(input, "Programs"));
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Programs"));
    ASSERT_TRUE(ClickNode(input, "Mill 1"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ClickRow(input, 0));
        EXPECT_EQ(Model().GetSelectedNode(), FindNode("Send part")) << round;
        EXPECT_NE(newMenuOffers(), machineOffers) << round;
        // The tree still shows the machine selected: a click on it gives it back to the menus.
        ASSERT_TRUE(ClickNode(input, "Mill 1"));
        EXPECT_EQ(Model().GetSelectedNode(), FindNode("Mill 1")) << round;
        EXPECT_EQ(newMenuOffers(), machineOffers) << round;
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Send part", "Night"})) << round;
        answers.ScriptAnswers({IDNO});
        ASSERT_TRUE(input.Key(WXK_DELETE));
        EXPECT_EQ(answers.Texts().back(), "Are you sure you want to delete Mill 1?") << round;
    }
}

TEST_F(OperatorInputTest, CtrlXCAndVInTheTreeCutCopyAndPasteTheSelectedNode) {
    GetCellClipboardFormats().RegisterFormats();
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    CCellNodeBase* root = Model().GetRootNode();
    ASSERT_TRUE(ClickNode(input, "Programs"));
    ASSERT_TRUE(input.Key('C', wxMOD_CONTROL));
    ASSERT_TRUE(ClickNode(input, "Plant"));
    ASSERT_TRUE(input.Key('V', wxMOD_CONTROL));
    EXPECT_EQ(ChildNames(*FindNode("Plant")), (std::vector<std::string>{"Programs", "Cell A"}));
    // Cut asks as Delete does; Yes takes the node away, Paste puts it under the selection.
    ASSERT_TRUE(ClickNode(input, "Live"));
    answers.ScriptAnswers({IDYES});
    ASSERT_TRUE(input.Key('X', wxMOD_CONTROL));
    EXPECT_EQ(answers.Texts(), std::vector<std::string>{"Are you sure you want to delete Live?"});
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"Plant", "Programs"}));
    ASSERT_TRUE(ClickNode(input, "Cell A"));
    ASSERT_TRUE(input.Key('V', wxMOD_CONTROL));
    EXPECT_EQ(ChildNames(*FindNode("Cell A")), (std::vector<std::string>{"Live", "Mill 1"}));
}

TEST_F(OperatorInputTest, ColumnsTheUserNeverSizedFollowThePanesWidth) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    // At the start the list shows the root's children.
    EXPECT_EQ(Rows(), ChildNames(*Model().GetRootNode()));
    ExpectReadableColumns("at the start");
    for (const char* name : {"Plant", "Mill 1", "Programs", "Night", "Plant"}) {
        ASSERT_TRUE(ClickNode(input, name));
        ExpectReadableColumns(name);
    }
    // A narrower pane: the columns follow.
    const int before = list->GetColumnWidth(0);
    child->GetInnerSplitter()->SetSashPosition(child->GetInnerSplitter()->GetSashPosition() + 150);
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetColumnWidth(0) < before; }));
    ExpectReadableColumns("after the sash moved");
    // A folder added under the shown group through New > Folder shows in its list at once.
    ASSERT_TRUE(ClickNode(input, "Plant"));
    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
    wxTEST_DIALOG(Command(tree_cmd::kNewFolder), ExpectSheet([](CWizardSheetDialog& dialog) {
                      auto* name = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(1148));
                      ASSERT_NE(name, nullptr);
                      name->SetValue("Fixtures");
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Fixtures", "Cell A"}));
    ExpectReadableColumns("after New > Folder");
}

// The toolbar as the X server shows it, not as the toolkit believes it drew it: after a click on a
// tree node the buttons show the state the click gave them (on GTK a button whose state changed
// kept its old picture until something else painted the toolbar).
TEST_F(OperatorInputTest, TheToolbarIsPaintedInTheStateAClickedNodeGivesItsButtons) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    XTestConnection screen;
    ASSERT_TRUE(screen.Ok());
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    const auto shown = [&] { return screen.ReadScreen(toolbar->GetScreenRect()); };
    const auto same = [](const wxImage& a, const wxImage& b) {
        return a.GetSize() == b.GetSize() &&
               std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
    };
    // Cut, Copy and Delete are off for the root and on for the building.
    CCellNodeBase* const nodes[] = {Model().GetRootNode(), FindNode("Plant")};
    struct Painted {
        std::vector<bool> states;
        wxImage picture;
    };
    // What each node's toolbar looks like: painted whole and at once, as when the window is shown
    // again, whatever a change of state paints.
    std::vector<Painted> painted;
    for (CCellNodeBase* node : nodes) {
        ASSERT_TRUE(ClickNode(input, node)) << node->GetName();
        ExpectToolbarAsMenus(*child, node->GetName());
        toolbar->Refresh();
        toolbar->Update();
        painted.push_back({ToolStates(*toolbar), shown()});
        ASSERT_TRUE(painted.back().picture.IsOk());
    }
    ASSERT_NE(painted[0].states, painted[1].states);
    ASSERT_FALSE(same(painted[0].picture, painted[1].picture));
    // Each click changes the buttons' states: the screen shows the new ones once painting is done.
    for (const size_t i : {0u, 1u, 0u}) {
        const std::string where = "after a click on " + nodes[i]->GetName();
        ASSERT_TRUE(ClickNode(input, nodes[i])) << where;
        ExpectToolbarAsMenus(*child, where);
        ASSERT_EQ(ToolStates(*toolbar), painted[i].states) << where;
        EXPECT_TRUE(RunEventsUntil([&] { return same(shown(), painted[i].picture); }))
            << where << ": the toolbar still shows its buttons as they were before";
    }
}

TEST_F(OperatorInputTest, EveryNodeOfTheSampleClickedShowsItsChildrenAndAToolbarAsTheMenus) {
    document = OpenSample();
    ASSERT_NE(document, nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    tree = child->GetTreePane();
    list = child->GetListPane();
    child->Maximize();
    ProcessPendingEvents();
    RealInput input(*frame);
    EXPECT_EQ(Rows(), ChildNames(*Model().GetRootNode()));
    ExpectReadableColumns("at the start");
    ExpectToolbarAsMenus(*child, "at the start");
    int clicked = 0;
    std::vector<std::string> previousRows;
    std::function<void(CCellNodeBase*)> walk = [&](CCellNodeBase* node) {
        if (!node->IsShownInTree())
            return;
        const std::string where = "node " + node->GetName();
        ASSERT_TRUE(ClickNode(input, node)) << where;
        ++clicked;
        EXPECT_EQ(Model().GetSelectedNode(), node) << where;
        std::vector<std::string> rows = Rows();
        if (node->IsDynamic()) {
            EXPECT_EQ(rows.size(), list->Model().GetRowCount()) << where;  // its listing
        } else if (dynamic_cast<CCellParentNodeBase*>(node) != nullptr) {
            std::vector<std::string> children = ChildNames(*node);
            if (dynamic_cast<CFolderNode*>(node) != nullptr) {  // sorted by the list
                std::sort(rows.begin(), rows.end());
                std::sort(children.begin(), children.end());
            }
            EXPECT_EQ(rows, children) << where;
        } else {
            EXPECT_EQ(rows, previousRows) << where << ": a leaf keeps its parent's list";
        }
        previousRows = Rows();
        ExpectReadableColumns(where);
        ExpectToolbarAsMenus(*child, where);
        if (node->IsDynamic())
            return;  // its listed sub-folders are not part of the document
        std::vector<CCellNodeBase*> children;
        for (NodePosition pos = node->GetHeadPosition(); pos;)
            children.push_back(node->GetNext(pos));
        for (CCellNodeBase* next : children)
            walk(next);
    };
    walk(Model().GetRootNode());
    EXPECT_GT(clicked, 10);
}

// A click on a toolbar button carries out its command on the node the tree shows selected, as the
// Edit menu's item does.
TEST_F(OperatorInputTest, AClickOnAToolbarButtonCarriesOutItsCommandOnTheSelectedNode) {
    GetCellClipboardFormats().RegisterFormats();
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    RealInput input(*frame);
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    // A toolbar button's clicks go to GTK's button, not to wx's window: each waits for its effect.
    const auto clickTool = [&](uint32_t command, const std::function<bool()>& done) {
        const int id = ToWxId(command);
        EXPECT_TRUE(toolbar->GetToolEnabled(id)) << command;
        const wxPoint centre = gtk_geometry::ToolScreenCentre(*toolbar, id);
        return centre != wxDefaultPosition && input.ClickUntil(*toolbar, toolbar->ScreenToClient(centre), done);
    };
    ASSERT_TRUE(ClickNode(input, "Plant"));
    answers.ScriptAnswers({IDNO});
    EXPECT_TRUE(clickTool(node_menu_ids::kCmdDelete, [&] { return !answers.Texts().empty(); }))
        << "Delete asked nothing";
    EXPECT_EQ(answers.Texts(), std::vector<std::string>{"Are you sure you want to delete Plant?"});
    EXPECT_NE(FindNode("Plant"), nullptr);
    // Copy, then Paste with the root selected: a second "Programs" under the root.
    ASSERT_TRUE(ClickNode(input, "Programs"));
    const int paste = ToWxId(node_menu_ids::kCmdPaste);
    ASSERT_TRUE(clickTool(node_menu_ids::kCmdCopy, [&] { return toolbar->GetToolEnabled(paste); }))
        << "Copy left Paste off";
    ASSERT_TRUE(ClickNode(input, Model().GetRootNode()));
    const std::vector<std::string> before = ChildNames(*Model().GetRootNode());
    EXPECT_TRUE(clickTool(node_menu_ids::kCmdPaste, [&] { return ChildNames(*Model().GetRootNode()) != before; }))
        << "Paste added nothing";
    const std::vector<std::string> after = ChildNames(*Model().GetRootNode());
    EXPECT_EQ(std::count(after.begin(), after.end(), "Programs"), 2);
}

// The pointer comes to rest on the toolbar button at centre, from a point away from it, until the
// button's tooltip shows: a rest can go unanswered on a loaded machine (GTK asks once per rest), so
// a few rests are tried; false when no tooltip showed after any.
bool RestUntilTooltip(RealInput& input, wxFrame& frame, wxToolBar& toolbar, const wxPoint& centre) {
    for (int rest = 0; rest < 3; ++rest) {
        if (!input.Move(frame, frame.ScreenToClient(centre + wxPoint(0, 200))) ||
            !input.Move(toolbar, toolbar.ScreenToClient(centre)))
            return false;
        if (RunEventsUntil([] { return gtk_geometry::IsTooltipShown(); }, std::chrono::seconds(10)))
            return true;
    }
    return false;
}

// GTK shows the tooltip of a window under a modal dialog where the pointer rests, over the
// dialog: the Properties button's tooltip stood over the sheet the button had opened.
TEST_F(OperatorInputTest, NoToolbarTooltipShowsOverTheSheetAToolbarButtonOpened) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
    RealInput input(*frame);
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(ClickNode(input, Model().GetRootNode()));
    const int properties = ToWxId(node_menu_ids::kCmdProperties);
    ASSERT_TRUE(toolbar->GetToolEnabled(properties));
    gtk_geometry::TooltipRefusals refusals(gtk_geometry::ToolButtonWidget(*toolbar, properties));
    ASSERT_TRUE(refusals.Ok());
    const wxPoint centre = gtk_geometry::ToolScreenCentre(*toolbar, properties);
    ASSERT_NE(centre, wxDefaultPosition);
    // Resting on the button shows its tooltip.
    ASSERT_TRUE(RestUntilTooltip(input, *frame, *toolbar, centre));
    bool answered = false;
    ModalScript script;
    script.Then<CWizardSheetDialog>([&](CWizardSheetDialog* sheet) {
        // The pointer moves on the button again while the sheet holds the input: the button
        // answers GTK that it has no tooltip, where before its tooltip came over the sheet.
        const int refused = refusals.Count();
        ASSERT_TRUE(input.Move(*toolbar, toolbar->ScreenToClient(centre + wxPoint(2, 1))));
        ASSERT_TRUE(RunEventsUntil([&] { return refusals.Count() > refused || gtk_geometry::IsTooltipShown(); }));
        EXPECT_FALSE(gtk_geometry::IsTooltipShown()) << "a tooltip of the main window over the sheet";
        answered = true;
        PressButton(sheet, wxID_CANCEL);
    });
    ASSERT_TRUE(input.ClickUntil(*toolbar, toolbar->ScreenToClient(centre), [&] { return script.Shown() > 0; }));
    EXPECT_TRUE(answered);
    // With the sheet gone the button has its tooltip again.
    EXPECT_TRUE(RestUntilTooltip(input, *frame, *toolbar, centre));
    ASSERT_TRUE(input.Move(*frame, frame->ScreenToClient(centre + wxPoint(0, 200))));
}

// A tooltip already shown when a modal box opens goes with the opening, though the pointer stays
// where it rests: the "Refresh" tooltip came up while the user manager ran and stayed drawn under
// the login box that followed.
TEST_F(OperatorInputTest, ATooltipShownWhenAModalBoxOpensIsTakenAway) {
    ASSERT_NE(OpenFixture(), nullptr);
    RealInput input(*frame);
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    const wxPoint centre = gtk_geometry::ToolScreenCentre(*toolbar, ToWxId(cell_doc_commands::kRefresh));
    ASSERT_NE(centre, wxDefaultPosition);
    ASSERT_TRUE(RestUntilTooltip(input, *frame, *toolbar, centre));

    bool seen = false;
    ModalScript script;
    script.Then<wxDialog>([&](wxDialog* box) {
        // The box is mapped; whatever GTK still has to do for it runs first.
        RunEventsUntil([] { return !gtk_geometry::IsTooltipShown(); }, std::chrono::seconds(5));
        EXPECT_FALSE(gtk_geometry::IsTooltipShown()) << "the tooltip stayed with the box open";
        seen = true;
        box->EndModal(wxID_OK);
    });
    wxDialog box(frame, wxID_ANY, "Login");
    box.ShowModal();
    EXPECT_TRUE(seen);
    ASSERT_TRUE(input.Move(*frame, frame->ScreenToClient(centre + wxPoint(0, 200))));
}

// The texts the information pane shows.
std::vector<std::string> InfoTexts(wxWindow* window) {
    std::vector<std::string> texts;
    if (window == nullptr)
        return texts;
    if (auto* text = dynamic_cast<wxStaticText*>(window))
        texts.push_back(text->GetLabel().utf8_str().data());
    for (wxWindow* child : window->GetChildren())
        for (std::string& text : InfoTexts(child))
            texts.push_back(std::move(text));
    return texts;
}

// Next on a sheet until its last page shows.
void ToLastPage(CWizardSheetDialog& sheet) {
    const auto last = static_cast<int>(sheet.GetSheet().GetPageCount()) - 1;
    for (int active = sheet.GetSheet().GetActiveIndex(); active < last; active = sheet.GetSheet().GetActiveIndex()) {
        sheet.Press(wizard::kNextId);
        ASSERT_GT(sheet.GetSheet().GetActiveIndex(), active) << "Next stayed on page " << active;
    }
}

// A name changed in a Properties sheet shows at once in every pane that shows the node, whichever
// pane opened the sheet (the panes kept the old name, the tree too when the list opened it), and
// the document is modified. A command's and a remote folder's name page writes on Cancel as well:
// the name it wrote shows as after a Finish.
TEST_F(OperatorInputTest, ANameChangedInItsSheetShowsInEveryPane) {
    CWxTabDialogFactory tabs;
    ScopedTabDialogFactory tabsScope{tabs};
    ScopedEngineServices engine;
    engine_test::ProtocolsFolder protocols;
    protocols.Add(engine_test::kPages.file);
    ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));
    theGlobal.SetProtocolList(kProtocolListAdvanced);  // the test plug-in has a test object type
    ASSERT_NE(OpenFixture(), nullptr);
    // The command sends through the plug-in; a folder on a server lists through it.
    auto* command = dynamic_cast<CProtocolHeaderNode*>(FindNode("Send part"));
    ASSERT_NE(command, nullptr);
    std::unique_ptr<CCellNodeBase> protocol = engine_test::MakeProtocolNode(engine_test::kPages);
    ASSERT_TRUE(Model().InsertChildNode(command, nullptr, protocol, false));
    std::unique_ptr<CCellNodeBase> server = std::make_unique<CLiveFolderNode>(folder_.Path(), "", "");
    auto* remote = static_cast<CLiveFolderNode*>(server.get());
    remote->SetName("Server");
    remote->SetMode(kDynamicFolderRemote);
    std::shared_ptr<IDynamicFolderCommand> connection = CreateDynamicFolderCommand();
    ASSERT_NE(connection, nullptr);
    std::vector<std::unique_ptr<CCellNodeBase>> chain;
    chain.push_back(engine_test::MakeProtocolNode(engine_test::kPages));
    connection->AdoptProtocols(std::move(chain));
    remote->SetPrivateCommand(connection);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, server, false));
    tree->FillTree();
    ProcessPendingEvents();
    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
    RealInput input(*frame);
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    const int properties = ToWxId(node_menu_ids::kCmdProperties);
    const auto contains = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    struct Case {
        const char* what;
        bool fromList;  // else from the tree
        const char* before;
        const char* after;
        int sheetsBefore;  // sheets finished before the one with the name page
        bool cancel;       // the name page's sheet ends with Cancel, else with Finish
    };
    const Case cases[] = {
        {"a group from the tree", false, "Cell A", "Cell B", 0, false},
        {"a group from the list", true, "Cell B", "Cell C", 0, false},
        {"a command's second sheet cancelled", false, "Send part", "Send all", 1, true},
        {"a remote folder's protocol sheet cancelled", false, "Server", "Far server", 2, true},
    };
    for (const Case& c : cases) {
        const std::string where = c.what;
        CCellNodeBase* node = FindNode(c.before);
        ASSERT_NE(node, nullptr) << where;
        if (c.fromList) {
            ASSERT_TRUE(ClickNode(input, "Plant")) << where;
            ASSERT_EQ(Rows(), std::vector<std::string>{c.before}) << where;
            ASSERT_TRUE(ClickRow(input, 0)) << where;
        } else {
            ASSERT_TRUE(ClickNode(input, node)) << where;
        }
        ASSERT_TRUE(RunEventsUntil([&] { return contains(InfoTexts(info->GetTabWindow()), c.before); })) << where;
        Model().SetModifiedFlag(false);
        ModalScript script;
        for (int i = 0; i < c.sheetsBefore; ++i)
            script.Then<CWizardSheetDialog>([](CWizardSheetDialog* sheet) {
                ToLastPage(*sheet);
                sheet->Press(wizard::kFinishId);
            });
        script.Then<CWizardSheetDialog>([&](CWizardSheetDialog* sheet) {
            ToLastPage(*sheet);  // the name page
            auto* name = dynamic_cast<wxTextCtrl*>(sheet->FindWindow(CCellNamePage::kNameId));
            ASSERT_NE(name, nullptr);
            name->SetValue(c.after);
            sheet->Press(c.cancel ? wxID_CANCEL : wizard::kFinishId);
        });
        const wxPoint centre = gtk_geometry::ToolScreenCentre(*toolbar, properties);
        ASSERT_NE(centre, wxDefaultPosition) << where;
        ASSERT_TRUE(input.ClickUntil(*toolbar, toolbar->ScreenToClient(centre), [&] {
            return script.Shown() > c.sheetsBefore;
        })) << where;
        ProcessPendingEvents();
        ASSERT_EQ(node->GetName(), c.after) << where;
        EXPECT_EQ(tree->GetItemText(tree->FindNodeItem(node)).utf8_str().data(), std::string(c.after)) << where;
        if (c.fromList) {
            EXPECT_EQ(Rows(), std::vector<std::string>{c.after}) << where;
        }
        const std::vector<std::string> shown = InfoTexts(info->GetTabWindow());
        EXPECT_TRUE(contains(shown, c.after)) << where;
        EXPECT_FALSE(contains(shown, c.before)) << where;
        EXPECT_TRUE(Model().IsModified()) << where;
    }
}

// A schedule file's row shows the command, copies and status its Properties sheet (opened from
// the list) set, at once: the row kept the old command while the database and the node held the
// new one.
TEST_F(OperatorInputTest, AScheduleFilesRowShowsTheCommandItsSheetChose) {
    ASSERT_NE(OpenFixture(), nullptr);
    std::unique_ptr<CCellNodeBase> other = std::make_unique<CProtocolHeaderNode>();
    other->SetName("Send other");
    ASSERT_TRUE(Model().InsertChildNode(static_cast<CCellParentNodeBase*>(FindNode("Mill 1")), nullptr, other, false));
    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
    RealInput input(*frame);
    ASSERT_TRUE(ClickNode(input, "Night"));
    ASSERT_EQ(Rows().size(), 1u);
    const auto row = [&] {
        std::vector<std::string> texts;
        for (int column = 1; column < list->GetColumnCount(); ++column)
            texts.push_back(list->GetItemText(0, column).utf8_string());
        return texts;
    };
    ASSERT_FALSE(row().empty());
    ASSERT_EQ(row().front(), "Send part");
    ASSERT_TRUE(ClickRow(input, 0));
    ModalScript script;
    script.Then<CWizardSheetDialog>([](CWizardSheetDialog* sheet) {
        auto* commands = dynamic_cast<wxChoice*>(sheet->FindWindow(CScheduleFilePropPage::kCommandListId));
        ASSERT_NE(commands, nullptr);
        const int index = commands->FindString("Send other");
        ASSERT_NE(index, wxNOT_FOUND);
        Choose(commands, index);
        Choose(dynamic_cast<wxChoice*>(sheet->FindWindow(CScheduleFilePropPage::kStatusListId)), 0);  // Hold
        sheet->Press(wizard::kFinishId);
    });
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    const wxPoint centre = gtk_geometry::ToolScreenCentre(*toolbar, ToWxId(node_menu_ids::kCmdProperties));
    ASSERT_NE(centre, wxDefaultPosition);
    ASSERT_TRUE(input.ClickUntil(*toolbar, toolbar->ScreenToClient(centre), [&] { return script.Shown() > 0; }));
    ProcessPendingEvents();
    CCellNodeBase* schedule = FindNode("Night");
    auto* file = dynamic_cast<CScheduleFileNode*>(schedule->GetAt(schedule->GetHeadPosition()));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetCommandName(), "Send other");
    const std::vector<std::string> shown = row();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], "Send other");
    EXPECT_EQ(shown[4], ScheduleStatusText(file->GetStatus()));
    EXPECT_TRUE(Model().IsModified());
}

// A click on a zip folder whose archive is damaged: the tree and the list both answer the click,
// yet the archive is read once and one box says what is wrong with which archive.
TEST_F(OperatorInputTest, AClickOnADamagedArchiveShowsOneBoxNamingIt) {
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    ASSERT_NE(OpenFixture(), nullptr);
    const std::string archive = folder_.Join("parts.zip");
    std::ofstream(archive, std::ios::binary) << "PK\x03\x04 this is not a zip archive";
    auto made = std::make_unique<CZipFolderNode>();
    made->SetName("Parts");
    made->SetZipPath(archive);
    CZipFolderNode* zip = made.get();
    std::unique_ptr<CCellNodeBase> node = std::move(made);
    ASSERT_TRUE(Model().InsertChildNode(Model().GetRootNode(), nullptr, node, true));
    tree->FillTree();
    ProcessPendingEvents();
    const size_t boxes = answers.Texts().size();
    RealInput input(*frame);
    ASSERT_TRUE(ClickNode(input, zip));
    // Settled: nothing queued or running on the folder's queue, nothing waiting to be handed over.
    CCommandTaskQueue& queue = zip->GetTaskQueue();
    ASSERT_TRUE(RunEventsUntil([&] {
        DrainCallAfters();
        return queue.GetQueuedTaskCount() == 0 && !queue.GetBusyEvent().IsSet() &&
               InstalledService<CallAfterQueue>::Get().GetPendingCount() == 0 &&
               Rows() == std::vector<std::string>{"ERROR: Cannot Load Directory!"};
    })) << Rows().size();
    const std::vector<std::string> texts = answers.Texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(boxes), texts.end()),
              std::vector<std::string>{"Unzip error: structure error in zip file!\n" + archive});
}

}  // namespace
