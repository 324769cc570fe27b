#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/splitter.h>
#include <wx/testing.h>

#include <fstream>
#include <functional>
#include <set>

#include "cell_frame_test.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/node_images.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "celltree/tab_dialog_factory.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "explorer/cell_view_logic.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "explorer/tree_hints.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/wx_file_dialog.h"
#include "shell/selection_menus.h"
#include "support/recording_file_dialogs.h"
#include "support/running_flag.h"

namespace {

// A tab that records the hints it is handed.
class RecordingTab : public CCellTabDialog, public ICellTabWindow {
public:
    RecordingTab(CellTabKind kind, CCellNodeBase* node, CellParentWindow parent) : CCellTabDialog(kind, node, parent) {}
    wxWindow* CreateTab(wxWindow* parent) override { return new wxPanel(parent); }
    // A call without a hint is recorded as type 0, so it still counts as received.
    void OnNodeHint(CCellHint* hint, uint32_t code) override {
        received.emplace_back(hint != nullptr ? hint->m_Type : 0, code);
    }
    // Pairs of hint type and code in order of arrival; a test clears the list to count just what
    // comes next.
    std::vector<std::pair<int, uint32_t>> received;
};

// Gives the information pane RecordingTab objects, so a test can cast the pane's tab back and read
// what reached it. The count tells a kept tab from a rebuilt one: it rises with each tab made.
class RecordingTabs : public ITabDialogFactory {
public:
    std::unique_ptr<CCellTabDialog> CreateTab(CellTabKind kind, CCellNodeBase* node, CellParentWindow parent) override {
        ++made;
        return std::make_unique<RecordingTab>(kind, node, parent);
    }
    int made = 0;
};

// A folder whose busy flag the test sets.
class BusyFolder : public CFolderNode {
public:
    bool IsRunning() const override { return running; }
    bool IsBusy() const override { return running; }
    // The folder is busy from construction; a test lowers the flag itself when it wants an idle
    // node.
    RunningFlag running{this, true};
};

// Records the display-state hints a document delivers.
class StateSpy : public IDocumentView {
public:
    // Both the wrapper and the cell hint inside it may be null, so each is checked before the type
    // is read; hints of other types are dropped.
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        if (hint != nullptr && hint->GetHint() != nullptr && hint->GetHint()->m_Type == HINT_DISPLAY_STATE)
            states.push_back(hint->GetHint()->m_Value);
    }
    std::vector<int> states;
};

// Adds the every-kind document to the cell frame fixture. The test framework builds a new fixture
// object for each test, so each gets its own folder and file.
class ExplorerWindowTest : public CellFrameTest {
protected:
    // Returns the path of the written document, ready for opening. The second path is the one the
    // fixture's O1000.nc node refers to.
    std::string WriteFixture() {
        return WriteEveryKindFixture(folder_.Join("Fixture.zxp"), GuiTestFolder() + "/O1000.nc");
    }

    CCellSplitterWnd* OpenFixture() { return OpenDocument(WriteFixture()); }

    test_support::ScopedTempDir folder_;
};

TEST_F(ExplorerWindowTest, EveryShownNodeKindHasItsItemAndPictureFileLikeNodesHaveNone) {
    ASSERT_NE(OpenFixture(), nullptr);
    ASSERT_NE(tree, nullptr);
    // The root is expanded; deeper items come on expanding.
    EXPECT_TRUE(tree->IsExpanded(tree->GetRootItem()));
    // Collecting labels walks the items that exist, and those below an unexpanded item may not
    // exist yet, so everything is expanded first.
    tree->DoCommand(tree_cmd::kExpandAll);
    std::vector<std::string> labels;
    CollectTreeLabels(*tree, tree->GetRootItem(), labels);
    EXPECT_EQ(labels, (std::vector<std::string>{"Plant", "Cell A", "Mill 1", "Send part", "Night shift", "Programs",
                                                "Status"}));
    // Each kind shows its own picture; the selected picture is the pair's second one.
    std::set<int> images;
    for (const char* name : {"Plant", "Cell A", "Mill 1", "Send part", "Night shift", "Programs", "Status"}) {
        const wxTreeItemId item = tree->FindNodeItem(FindNode(name));
        ASSERT_TRUE(item.IsOk()) << name;
        const int normal = tree->GetItemImage(item, wxTreeItemIcon_Normal);
        EXPECT_GE(normal, 0) << name;
        EXPECT_NE(normal, tree->GetItemImage(item, wxTreeItemIcon_Selected)) << name;
        // Expanded or not, a selected item shows its selected picture.
        EXPECT_EQ(tree->GetItemImage(item, wxTreeItemIcon_SelectedExpanded),
                  tree->GetItemImage(item, wxTreeItemIcon_Selected))
            << name;
        // The set drops duplicates: if two of the seven kinds shared a picture, its size would be
        // 6 and the check after the loop would fail.
        images.insert(normal);
    }
    EXPECT_EQ(images.size(), 7u);
    for (const char* name : {"O1000.nc", "Manual", "part1.nc"})
        EXPECT_FALSE(tree->FindNodeItem(FindNode(name)).IsOk()) << name;
    // Collapsing the root is refused.
    tree->Collapse(tree->GetRootItem());
    EXPECT_TRUE(tree->IsExpanded(tree->GetRootItem()));
}

// Only the command is given a state here; the machine has to take it over from the command's hint.
TEST_F(ExplorerWindowTest, AStateHintOfACommandMovesTheCommandAndItsMachine) {
    ASSERT_NE(OpenFixture(), nullptr);
    CCellNodeBase* command = FindNode("Send part");
    CCellNodeBase* machine = FindNode("Mill 1");
    const wxTreeItemId commandItem = tree->FindNodeItem(command);  // inserts the path on demand
    ASSERT_TRUE(commandItem.IsOk());
    const wxTreeItemId machineItem = tree->FindNodeItem(machine);
    command->SetState(2);
    // Setting the state and announcing it are separate steps: the tree changes its picture when
    // the hint is delivered, which the event pump below brings about.
    Model().PostStateHint(command, 2, nullptr);
    ProcessPendingEvents();
    // Item states count from zero while node states shown with a picture count from 1, so state 2
    // appears as item state 1.
    EXPECT_EQ(tree->GetItemState(commandItem), 1);
    EXPECT_EQ(machine->GetState(), 2);
    EXPECT_EQ(tree->GetItemState(machineItem), 1);
    // A value outside 1..9 shows no state picture.
    command->SetState(12);
    Model().PostStateHint(command, 12, nullptr);
    ProcessPendingEvents();
    EXPECT_EQ(tree->GetItemState(commandItem), wxTREE_ITEMSTATE_NONE);
}

TEST_F(ExplorerWindowTest, RenameInPlaceRenamesTheNodeAndMarksTheDocument) {
    ASSERT_NE(OpenFixture(), nullptr);
    Select("Programs");
    // The item is kept because the node's name changes below, while the item stays the same.
    const wxTreeItemId item = tree->GetSelection();
    // A slow second click asks for a label edit too: only the Rename command may start one.
    wxTreeEvent click(wxEVT_TREE_BEGIN_LABEL_EDIT, tree, item);
    // The event is sent by hand as the native control would send it; the handler must veto it,
    // which IsAllowed then reports.
    tree->ProcessWindowEvent(click);
    EXPECT_FALSE(click.IsAllowed());
    EXPECT_FALSE(tree->IsEditingLabel());
    // F2 is the Rename command's key.
    wxTreeEvent key(wxEVT_TREE_KEY_DOWN, tree);
    wxKeyEvent f2(wxEVT_KEY_DOWN);
    f2.m_keyCode = WXK_F2;
    // The tree's key event carries the ordinary key event inside it, and the key code is read from
    // there.
    key.SetKeyEvent(f2);
    tree->ProcessWindowEvent(key);
    EXPECT_TRUE(tree->IsEditingLabel());
    ASSERT_NE(tree->GetEditControl(), nullptr);
    tree->GetEditControl()->SetValue("Part programs");
    // False means the changes are not discarded, so the typed text is taken as the new name.
    tree->EndEditLabel(item, false);
    ProcessPendingEvents();
    EXPECT_FALSE(tree->IsEditingLabel());
    EXPECT_EQ(tree->GetItemText(item), "Part programs");
    EXPECT_EQ(FindNode("Part programs"), tree->GetItemNode(item));
    EXPECT_TRUE(Model().IsModified());
    // A cancelled edit changes nothing.
    wxTreeEvent cancelled(wxEVT_TREE_END_LABEL_EDIT, tree, item);
    cancelled.SetEditCanceled(true);
    tree->ProcessWindowEvent(cancelled);
    EXPECT_NE(FindNode("Part programs"), nullptr);
}

// Every static text below a window, depth first.
void CollectStaticTexts(wxWindow& window, std::vector<wxString>& texts) {
    // The window itself is tested before its children, so a static text passed as the starting
    // window is collected too.
    if (auto* text = dynamic_cast<wxStaticText*>(&window))
        texts.push_back(text->GetLabelText());
    for (wxWindow* child : window.GetChildren())
        CollectStaticTexts(*child, texts);
}

// No line break, control or bidirectional control left to obey.
bool ObeysNothing(const wxString& text) {
    for (wxUniChar c : text) {
        const wxUniChar::value_type v = c.GetValue();
        // Besides the ASCII and C1 controls, the ranges take in the bidirectional marks,
        // embeddings, overrides and isolates and the Unicode line and paragraph separators. U+202E
        // lies in 0x202A to 0x202E and fails the text; the same character spelled out as a
        // backslash, u and four digits is plain ASCII and passes.
        if (v < 0x20 || (v >= 0x7F && v < 0xA0) || v == 0x061C || v == 0x200E || v == 0x200F ||
            (v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069) || v == 0x2028 || v == 0x2029)
            return false;
    }
    return true;
}

// A name with a line break or a right-to-left override is drawn with them visible wherever it is
// drawn: tree, list, information pane, properties title, the document's tab and title; a label
// edit left as shown keeps the stored name.
TEST_F(ExplorerWindowTest, NamesShowTheirControlCharactersInsteadOfObeyingThem) {
    const std::string folderName = "Prog\r\nrams";
    // The bytes E2 80 AE are U+202E in UTF-8. The literal is split because a hex escape takes
    // every hex digit that follows: without the break, the c of "cn" would be read as part of the
    // last escape.
    const std::string fileName =
        "cn\xE2\x80\xAE"
        "cn.exe";
    // Split for the same reason: the e of "exe" is a hex digit too.
    const std::string documentPath = folder_.Join(
        "W\xE2\x80\xAE"
        "exe.zxp");
    CCellSplitterWnd* child = OpenDocument(WriteEveryKindFixture(documentPath, GuiTestFolder() + "/O1000.nc"));
    ASSERT_NE(child, nullptr);
    CCellNodeBase* folder = FindNode("Programs");
    CCellNodeBase* file = FindNode("O1000.nc");
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(RenameNode(Model(), *folder, folderName, nullptr));
    ASSERT_TRUE(RenameNode(Model(), *file, fileName, nullptr));
    ProcessPendingEvents();

    const wxTreeItemId item = tree->FindNodeItem(folder);
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(tree->GetItemText(item), "Prog\\x0D\\x0Arams");
    // Nodes are looked up by the stored name, control characters included, not by the text the
    // tree draws.
    Select(folderName);
    CCellListView* list = child->GetListPane();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0), "cn\\u202Ecn.exe");

    std::vector<wxString> texts;
    CollectStaticTexts(*child->GetInfoPane(), texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Prog\\x0D\\x0Arams"), texts.end());
    for (const wxString& text : texts)
        EXPECT_TRUE(ObeysNothing(text)) << text;
    // The title for an empty name is just the fixed part, so the expected text is the spelled-out
    // name followed by that part, whatever its wording.
    EXPECT_EQ(PropertiesTitle(fileName), "cn\\u202Ecn.exe" + PropertiesTitle(""));

    for (const wxString& title : {document->GetUserReadableName(), child->GetTitle()}) {
        EXPECT_TRUE(ObeysNothing(title)) << title;
        EXPECT_NE(title.Find("W\\u202Eexe.zxp"), wxNOT_FOUND) << title;
    }

    // F2 and Return without a change: the label editor held the shown name, the node keeps its own.
    tree->SelectItem(item);
    ProcessPendingEvents();
    tree->DoCommand(tree_cmd::kRename);
    ASSERT_NE(tree->GetEditControl(), nullptr);
    EXPECT_EQ(tree->GetEditControl()->GetValue(), "Prog\\x0D\\x0Arams");
    tree->EndEditLabel(item, false);
    ProcessPendingEvents();
    // Had the editor's text been stored as it stood, the name would now hold literal backslashes
    // in place of the line break.
    EXPECT_EQ(folder->GetName(), folderName);
}

// A name far longer than the information pane is wide is cut there, never drawn past its edge.
TEST_F(ExplorerWindowTest, ALongNameStaysInsideTheInformationPane) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    // W is among the widest letters, so 302 of them exceed the pane in a proportional font as
    // well.
    const std::string longName(302, 'W');
    for (const char* name : {"Programs", "Mill 1", "Status"}) {
        SCOPED_TRACE(name);
        CCellNodeBase* node = FindNode(name);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(RenameNode(Model(), *node, longName, nullptr));
        ProcessPendingEvents();
        Select(longName);
        ProcessPendingEvents();
        wxWindow* pane = child->GetInfoPane();
        std::vector<wxStaticText*> labels;
        // A std::function rather than a plain lambda, since it has to call itself for the child
        // windows. Labels not on screen are left out, as their positions say nothing about what is
        // drawn.
        std::function<void(wxWindow&)> collect = [&](wxWindow& window) {
            if (auto* text = dynamic_cast<wxStaticText*>(&window); text != nullptr && text->IsShownOnScreen())
                labels.push_back(text);
            for (wxWindow* inner : window.GetChildren())
                collect(*inner);
        };
        collect(*pane);
        bool named = false;
        const int right = pane->GetScreenRect().GetRight();
        for (wxStaticText* label : labels) {
            // The label must still hold the whole name: the cut is one of drawing and size, not a
            // shortened text. A label with an abbreviated name would be skipped here and leave
            // "named" false.
            if (label->GetLabelText() != longName)
                continue;
            named = true;
            EXPECT_LE(label->GetScreenRect().GetRight(), right);
            // Nor does it ask for more room than the pane has (GTK draws a label's whole text).
            EXPECT_LE(label->GetEffectiveMinSize().x, pane->GetClientSize().x);
        }
        // Without this the loop could pass by finding no label with the name at all.
        EXPECT_TRUE(named);
        // The old name comes back before the next round, so that at most one node bears the long
        // name when it is selected by it.
        ASSERT_TRUE(RenameNode(Model(), *FindNode(longName), name, nullptr));
        ProcessPendingEvents();
    }
}

TEST_F(ExplorerWindowTest, DeleteAsksRemovesAndRefusesBusyNodesAndTheRoot) {
    ASSERT_NE(OpenFixture(), nullptr);
    FakeUserInterface answers;
    ScopedUserInterface scope(answers);
    Select("Programs");
    // The answer is queued beforehand because the question is asked and answered inside the delete
    // call.
    answers.ScriptAnswers({IDNO});
    EXPECT_FALSE(tree->DeleteSelectedNode());
    ASSERT_EQ(answers.Texts().size(), 1u);
    EXPECT_EQ(answers.Texts()[0], "Are you sure you want to delete Programs?");
    EXPECT_NE(FindNode("Programs"), nullptr);

    answers.ScriptAnswers({IDYES});
    // Taken while the node exists; unlike a raw pointer, the handle can still be asked about it
    // after the delete.
    const NodeHandle handle = NodeHandle::Of(FindNode("Programs"));
    EXPECT_TRUE(tree->DeleteSelectedNode());
    ProcessPendingEvents();
    EXPECT_FALSE(handle.IsAlive());
    std::vector<std::string> labels;
    CollectTreeLabels(*tree, tree->GetRootItem(), labels);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Programs"), 0);

    // A busy node offers no delete and stays.
    auto busy = std::make_unique<BusyFolder>();
    busy->SetName("Busy");
    // Ownership passes to the document on insertion; this pointer remains for the identity check
    // and for lowering the flag.
    BusyFolder* busyNode = busy.get();
    // The new node goes under the selected one, so the root is selected first.
    tree->SelectItem(tree->GetRootItem());
    ProcessPendingEvents();
    ASSERT_TRUE(tree->InsertNodeUnderSelection(std::move(busy)));
    Select("Busy");
    EXPECT_EQ(tree->IsCommandEnabled(tree_cmd::kDelete), false);
    // A Yes stands ready, so a refusal cannot come from the answer; it has to come from the node
    // being busy.
    answers.ScriptAnswers({IDYES});
    EXPECT_FALSE(tree->DeleteSelectedNode());
    EXPECT_EQ(FindNode("Busy"), busyNode);
    // With the flag down, the refusals below cannot be put down to a busy node under the root.
    busyNode->running = false;

    // The root cannot be deleted.
    tree->SelectItem(tree->GetRootItem());
    ProcessPendingEvents();
    EXPECT_EQ(tree->IsCommandEnabled(tree_cmd::kDelete), false);
    EXPECT_FALSE(tree->DeleteSelectedNode());
}

TEST_F(ExplorerWindowTest, TheSelectionDrivesTheInformationTab) {
    RecordingTabs tabs;
    // Installed before the document opens, so that the very first tab is already a recording one.
    ScopedTabDialogFactory install(tabs);
    ASSERT_NE(OpenFixture(), nullptr);
    EXPECT_EQ(info->GetShownNode(), NodeHandle::Of(Model().GetRootNode()));

    Select("Send part");
    EXPECT_EQ(info->GetShownNode(), NodeHandle::Of(FindNode("Send part")));
    auto* tab = dynamic_cast<RecordingTab*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    ASSERT_FALSE(tab->received.empty());
    // The first thing a new tab hears is the selection of its node, with the code that marks it as
    // just opened.
    EXPECT_EQ(tab->received.front(), std::make_pair(static_cast<int>(HINT_SELECT_NODE), kTabJustOpenedCode));
    const int made = tabs.made;

    // The machine's log line reaches the command's tab; selecting the command again keeps its tab.
    tab->received.clear();
    // The hint names the machine, not the command, so its arrival shows that the pane passes a
    // machine's hints on to the tab of a command below it.
    auto log = std::make_unique<CCellHint>(FindNode("Mill 1"), HINT_LOG_LINE, 0);
    log->SetText("Connected");
    Model().PostHint(std::move(log), false);
    DrainCellDocumentHints();
    ProcessPendingEvents();
    EXPECT_EQ(tab->received.size(), 1u);
    Model().UpdateNode(FindNode("Send part"), HINT_SELECT_NODE, nullptr);
    // An unchanged count proves the tab was kept; a rebuilt one would have raised it.
    EXPECT_EQ(tabs.made, made);

    // Deleting the shown node closes the tab.
    FakeUserInterface answers;
    ScopedUserInterface scope(answers);
    answers.ScriptAnswers({IDYES});
    Select("Plant");
    EXPECT_EQ(info->GetShownNode(), NodeHandle::Of(FindNode("Plant")));
    ASSERT_TRUE(tree->DeleteSelectedNode());
    ProcessPendingEvents();
    // The parent (root) is selected after the delete and shown.
    EXPECT_EQ(info->GetShownNode(), NodeHandle::Of(Model().GetRootNode()));
}

TEST_F(ExplorerWindowTest, ATaskStartedFromTheTaskMenuShowsItsStateChanges) {
    ScopedEngineServices engine;
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    StateSpy spy;
    // Declared after the spy and so destroyed before it: the connection never outlives the view it
    // refers to.
    ViewConnection connection = Model().AddView(&spy);
    Select("Send part");
    auto* command = dynamic_cast<CProtocolHeaderNode*>(FindNode("Send part"));
    ASSERT_NE(command, nullptr);
    const auto items = CreateSelectionCommandMenu(Model());
    ASSERT_TRUE(items.has_value());
    // The first entry must lie in the range of task starts; a cancel entry in its place would mean
    // the command was already running.
    ASSERT_GE(items->front().commandId, cell_doc_commands::kTaskFirst);
    ASSERT_LE(items->front().commandId, cell_doc_commands::kTaskStartLast);
    wxCommandEvent run(wxEVT_MENU, ToWxId(items->front().commandId));
    child->ProcessWindowEvent(run);
    // The run ends by itself (the command has no protocol to run); wait for it, then deliver.
    for (int i = 0; i < 2000 && command->IsRunning(); ++i) {
        // The wait is bounded: 2000 passes with a 5 ms sleep last about ten seconds, after which
        // the check below the loop fails instead of the test hanging.
        ProcessPendingEvents();
        wxMilliSleep(5);
    }
    EXPECT_FALSE(command->IsRunning());
    DrainCellDocumentHints();
    ProcessPendingEvents();
    ASSERT_FALSE(spy.states.empty());
    // The expected picture is worked out from the state the run really ended in, so the test does
    // not depend on which one that is. A mapped value of 0 means no picture; others are one higher
    // than the item state.
    const int shown = MapStateImage(command->GetState());
    EXPECT_EQ(tree->GetItemState(tree->FindNodeItem(command)), shown == 0 ? wxTREE_ITEMSTATE_NONE : shown - 1);
}

TEST_F(ExplorerWindowTest, NewFileAddsTheChosenFilesUnderTheSelectedFolder) {
    RecordingFileDialogs dialogs;
    // The test creates no files at these paths: the nodes are made from the names the dialog
    // returns.
    dialogs.chosen = {folder_.Join("O2000.nc"), folder_.Join("O3000.nc")};
    ScopedFileDialogFactory install(dialogs);
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    Select("Programs");
    tree->DoCommand(tree_cmd::kNewFile);
    ProcessPendingEvents();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Add Files");
    EXPECT_EQ(dialogs.asked[0].options.flags, 0x200A04u);
    // Files get no tree item; they follow the folder's last child in order, and the list shows them.
    CCellNodeBase* programs = FindNode("Programs");
    std::vector<std::string> children;
    // GetNext returns the child at the position and moves the position on; it becomes null after
    // the last child, which ends the loop.
    for (NodePosition pos = programs->GetHeadPosition(); pos;)
        children.push_back(programs->GetNext(pos)->GetName());
    EXPECT_EQ(children, (std::vector<std::string>{"O1000.nc", "O2000.nc", "O3000.nc"}));
    EXPECT_FALSE(tree->FindNodeItem(FindNode("O2000.nc")).IsOk());
    EXPECT_NE(child->GetListPane()->FindItem(-1, "O3000.nc"), -1);
    EXPECT_TRUE(Model().IsModified());
}

// Hold All and Release All change what the document stores of its schedule files: the document
// asks to be saved, and the list shows the new status.
TEST_F(ExplorerWindowTest, HoldAllAndReleaseAllMarkTheDocumentAndShowTheStatus) {
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    Select("Night shift");
    auto* file = dynamic_cast<CScheduleFileNode*>(FindNode("part1.nc"));
    ASSERT_NE(file, nullptr);
    // Hold must come first in the steps below: the file starts out pending, so a release at this
    // point would have no change to show.
    ASSERT_EQ(file->GetStatus(), kScheduleStatusPending);
    CCellListView* list = child->GetListPane();
    const struct {
        uint32_t command;
        int status;
        const char* shown;
    } steps[] = {{tree_cmd::kHoldAll, kScheduleStatusHold, "Hold"},
                 {tree_cmd::kReleaseAll, kScheduleStatusPending, "Pending"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shown);
        // Cleared in each round, so that each command has to mark the document by itself;
        // otherwise the mark left by Hold All would hide a Release All that sets none.
        Model().SetModifiedFlag(false);
        wxCommandEvent event(wxEVT_MENU, ToWxId(step.command));
        child->ProcessWindowEvent(event);
        ProcessPendingEvents();
        EXPECT_EQ(file->GetStatus(), step.status);
        EXPECT_TRUE(Model().IsModified());
        // The row is looked up anew each time, since the list may have been refilled by the
        // update.
        const long row = list->FindItem(-1, "part1.nc");
        ASSERT_NE(row, -1);
        EXPECT_EQ(list->GetItemText(row, 5), step.shown);
    }
}

// Hold All and Release All act on a schedule only: with any other node selected they are greyed.
TEST_F(ExplorerWindowTest, HoldAllAndReleaseAllAreOfferedOnASchedulesOnly) {
    ASSERT_NE(OpenFixture(), nullptr);
    tree->DoCommand(tree_cmd::kExpandAll);
    for (const auto& [name, enabled] : {std::pair<const char*, bool>{"Night shift", true},
                                        {"Plant", false},
                                        {"Cell A", false},
                                        {"Mill 1", false},
                                        {"Send part", false},
                                        {"Programs", false}}) {
        SCOPED_TRACE(name);
        Select(name);
        // The query asks for the state a menu would show, without carrying the command out.
        for (uint32_t id : {tree_cmd::kHoldAll, tree_cmd::kReleaseAll})
            EXPECT_EQ(frame->QueryRoutedCommand(id, tree).state.enabled, enabled) << id;
    }
}

TEST_F(ExplorerWindowTest, LargeAndSmallIconsSwitchThePictures) {
    theGlobal.SetLargeIcons(0);
    CCellSplitterWnd* child = OpenFixture();
    ASSERT_NE(child, nullptr);
    // Sizes are compared with this starting value rather than fixed numbers.
    const int small = tree->GetIconSize();
    wxCommandEvent large(wxEVT_MENU, ToWxId(59409));
    child->ProcessWindowEvent(large);
    EXPECT_TRUE(tree->HasLargeIcons());
    EXPECT_EQ(theGlobal.GetLargeIcons(), 1);
    const int bigger = tree->GetIconSize();
    EXPECT_GT(bigger, small);
    int width = 0, height = 0;
    // The size reported by the tree is not enough: the image list it draws from must hold pictures
    // of that size too.
    tree->GetImageList()->GetSize(0, width, height);
    EXPECT_EQ(width, bigger);
    // A second Large Icons changes nothing; Small Icons goes back.
    child->ProcessWindowEvent(large);
    EXPECT_EQ(tree->GetIconSize(), bigger);
    wxCommandEvent smallIcons(wxEVT_MENU, ToWxId(59408));
    child->ProcessWindowEvent(smallIcons);
    EXPECT_EQ(tree->GetIconSize(), small);
    EXPECT_GE(tree->GetItemImage(tree->FindNodeItem(FindNode("Mill 1"))), 0);
}

TEST_F(ExplorerWindowTest, TheThreeLayoutsPlaceThePanes) {
    // Each round sets the layout before opening, because the window takes it on when it is made.
    for (int layout : {1, 2, 3}) {
        SCOPED_TRACE(layout);
        theGlobal.SetSplitterLayout(layout);
        CCellSplitterWnd* child = OpenFixture();
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(child->GetLayout(), layout);
        // A fixed size with room for all three panes; the size event makes the splitters place
        // them before the rectangles are read.
        child->SetSize(800, 600);
        child->SendSizeEvent();
        ProcessPendingEvents();
        // Screen coordinates, because the panes sit in different splitters and their own positions
        // are relative to different parents.
        const wxRect treeRect = child->GetTreePane()->GetScreenRect();
        const wxRect listRect = child->GetListPane()->GetScreenRect();
        const wxRect infoRect = child->GetInfoPane()->GetScreenRect();
        if (layout == 1) {  // tree | list above the information pane
            // The right and bottom edges of a wxRect are its last pixels inside, so strict
            // comparisons rule out even a one-pixel overlap.
            EXPECT_LT(treeRect.GetRight(), listRect.GetLeft());
            EXPECT_LT(treeRect.GetBottom(), infoRect.GetTop());
            EXPECT_LT(listRect.GetBottom(), infoRect.GetTop());
        } else if (layout == 2) {  // tree left; list above the information pane right
            EXPECT_LT(treeRect.GetRight(), listRect.GetLeft());
            EXPECT_LT(treeRect.GetRight(), infoRect.GetLeft());
            EXPECT_LT(listRect.GetBottom(), infoRect.GetTop());
            // The tree takes the full height while the list shares its column, which tells this
            // layout from the first.
            EXPECT_GT(treeRect.GetHeight(), listRect.GetHeight());
        } else {  // tree above the information pane left; list right
            EXPECT_LT(treeRect.GetBottom(), infoRect.GetTop());
            EXPECT_LT(treeRect.GetRight(), listRect.GetLeft());
            EXPECT_GT(listRect.GetHeight(), treeRect.GetHeight());
        }
        // An unmodified document closes without asking to be saved. It has to be gone before the
        // next round, which writes and opens the same path again.
        document->Modify(false);
        manager->CloseDocuments(true);
        ProcessPendingEvents();
    }
}

}  // namespace
