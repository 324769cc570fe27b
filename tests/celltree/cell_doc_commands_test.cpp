// The cell document's commands as the window program's menus and toolbar call them: the Task
// menu with its drop target, Send / Receive / Remote Start / Cancel with their enabling rule,
// Find, F5, the icon sizes, Run Schedule, the menus of the selection and the enabling table.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "celltree/cancel_dialog.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/cell_task_events.h"
#include "celltree/find_dialog.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "celltree/plain_nodes.h"
#include "celltree_test_helpers.h"
#include "foundation/command_ids.h"
#include "support/fake_user_interface.h"
#include "support/recording_engine_host.h"
#include "support/running_flag.h"
#include "support/temp_dir.h"

using namespace celltree_test;
namespace ids = cell_doc_commands;

namespace {

// A machine that records the Task commands it receives.
class RecordingMachine : public FakeMachineNode {
public:
    // Adds one entry to each vector per call and records a null list as an empty one, so files[i]
    // belongs to ids[i] as long as neither vector is cleared on its own.
    void OnTaskCommand(uint32_t id, CellFileList* files, CCellNodeBase**) override {
        ids.push_back(id);
        // The parameter hides the member of the same name, hence this->.
        this->files.push_back(files != nullptr ? *files : CellFileList{});
    }
    // Within the class this name hides the namespace alias ids; the tests outside still reach the
    // alias.
    std::vector<uint32_t> ids;
    std::vector<CellFileList> files;
};

// A command stand-in: runs or not, records starts and stops and its own Task commands.
class RecordingCommand : public CCellParentNodeBase {
public:
    std::string_view GetArchiveClassName() const override { return "RecordingCommand"; }
    int GetNodeType() const override { return CELLNODE_COMMAND; }
    bool IsRunning() const override { return running; }
    // Stores a copy, so a test can still compare the files after the document has emptied its own
    // list. A null list counts as an empty one.
    void StartRun(CellFileList* files) override { starts.push_back(files != nullptr ? *files : CellFileList{}); }
    void Stop(bool user) override { stops.push_back(user); }
    void OnTaskCommand(uint32_t id, CellFileList* files, CCellNodeBase**) override {
        taskIds.push_back(id);
        // Keeps the files of the latest call only, while taskIds keeps every id.
        taskFiles = files != nullptr ? *files : CellFileList{};
    }
    // Tests assign to it directly to make the command look busy; IsRunning reports whatever was
    // set last.
    RunningFlag running{this, false};
    std::vector<CellFileList> starts;
    std::vector<bool> stops;
    std::vector<uint32_t> taskIds;
    CellFileList taskFiles;
};

// A file with a path of its own to send.
class PathFile : public CFileNode {
public:
    // The path is separate from the node's name, and a file made without one still contributes an
    // empty path when it is sent.
    explicit PathFile(std::string path = {}, int type = CELLNODE_FILE, bool dynamic = false)
        : m_Path(std::move(path)), m_Type(type), m_Dynamic(dynamic) {}
    int GetNodeType() const override { return m_Type; }
    bool IsDynamic() const override { return m_Dynamic; }
    void GetSendPaths(CellFileList* paths) override {
        if (paths != nullptr)
            paths->push_back(m_Path);
    }

private:
    std::string m_Path;
    int m_Type;
    bool m_Dynamic;
};

// A listed (dynamic) folder stand-in.
class ListedFolder : public CFolderNode {
public:
    // Together with IsDynamic this makes the folder look like the listing of an archive, which the
    // refresh test needs around its selected file.
    int GetNodeType() const override { return CELLNODE_ZIPFOLDER; }
    bool IsDynamic() const override { return true; }
};

// Answers Find without a window: a test sets answer and confirm beforehand and reads from presets
// which node type the document proposed at each call.
class ScriptedFind : public ICellFindDialog {
public:
    bool Ask(int presetType, CellFindRequest& request) override {
        presets.push_back(presetType);
        // Filled in even when confirm is false, so only the return value tells the document that
        // the user cancelled.
        request = answer;
        return confirm;
    }
    bool confirm = true;
    CellFindRequest answer;
    std::vector<int> presets;
};

// Records menu commands in addition to the hints that the base class keeps in seen.
class MenuView : public RecordingView {
public:
    void OnMenuCommand(uint32_t id) override { menuCommands.push_back(id); }
    std::vector<uint32_t> menuCommands;
};

// Builds one tree for all the tests: Cell 1 holds Mill 1, which holds the command Send and the
// folder Programs with a.nc, the sub-folder Old (old.nc) and b.nc. Fakes take the place of the
// user interface, the engine and the Find dialog, and the pointers below lead straight to the
// nodes the tests select.
class DocCommandsTest : public CellTreeTest {
protected:
    DocCommandsTest() : m_Ui(ui), m_Engine(engine), m_Find(find) {
        // The three engine answers are set before the document is used; tests change them later to
        // move single rules.
        engine.transferFlags = 0;  // idle commands on a machine with room, no schedule
        engine.machineFree = true;
        engine.hasSchedule = false;
        doc.OnNewDocument();
        doc.SetPathName("/shop/plant.zxp");
        cell = AddChild<CCellNode>(*doc.GetRootNode(), "Cell 1");
        machine = AddChild<RecordingMachine>(*cell, "Mill 1");
        command = AddChild<RecordingCommand>(*machine, "Send");
        folder = AddChild<CFolderNode>(*machine, "Programs");
        auto sub = std::make_unique<CFolderNode>();
        sub->SetName("Old");
        sub->AddTail(std::make_unique<PathFile>("/nc/old.nc"));
        folder->AddTail(std::make_unique<PathFile>("/nc/a.nc"));
        // The sub-folder stands between two files, so the order a.nc, old.nc, b.nc can only come
        // from walking the children in order and going down where a folder stands.
        folder->AddTail(std::move(sub));
        folder->AddTail(std::make_unique<PathFile>("/nc/b.nc"));
        // The nodes were hung into the tree directly, so the document is told about them
        // afterwards. Tests that add nodes later repeat this call for what they added.
        doc.AttachNodes(doc.GetRootNode());
        // Connected last, so building the tree leaves nothing in the view's records.
        connection = doc.AddView(&view);
    }

    FakeUserInterface ui;
    RecordingEngineHost engine;
    ScriptedFind find;
    CCellDoc doc;
    MenuView view;
    // Declared after doc and view, so it is destroyed before either of them.
    ViewConnection connection;
    // These four point into the tree held by doc and own nothing.
    CCellNode* cell = nullptr;
    RecordingMachine* machine = nullptr;
    RecordingCommand* command = nullptr;
    CFolderNode* folder = nullptr;

private:
    // Members are destroyed in reverse order, so these three guards end before the fakes they
    // refer to. They also end before doc, whose destructor therefore runs without them.
    ScopedUserInterface m_Ui;
    ScopedCellDocEngineHost m_Engine;
    ScopedCellFindDialog m_Find;
};

}  // namespace

TEST_F(DocCommandsTest, DropTargetTakesTheNextTaskCommandOnly) {
    doc.SetSelectedNode(folder);
    doc.SetCommandTarget(command, {"/in/x.nc"});
    doc.SetCommandTarget(command, {"/in/y.nc"});
    // The selected folder lies below the machine, which would get this command if there were no
    // drop. The empty machine->ids further down shows that the drop target took it instead.
    EXPECT_TRUE(doc.OnCommand(ids::kTaskFirst + 2));
    EXPECT_EQ(command->taskIds, (std::vector<uint32_t>{ids::kTaskFirst + 2}));
    EXPECT_EQ(command->taskFiles, (CellFileList{"/in/x.nc", "/in/y.nc"})) << "drops append their files";
    // Target and files are both cleared by the one use; a leftover file list would be added to the
    // next drop.
    EXPECT_EQ(doc.GetCommandTarget(), nullptr);
    EXPECT_TRUE(doc.GetCommandFiles().empty());
    EXPECT_TRUE(machine->ids.empty());

    // Without a new drop the selection's machine gets the next one, with the folder's files.
    doc.OnCommand(ids::kTaskFirst);
    // Stops the test here if no command arrived, because the next check reads files[0].
    ASSERT_EQ(machine->ids, (std::vector<uint32_t>{ids::kTaskFirst}));
    EXPECT_EQ(machine->files[0], (CellFileList{"/nc/a.nc", "/nc/old.nc", "/nc/b.nc"}))
        << "a folder sends its files through its sub-folders, in child order";

    // The drop menu's own "Cancel " only drops the target.
    doc.SetCommandTarget(command, {"/in/z.nc"});
    doc.OnCommand(ids::kTaskDismiss);
    // Both counts are still 1 from the steps above, so dismissing reached neither the drop target
    // nor the selection's machine.
    EXPECT_EQ(command->taskIds.size(), 1u);
    EXPECT_EQ(doc.GetCommandTarget(), nullptr);
    EXPECT_EQ(machine->ids.size(), 1u);
}

TEST_F(DocCommandsTest, TaskCommandFilesComeFromTheListContextFileFirst) {
    auto file = std::make_unique<PathFile>("/nc/context.nc");
    // Taken before the move below, which leaves the unique_ptr empty; the node itself stays at
    // this address.
    PathFile* context = file.get();
    machine->AddTail(std::move(file));
    doc.AttachNodes(context);
    doc.SetSelectedNode(folder);
    // The folder stays selected and would give three files, so the single path below proves that
    // the context file goes first.
    doc.SetListContextNode(context);
    doc.OnCommand(ids::kTaskFirst + 1);
    EXPECT_EQ(machine->files.at(0), (CellFileList{"/nc/context.nc"}));
    EXPECT_EQ(doc.GetListContextNode(), nullptr) << "the context node is used once";

    doc.SetSelectedNode(cell);  // no machine above a cell: nothing happens
    doc.OnCommand(ids::kTaskFirst);
    EXPECT_EQ(machine->ids.size(), 1u);
}

TEST_F(DocCommandsTest, ATaskOfASelectedLiveFolderSendsTheFilesBelowIt) {
    test_support::ScopedTempDir dir;
    // The unnamed stream closes at the end of the statement, so the content is on disk before the
    // document looks at the directory.
    std::ofstream(dir.Join("O1.nc")) << "G0\n";
    // Must come before the next file, since a stream creates no directories.
    ASSERT_EQ(mkdir(dir.Join("sub").c_str(), 0700), 0);
    std::ofstream(dir.Join("sub/O2.nc")) << "G1\n";
    auto live = std::make_unique<CLiveFolderNode>(dir.Path(), "", "");
    live->SetName("Live");
    CLiveFolderNode* raw = live.get();
    machine->AddTail(std::move(live));
    doc.AttachNodes(raw);
    doc.SetSelectedNode(raw);
    doc.OnCommand(ids::kTaskFirst);
    ASSERT_EQ(machine->files.size(), 1u);
    // The paths are those on disk, with the file of the sub-directory included although the test
    // added no node for it.
    EXPECT_EQ(machine->files[0], (CellFileList{dir.Join("O1.nc"), dir.Join("sub/O2.nc")}));
}

// Runs each cancel entry against the same selected machine and compares three effects: the
// questions asked, the commands handed to the machine and the processing dialogs run. An effect
// that moves from one route to another therefore shows up even if the total work looks alike.
TEST_F(DocCommandsTest, CancelEntriesAndTheirQuestions) {
    doc.SetSelectedNode(machine);
    struct Case {
        uint32_t id;
        std::vector<int> answers;
        std::vector<std::string> questions;
        std::size_t machineCalls;
        int dialogs;  // processing dialogs run (cancel jobs and terminations)
        const char* why;
    };
    // In the third row, for example, one Yes leads to two dialogs and no call on the machine. In
    // the last row one Yes leads to one call on the machine and no dialog, because the machine is
    // given the command itself.
    const Case cases[] = {
        {ids::kTaskCancelFirst + 3, {}, {}, 0, 2, "a task's cancel asks nothing: cancel job, then termination"},
        {ids::kTaskCancelGroup,
         {IDNO},
         {"Are you sure you want to cancel all commands for Mill 1?"},
         0,
         0,
         "the group's cancel asks first; No changes nothing"},
        {ids::kTaskCancelGroup,
         {IDYES},
         {"Are you sure you want to cancel all commands for Mill 1?"},
         0,
         2,
         "Yes cancels the group"},
        {ids::kTaskCancelMachine,
         {IDNO},
         {"Are you sure you want to cancel the command for Mill 1?"},
         0,
         0,
         "11199 asks with the machine's name"},
        {ids::kTaskCancelMachine,
         {IDYES},
         {"Are you sure you want to cancel the command for Mill 1?"},
         1,
         0,
         "and hands the command to the machine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new interface for each case, so the texts compared below hold this case's questions
        // only.
        FakeUserInterface answers;
        answers.ScriptAnswers({});
        for (int answer : c.answers)
            answers.ScriptAnswers({answer});
        ScopedUserInterface scope(answers);
        // Counts a dialog and then lets the headless window run it, so the work behind the dialog
        // still takes place.
        struct CountingWindow : HeadlessCancelDialogWindow {
            int RunModal(CCancelProcessDialog& dialog) override {
                ++runs;
                return HeadlessCancelDialogWindow::RunModal(dialog);
            }
            int runs = 0;
        } window;
        ScopedCancelDialogWindow windowScope(window);
        // Only the ids are cleared, which is enough here because this test never reads the files.
        machine->ids.clear();
        doc.OnCommand(c.id);
        // Compares the whole list, so a question too many fails as well as a missing one.
        EXPECT_EQ(answers.Texts(), c.questions);
        EXPECT_EQ(machine->ids.size(), c.machineCalls);
        EXPECT_EQ(window.runs, c.dialogs);
        // Waits inside the loop body, so that task threads started by this case are finished
        // before its window and interface go out of scope.
        ASSERT_TRUE(doc.WaitForTaskThreads(60000));
    }
}

TEST_F(DocCommandsTest, CancelAllAsksWithTheDocumentTitle) {
    // One answer for each of the two commands below: No for the first, Yes for the second.
    ui.ScriptAnswers({IDNO, IDYES});
    doc.OnCommand(ids::kCancelAll);
    EXPECT_FALSE(GetStopRequestEvent().IsSet());
    doc.OnCommand(ids::kCancelAll);
    EXPECT_TRUE(GetStopRequestEvent().IsSet()) << "Yes runs the application's stop-all";
    // Both rounds ask the same text, hence the vector of two equal strings. The title in it is the
    // full path the fixture gave the document.
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>(2,
                                                    "Are you sure you want to cancel all commands for "
                                                    "/shop/plant.zxp?")));
}

// Walks a selected command through combinations of transfer flags, its own running state and the
// machine's room for another task, and checks the four toolbar entries after each.
TEST_F(DocCommandsTest, TransferEnablingRule) {
    doc.SetSelectedNode(command);
    struct Case {
        uint32_t flags;
        bool running;
        bool machineFree;
        bool send, receive, remote;
        const char* why;
    };
    // The rows show that 1 allows Send and 2 allows Receive, so 3 allows both, while Remote Start
    // compares the whole value with 0. A running command or a machine without room switches all
    // three off whatever the flags say.
    const Case cases[] = {
        {1, false, true, true, false, false, "a send command sends only"},
        {2, false, true, false, true, false, "a receive-only command cannot send"},
        {3, false, true, true, true, false, "both directions"},
        {0, false, true, false, false, true, "Remote Start needs flags 0"},
        {0x10, false, true, false, false, false, "other bits are no direction and not 0"},
        {1, true, true, false, false, false, "a running command starts nothing"},
        {3, false, false, false, false, false, "the machine runs a task and allows only one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Set before the queries, because the document's answer has to follow the engine's present
        // state.
        engine.transferFlags = c.flags;
        engine.machineFree = c.machineFree;
        command->running = c.running;
        EXPECT_EQ(doc.QueryCommandState(ids::kSend)->enabled, c.send);
        EXPECT_EQ(doc.QueryCommandState(ids::kReceive)->enabled, c.receive);
        EXPECT_EQ(doc.QueryCommandState(ids::kRemoteStart)->enabled, c.remote);
        // Follows the running state alone: in the last row the machine is busy with something
        // else, and there is nothing of this command to cancel.
        EXPECT_EQ(doc.QueryCommandState(ids::kCancelTransfer)->enabled, c.running);
    }
    command->running = false;
    doc.SetSelectedNode(folder);
    EXPECT_FALSE(doc.QueryCommandState(ids::kSend)->enabled) << "only a command transfers";
}

TEST_F(DocCommandsTest, SendReceiveRemoteStartAndCancel) {
    doc.SetSelectedNode(command);
    doc.OnCommand(ids::kReceive);
    doc.OnCommand(ids::kRemoteStart);
    // Two starts with empty lists, since nothing was dropped. StartRun has no parameter that could
    // say which entry was used.
    EXPECT_EQ(command->starts, (std::vector<CellFileList>{{}, {}})) << "the kind is not passed on";

    ui.ScriptAnswers({IDNO, IDYES});
    doc.OnCommand(ids::kCancelTransfer);
    EXPECT_TRUE(command->stops.empty());
    doc.OnCommand(ids::kCancelTransfer);
    // One entry after two commands, because the No stopped nothing; the recorded true is the user
    // argument of Stop.
    EXPECT_EQ(command->stops, (std::vector<bool>{true}));
    EXPECT_EQ(ui.Texts().at(0), "Are you sure you want to cancel the command for Send?");

    // A drop target is started with the dropped files; Cancel only drops the target.
    doc.SetSelectedNode(cell);
    // The selection has moved to the cell, which is no command, so the start below can only come
    // from the drop target.
    doc.SetCommandTarget(command, {"/in/a.nc"});
    doc.OnCommand(ids::kSend);
    EXPECT_EQ(command->starts.back(), (CellFileList{"/in/a.nc"}));
    doc.SetCommandTarget(command, {"/in/b.nc"});
    doc.OnCommand(ids::kCancelTransfer);
    // Still the three starts from Receive, Remote Start and Send; cancelling the drop added none.
    EXPECT_EQ(command->starts.size(), 3u);
    EXPECT_EQ(doc.GetCommandTarget(), nullptr);
}

TEST_F(DocCommandsTest, FindNodeRules) {
    auto* lathe = AddChild<RecordingMachine>(*cell, "LATHE 2");
    // Its name contains the searched text, so the file search below fails because files are not
    // shown and not for want of a match.
    auto* hidden = AddChild<PathFile>(*lathe, "mill file");
    auto* mill = AddChild<RecordingMachine>(*cell, "Big MILL 3");
    doc.AttachNodes(cell);
    struct Case {
        CCellNodeBase* start;
        int type;
        const char* text;
        bool shown;
        CCellNodeBase* found;
        const char* why;
    };
    // The machines stand in the order Mill 1, LATHE 2, Big MILL 3. From the root "mill" therefore
    // stops at the first, while "MILL 3" passes over two machines and finds the third.
    const Case cases[] = {
        {doc.GetRootNode(), CELLNODE_MACHINE, "mill", true, machine, "depth first, case ignored"},
        {lathe, CELLNODE_MACHINE, "mill", true, nullptr, "only below the start"},
        {mill, CELLNODE_MACHINE, "mill", true, mill, "a matching start finds itself"},
        {doc.GetRootNode(), CELLNODE_MACHINE, "MILL 3", true, mill, "text in any case"},
        {doc.GetRootNode(), CELLNODE_CELL, "", true, cell, "an empty text matches every name"},
        {cell, CELLNODE_CELL, "cell", false, nullptr, "the start must match the shown argument"},
        {lathe, CELLNODE_FILE, "mill", true, nullptr, "files are not shown in the tree"},
        {nullptr, CELLNODE_MACHINE, "", true, nullptr, "no start, nothing found"},
    };
    (void)hidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // FindNode is static and works from the start node alone, so neither the document's
        // selection nor its views play a part. The result is compared by address, as names may
        // repeat.
        EXPECT_EQ(CCellDoc::FindNode(c.start, c.type, c.text, c.shown), c.found);
    }
}

TEST_F(DocCommandsTest, FindSelectsWhatItFindsOrSaysNotFound) {
    doc.SetSelectedNode(cell);
    find.answer = {CELLNODE_MACHINE, "MILL"};
    doc.OnCommand(ids::kFind);
    // The dialog is offered the type of the selected node, here the cell, whatever type the answer
    // then asks for.
    EXPECT_EQ(find.presets, (std::vector<int>{CELLNODE_CELL}));
    EXPECT_EQ(doc.GetSelectedNode(), machine);
    ASSERT_FALSE(view.seen.empty());
    EXPECT_EQ(view.seen.back().type, HINT_SELECT_NODE);

    find.answer = {CELLNODE_MACHINE, "drill"};
    doc.OnCommand(ids::kFind);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"The item was not found."}));
    // A failed search leaves the selection of the earlier successful one in place.
    EXPECT_EQ(doc.GetSelectedNode(), machine);

    // The answer is still "drill", so a search that went ahead would add a second message; the
    // count of 1 shows that none ran.
    find.confirm = false;
    doc.OnCommand(ids::kFind);
    EXPECT_EQ(ui.Texts().size(), 1u) << "a cancelled Find says nothing";
}

TEST_F(DocCommandsTest, RefreshOfAListedFileSelectsItsFolder) {
    auto* listed = AddChild<ListedFolder>(*machine, "archive.zip");
    auto* entry = AddChild<PathFile>(*listed, "O1000.nc");
    doc.AttachNodes(listed);
    (void)entry;
    // Dynamic and of the archive type, so the refresh has a listed entry to start from; the empty
    // path plays no part here.
    auto zipFile = std::make_unique<PathFile>("", CELLNODE_ZIPFILE, true);
    PathFile* zip = zipFile.get();
    listed->AddTail(std::move(zipFile));
    doc.AttachNodes(zip);

    doc.SetSelectedNode(zip);
    // Drops what selecting the file may have recorded, so that the hint counted below is the
    // refresh's own.
    view.seen.clear();
    doc.OnCommand(ids::kRefresh);
    EXPECT_EQ(doc.GetSelectedNode(), listed);
    // Exactly one hint, and it must be there before seen[0] is read.
    ASSERT_EQ(view.seen.size(), 1u);
    EXPECT_EQ(view.seen[0].type, HINT_SELECT_NODE);
    EXPECT_EQ(view.seen[0].node, listed);

    doc.SetSelectedNode(folder);  // not dynamic: nothing
    view.seen.clear();
    doc.OnCommand(ids::kRefresh);
    EXPECT_TRUE(view.seen.empty());
}

TEST_F(DocCommandsTest, IconSizeChangesTellEveryViewOnce) {
    // Read from the document instead of assumed, so the test works from either size. If large is
    // true, the first command asks for large icons and changes nothing, and the second asks for
    // small ones and reaches the view once.
    const bool large = doc.GetLargeIcons();
    doc.OnCommand(large ? ids::kLargeIcons : ids::kSmallIcons);
    EXPECT_TRUE(view.menuCommands.empty()) << "the size in force changes nothing";
    doc.OnCommand(large ? ids::kSmallIcons : ids::kLargeIcons);
    EXPECT_EQ(view.menuCommands, (std::vector<uint32_t>{large ? ids::kSmallIcons : ids::kLargeIcons}));
    // The global setting holds 0 or 1 and changes along with the document's.
    EXPECT_EQ(theGlobal.GetLargeIcons(), large ? 0 : 1);
    EXPECT_EQ(doc.QueryCommandState(ids::kLargeIcons)->checked, !large);
    EXPECT_EQ(doc.QueryCommandState(ids::kSmallIcons)->checked, large);
}

TEST_F(DocCommandsTest, RunScheduleAndErrorLog) {
    doc.SetSelectedNode(machine);
    EXPECT_FALSE(doc.QueryCommandState(ids::kRunSchedule)->enabled);
    // Sent although the entry is disabled: the command itself has to refuse too, not only the
    // menu.
    doc.OnCommand(ids::kRunSchedule);
    EXPECT_TRUE(engine.scheduled.empty());
    engine.hasSchedule = true;
    EXPECT_TRUE(doc.QueryCommandState(ids::kRunSchedule)->enabled);
    doc.OnCommand(ids::kRunSchedule);
    EXPECT_EQ(engine.scheduled, (std::vector<CCellNodeBase*>{machine}));

    // The starting value is kept because the command toggles a global setting; the second call
    // brings it back, so the test leaves it as it was.
    const int before = theGlobal.GetErrorLog();
    doc.OnCommand(ids::kErrorLog);
    EXPECT_NE(theGlobal.GetErrorLog(), before);
    doc.OnCommand(ids::kErrorLog);
    EXPECT_EQ(theGlobal.GetErrorLog(), before);
}

TEST_F(DocCommandsTest, CommandMenuOfTheSelection) {
    EXPECT_EQ(doc.CreateSelectionCommandMenu(), nullptr) << "nothing selected";
    doc.SetSelectedNode(machine);
    std::unique_ptr<CCellMenu> menu = doc.CreateSelectionCommandMenu();
    ASSERT_NE(menu, nullptr);
    // Refers into the menu, so it may be used only until menu is given a new object further down.
    const auto& entries = menu->GetEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].commandId, FakeMachineNode::kTaskCommand);
    EXPECT_EQ(entries[1].kind, CellMenuEntry::Kind::Separator);
    EXPECT_EQ(entries[2].stringId, ids::kStrStartupAll);
    EXPECT_EQ(entries[2].commandId, ids::kStartupAll);
    EXPECT_EQ(entries[3].stringId, ids::kStrCancelAll);
    EXPECT_EQ(entries[3].commandId, ids::kCancelAll);

    doc.SetSelectedNode(command);  // no task items: the two document entries only
    menu = doc.CreateSelectionCommandMenu();
    ASSERT_NE(menu, nullptr);
    // With no task items in front there is no separator either, which is why the count is 2 and
    // not 3.
    EXPECT_EQ(menu->GetItemCount(), 2u);
}

TEST_F(DocCommandsTest, EnablingTable) {
    struct Case {
        CCellNodeBase* selection;
        uint32_t id;
        bool enabled;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, ids::kCancelAll, true, "Cancel All always"},
        {nullptr, ids::kTaskFirst, false, "other Task entries need a selection"},
        {machine, ids::kTaskFirst + 5, true, "with a selection"},
        {nullptr, ids::kStartupAll, true, "Startup All always"},
        {cell, ids::kStartupGroup, true, "Startup Group on a cell"},
        {machine, ids::kStartupGroup, false, "not on a machine"},
        {cell, ids::kCancelGroup, true, "Cancel Group on a cell"},
        {folder, ids::kCancelGroup, false, "not on a folder"},
        {nullptr, ids::kSaveForService, true, "service hand-over always"},
        {nullptr, kCmdFileClose, true, "close while nothing runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A null selection in a row clears the one left by the row before, so the rows do not
        // depend on their order.
        doc.SetSelectedNode(c.selection);
        std::optional<CCellDoc::CommandState> state = doc.QueryCommandState(c.id);
        // An empty optional means the document has no rule for the id, which differs from a
        // disabled entry; it also must not be dereferenced below.
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->enabled, c.enabled);
    }
    EXPECT_FALSE(doc.QueryCommandState(ids::kFind).has_value()) << "Find has no update handler";

    // The command lies deep in the tree and is not selected by this step, so closing has to look
    // at the whole tree.
    command->running = true;
    EXPECT_FALSE(doc.QueryCommandState(kCmdFileClose)->enabled) << "no close while the tree is busy";
    doc.IncrementRunningTasks();
    EXPECT_FALSE(doc.QueryCommandState(kCmdFileSaveAs)->enabled) << "no save while a task runs";
    // Count and flag are put back so that the document is idle when the fixture is destroyed.
    doc.ResetRunningTasks();
    command->running = false;
}
