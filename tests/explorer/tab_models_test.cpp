// The window-free parts of the node tabs: which tab each node kind gets, the machine log with its
// 80-line edit, the information tabs' hints, and the command transfer tab's texts, progress and
// viewer feed driven by a fake command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "celltree/cell_hint.h"
#include "celltree/document_view.h"
#include "celltree/folders/dynamic_folder_node.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_node.h"
#include "celltree/tab_dialog_factory.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "explorer/cell_view_logic.h"
#include "explorer/info_tab_model.h"
#include "explorer/machine_log_lines.h"
#include "explorer/transfer_tab_presenter.h"
#include "foundation/settings.h"
#include "foundation/transfer_ring_buffer.h"
#include "support/temp_dir.h"

namespace {

// ---- which tab a node gets --------------------------------------------------------------------

TEST(TabKindTest, EachNodeClassAsksForItsTab) {
    // Holds the node by unique_ptr so that its address stays valid while the tab made from it is
    // compared against it. This also makes the struct move-only.
    struct Case {
        std::unique_ptr<CCellNodeBase> node;
        CellTabKind kind;
    };
    // Filled by push_back of temporaries, because a braced list of cases would have to copy its
    // elements and a unique_ptr cannot be copied.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CRootNode>(), CellTabKind::GroupInfo});
    cases.push_back({std::make_unique<CCellNode>(), CellTabKind::GroupInfo});
    cases.push_back({std::make_unique<CMachineNode>(), CellTabKind::GroupInfo});
    cases.push_back({std::make_unique<CProtocolHeaderNode>(), CellTabKind::ProtocolLink});
    cases.push_back({std::make_unique<CBuildingNode>(), CellTabKind::Folder});
    cases.push_back({std::make_unique<CScheduleNode>(), CellTabKind::Folder});
    cases.push_back({std::make_unique<CStatusNode>(), CellTabKind::Folder});
    cases.push_back({std::make_unique<CFolderNode>(), CellTabKind::Folder});
    cases.push_back({std::make_unique<CDynamicFolderNode>(), CellTabKind::Folder});
    cases.push_back({std::make_unique<CProtocolNode>(), CellTabKind::Folder});
    cases.push_back({std::make_unique<CLiveFolderNode>(), CellTabKind::Folder});
    cases.push_back({std::make_unique<CZipFolderNode>(), CellTabKind::Folder});
    for (const Case& c : cases) {
        std::unique_ptr<CCellTabDialog> tab = c.node->CreateTabDialog(nullptr);
        // ASSERT and not EXPECT: the next two checks dereference tab, so a missing tab must end
        // the test here, with the node type in the message.
        ASSERT_NE(tab, nullptr) << c.node->GetNodeType();
        EXPECT_EQ(tab->GetKind(), c.kind) << "node type " << c.node->GetNodeType();
        // Compares addresses, so a tab bound to another node of the same class would fail too.
        EXPECT_EQ(tab->GetNode(), c.node.get());
    }
}

// ---- machine log ------------------------------------------------------------------------------

std::vector<std::string> Lines(const MachineLogLines& log) { return {log.GetLines().begin(), log.GetLines().end()}; }

// Fills the same log twice, first from a machine without messages and then from one with three.
// Messages are added oldest first and must come out in reverse.
TEST(MachineLogLinesTest, ShowsTheKeptMessagesNewestFirst) {
    CMachineNode machine;
    MachineLogLines log;
    log.Fill(machine);
    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_EQ(log.GetText(), "");
    for (const char* line : {"m1", "m2", "m3"})
        machine.AddMessage(line);
    log.Fill(machine);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"m3", "m2", "m1"}));
    // The separator ends each line, the last one included. Three lines therefore give three
    // breaks, while an empty log gives an empty text and no lone break.
    EXPECT_EQ(log.GetText("\r\n"), "m3\r\nm2\r\nm1\r\n");
}

// Traces the limit on both sides. From 78 lines a new one makes 79. From 79 the new line goes on
// top and the oldest leaves, so the count stays at 79. A log filled with 80 lines also loses one
// for the one it gains and stays at 80.
TEST(MachineLogLinesTest, ANewLineGoesOnTopAndTheEditNeverPassesEightyLines) {
    struct Case {
        int before;  // text lines in the edit
        int after;   // text lines after one more
        bool dropsOldest;
    };
    for (const Case& c : {Case{0, 1, false}, Case{78, 79, false}, Case{79, 79, true}, Case{80, 80, true}}) {
        CMachineNode machine;
        for (int i = 0; i < c.before; ++i)
            machine.AddMessage("line " + std::to_string(i));
        MachineLogLines log;
        log.Fill(machine);
        // Makes sure Fill kept every message. If it had already dropped some, the counts after
        // AddLine would say nothing about AddLine itself.
        ASSERT_EQ(static_cast<int>(log.GetLines().size()), c.before);
        log.AddLine("new");
        EXPECT_EQ(static_cast<int>(log.GetLines().size()), c.after) << c.before;
        EXPECT_EQ(log.GetLines().front(), "new");
        if (c.before > 0) {
            EXPECT_EQ(log.GetLines().back() == "line 0", !c.dropsOldest) << c.before;
        }
    }
}

TEST(MachineLogLinesTest, AMessageCutByTheReadBufferKeepsWholeCharacters) {
    CMachineNode machine;
    // 254 ASCII bytes and a two-byte character: the buffer's 255 bytes end inside it.
    machine.AddMessage(std::string(254, 'a') + "\xC3\xA9");
    MachineLogLines log;
    log.Fill(machine);
    ASSERT_EQ(log.GetLines().size(), 1u);
    // The message is 256 bytes long. A plain cut at 255 would leave the lead byte 0xC3 without its
    // second byte, so that half character has to go as well and 254 letters remain.
    EXPECT_EQ(log.GetLines().front(), std::string(254, 'a'));
}

// ---- information tabs -------------------------------------------------------------------------

// A message may name a file a machine asked for: the log shows it as one line, its line break,
// terminal escape and right-to-left mark visible, never obeyed.
TEST(MachineLogLinesTest, ANameInAMessageIsShownNeverObeyed) {
    MachineLogLines log;
    // The bytes E2 80 8F are the UTF-8 form of U+200F, the right-to-left mark.
    log.AddLine("Request for O1\nG0 X9\x1B[2J\xE2\x80\x8F.nc");
    log.AddLine("next");
    EXPECT_EQ(log.GetText(), "next\nRequest for O1\\x0AG0 X9\\x1B[2J\\u200F.nc\n");
}

// Walks one machine model through its hints. Change carries three flags in the order name, memo,
// log, and each step checks that only the flag of what really changed is raised, since a wrongly
// raised one would mean a needless update.
TEST(InfoTabModelTest, RenameLogLineAndUpdateHints) {
    CMachineNode machine;
    machine.SetName("Mill 1");
    machine.SetMemoText("Five axes");
    machine.AddMessage("m1");
    InfoTabModel info(InfoTabModel::Kind::MachineInfo, &machine);
    info.Initialize();
    EXPECT_EQ(info.GetName(), "Mill 1");
    EXPECT_EQ(info.GetMemo(), "Five axes");
    EXPECT_EQ(Lines(info.GetLog()), (std::vector<std::string>{"m1"}));

    machine.SetName("Mill 2");
    // The hint gets the node but no text, so the new name has to be found through the node.
    CCellHint rename(&machine, HINT_NAME_CHANGED, 0);
    EXPECT_EQ(info.OnNodeHint(&rename), (InfoTabModel::Change{true, false, false}));
    EXPECT_EQ(info.GetName(), "Mill 2");

    // The message has to be in the machine before its hint is delivered, because the model takes
    // new lines from the machine's messages and the hint only tells it to look.
    machine.AddMessage("m2");
    CCellHint line(&machine, HINT_LOG_LINE, 0);
    line.SetText("m2");
    EXPECT_EQ(info.OnNodeHint(&line), (InfoTabModel::Change{false, false, true}));
    EXPECT_EQ(Lines(info.GetLog()), (std::vector<std::string>{"m2", "m1"}));
    // Its hint again (or a flush without text) finds nothing new.
    EXPECT_EQ(info.OnNodeHint(&line), InfoTabModel::Change{});

    machine.SetMemoText("Four axes");
    // A null hint makes the machine tab read its memo again. Name and log are unchanged since the
    // last hint, so their flags stay down.
    EXPECT_EQ(info.OnNodeHint(nullptr), (InfoTabModel::Change{false, true, false}));
    EXPECT_EQ(info.GetMemo(), "Four axes");

    // A hint of a type this tab has no use for must leave everything as it is.
    CCellHint other(&machine, HINT_DISPLAY_STATE, 3);
    EXPECT_EQ(info.OnNodeHint(&other), InfoTabModel::Change{});
}

// Two threads log a line each; the hint of the second comes first. The pane shows the lines in
// the order they were logged, live as after a rebuild (selecting another node and coming back).
TEST(InfoTabModelTest, LinesShowInTheOrderTheyWereLoggedWhateverOrderTheirHintsCome) {
    CMachineNode machine;
    machine.AddMessage("m1");
    InfoTabModel live(InfoTabModel::Kind::MachineInfo, &machine);
    live.Initialize();
    // Both messages are logged before either hint is delivered, as happens when hints wait in a
    // queue.
    machine.AddMessage("File Search starts");
    machine.AddMessage("Unable to locate protocol");
    CCellHint later(&machine, HINT_LOG_LINE, 0);
    later.SetText("Unable to locate protocol");
    CCellHint earlier(&machine, HINT_LOG_LINE, 0);
    earlier.SetText("File Search starts");
    // The hint of the second line must already bring in both lines, the earlier one below. The
    // hint of the first then has nothing to add, and appending its text on arrival would put it on
    // top, in the wrong place.
    EXPECT_TRUE(live.OnNodeHint(&later).log);
    live.OnNodeHint(&earlier);
    const std::vector<std::string> logged{"Unable to locate protocol", "File Search starts", "m1"};
    EXPECT_EQ(Lines(live.GetLog()), logged);
    // A fresh model built from the same machine stands for coming back to the node. It must agree
    // with the live one line for line.
    InfoTabModel rebuilt(InfoTabModel::Kind::MachineInfo, &machine);
    rebuilt.Initialize();
    EXPECT_EQ(Lines(rebuilt.GetLog()), logged);
}

// The name and memo are changed before any hint is sent, so the log and null hints below arrive
// when there is something to pick up, and must still report nothing.
TEST(InfoTabModelTest, TheFolderTabOnlyFollowsRenames) {
    CBuildingNode building;
    building.SetName("Plant");
    InfoTabModel info(InfoTabModel::Kind::Folder, &building);
    info.Initialize();
    EXPECT_TRUE(info.GetLog().GetLines().empty());
    building.SetName("Plant 2");
    building.SetMemoText("changed");
    CCellHint line(&building, HINT_LOG_LINE, 0);
    line.SetText("m1");
    EXPECT_EQ(info.OnNodeHint(&line), InfoTabModel::Change{});
    EXPECT_EQ(info.OnNodeHint(nullptr), InfoTabModel::Change{});
    CCellHint rename(&building, HINT_NAME_CHANGED, 0);
    EXPECT_TRUE(info.OnNodeHint(&rename).name);
    EXPECT_EQ(info.GetName(), "Plant 2");
    // The memo "changed" was set on the node, yet the folder model never takes it over, even when
    // it handles the rename.
    EXPECT_EQ(info.GetMemo(), "");
}

TEST(InfoTabModelTest, ANodeThatIsGoneIsNotRead) {
    auto machine = std::make_unique<CMachineNode>();
    InfoTabModel info(InfoTabModel::Kind::MachineInfo, machine.get());
    // The machine is destroyed before Initialize, so even the first read meets a node that is
    // gone. The model was given a plain pointer, but must notice the loss by itself and return
    // null from GetNode.
    machine.reset();
    info.Initialize();
    CCellHint rename(NodeHandle(), HINT_NAME_CHANGED, 0);
    EXPECT_EQ(info.OnNodeHint(&rename), InfoTabModel::Change{});
    EXPECT_EQ(info.GetNode(), nullptr);
}

// ---- command transfer tab ---------------------------------------------------------------------

class FakeCommand : public ITransferTabSource {
public:
    bool IsAlive() const override { return alive; }
    std::string GetName() const override { return name; }
    std::string GetStatusText() override { return status; }
    std::string GetTransferFile() const override { return file; }
    uint32_t GetTransferredBytes() const override { return sent; }
    CTransferRingBuffer* GetRingBuffer() override { return &ring; }
    bool IsUnderMachine() const override { return underMachine; }
    std::string GetParentMemo() const override { return memo; }
    // Message i has the number logged - i, so the loop stops at the first one that is not newer
    // than after. With m3, m2, m1 and logged at 3, asking for what comes after 1 gives m3 and m2,
    // as 1 > 1 fails for m1. The newest number is reported even if no line is returned.
    std::deque<std::string> GetMachineMessages(uint64_t after, uint64_t* newest) override {
        if (newest != nullptr)
            *newest = logged;
        std::deque<std::string> lines;
        for (size_t i = 0; i < messages.size() && logged - i > after; ++i)
            lines.push_back(messages[i]);
        return lines;
    }
    // The machine logs a line (numbered one above the one before).
    void Log(const std::string& text) {
        // Text and count must change together. The numbering relies on logged being at least
        // messages.size(); otherwise the unsigned logged - i would wrap around. Tests should add
        // lines through Log and not touch the deque.
        messages.push_front(text);
        ++logged;
    }

    bool alive = true;
    std::string name = "Send part";
    std::string status = " - Active";
    std::string file;
    uint32_t sent = 0;
    CTransferRingBuffer ring;
    bool underMachine = true;
    std::string memo = "Mill with Quarrow control";
    std::deque<std::string> messages;  // newest first
    uint64_t logged = 0;               // the newest message's number
};

// Keeps what a viewer would: the bytes with their offset and the log block (lines put in front).
class FakeViewer : public ITransferViewer {
public:
    // Counts the calls, so a test can tell that the viewer was left alone and not merely given the
    // same bytes again. Null data is kept as an empty string, whatever the length says.
    void SetBuffer(const char* data, int length, int offset) override {
        ++buffers;
        bytes.assign(data != nullptr ? data : "", data != nullptr ? static_cast<size_t>(length) : 0);
        this->offset = offset;
    }
    // Null empties the block. Any other text goes in front, so a caller rebuilding the block has
    // to add the oldest line first to end with the newest on top.
    void AddLogLine(const char* text) override {
        if (text == nullptr)
            log.clear();
        else
            log.insert(log.begin(), text);
    }
    // Counts only the refreshes that ask for reformatting.
    void Refresh(bool reformat, bool) override { refreshed += reformat ? 1 : 0; }

    int buffers = 0;
    std::string bytes;
    // Starts at -1, which no transfer offset can be, so an offset of 0 in a test proves that
    // SetBuffer was called.
    int offset = -1;
    std::vector<std::string> log;
    int refreshed = 0;
};

class TransferTabTest : public ::testing::Test {
protected:
    // The full path option is global and outlives the fixture. Tests set it to 0, and putting it
    // back to 1 here, which also runs after a failed assertion, keeps them from changing the path
    // texts of the tests that follow.
    void TearDown() override { theGlobal.SetFullPath(1); }

    std::string MakeFile(const std::string& name, size_t size) {
        const std::string path = temp.Join(name);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file has its full size before the path is returned.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }

    std::unique_ptr<CCellHint> Hint(int type, int value = 0, const std::string& text = "") {
        auto hint = std::make_unique<CCellHint>(NodeHandle(), type, value);
        hint->SetText(text);
        return hint;
    }

    void Send(int type, int value = 0, const std::string& text = "", uint32_t code = 0) {
        // The hint lives only until this call returns, so the presenter must not keep the pointer.
        presenter.OnNodeHint(Hint(type, value, text).get(), code);
    }

    // A write of file whose command has sent `bytes` so far.
    void StartWrite(const std::string& path) {
        // The command's file and count are set before the hint goes out, because the presenter
        // reads them from the command while it handles the hint.
        command.file = path;
        command.sent = 0;
        Send(HINT_WRITE_FILE_START, 0, path);
    }

    test_support::ScopedTempDir temp;
    FakeCommand command;
    FakeViewer viewer;
    // Declared last because it is built from references to command and viewer. Members are created
    // in the order of declaration and destroyed in reverse, so both exist for as long as the
    // presenter does.
    TransferTabPresenter presenter{command, viewer};
};

TEST_F(TransferTabTest, AWriteShowsFileTextsProgressAndBytesSent) {
    presenter.Initialize();
    // The name and the status are simply joined; the dash between them belongs to the status text.
    EXPECT_EQ(presenter.GetTexts().nameLine, "Send part - Active");
    EXPECT_EQ(presenter.GetTexts().path, "");
    EXPECT_EQ(presenter.GetTexts().machineMemo, "Mill with Quarrow control");
    EXPECT_EQ(presenter.GetProgress(), 0);

    const std::string path = MakeFile("O1000.NC", 2000);
    StartWrite(path);
    EXPECT_EQ(presenter.GetTexts().path, path);
    EXPECT_EQ(presenter.GetTexts().size, "Size: 2000 ");
    // rfind with position 0 matches only at the very start. The date itself depends on when the
    // test runs, so only the label and the presence of something after it are checked.
    EXPECT_EQ(presenter.GetTexts().date.rfind("Date: ", 0), 0u);
    EXPECT_GT(presenter.GetTexts().date.size(), 6u);
    EXPECT_EQ(presenter.GetTexts().time.rfind("Time: ", 0), 0u);
    // With nothing sent the text is empty and not a count of zero.
    EXPECT_EQ(presenter.GetTexts().transferred, "");
    EXPECT_EQ(presenter.GetProgress(), 0);

    struct Step {
        uint32_t sent;
        int progress;
        const char* transferred;
    };
    // The bar runs from 0 to 10000: 500 of 2000 bytes give 500 * 10000 / 2000 = 2500, and 1999
    // give 9995. A count falling back to 0 takes the bar back and clears the text. 2600 bytes
    // would give 13000, so the bar stops at 10000 while the text keeps the real count.
    for (const Step& step : {Step{500, 2500, "Transferred: 500 "}, Step{0, 0, ""},
                             Step{1999, 9995, "Transferred: 1999 "}, Step{2600, 10000, "Transferred: 2600 "}}) {
        command.sent = step.sent;
        Send(HINT_WRITE_DATA);
        EXPECT_EQ(presenter.GetProgress(), step.progress) << step.sent;
        EXPECT_EQ(presenter.GetTexts().transferred, step.transferred) << step.sent;
    }
}

TEST_F(TransferTabTest, ProgressOfAFileBeyondFourGigabytesIsComputedIn64Bits) {
    const std::string path = temp.Join("BIG.NC");
    std::ofstream(path).close();
    std::filesystem::resize_file(path, 5ull << 30);  // sparse
    StartWrite(path);
    EXPECT_EQ(presenter.GetTexts().size, "Size: 5368709120 ");
    // The count still fits in 32 bits, but times 10000 it is 4 * 10^13, which does not. Divided by
    // 5368709120 that gives 7450.58, cut to 7450.
    command.sent = 4000000000u;
    Send(HINT_WRITE_DATA);
    EXPECT_EQ(presenter.GetProgress(), 7450);
}

TEST_F(TransferTabTest, FileDoneShowsTheFileSizeUnlessTheCommandWentBusy) {
    const std::string path = MakeFile("O2000.NC", 2000);
    for (bool busy : {false, true}) {
        StartWrite(path);
        EXPECT_FALSE(presenter.IsBusy());
        command.sent = 500;
        Send(HINT_WRITE_DATA);
        // The busy mark comes between the data and the done hint. Done then still fills the bar,
        // but keeps the count of 500 and does not put the file size of 2000 in its place.
        if (busy)
            Send(HINT_DISPLAY_STATE, TransferTabPresenter::kBusyValue);
        Send(HINT_WRITE_FILE_DONE);
        EXPECT_EQ(presenter.GetProgress(), 10000) << busy;
        EXPECT_EQ(presenter.GetTexts().transferred, busy ? "Transferred: 500 " : "Transferred: 2000 ") << busy;
    }
    // Any hint carrying the busy value only sets the mark, whatever its type.
    StartWrite(path);
    Send(HINT_WRITE_FILE_DONE, TransferTabPresenter::kBusyValue);
    EXPECT_TRUE(presenter.IsBusy());
    // The done hint was not handled as such, so the bar stays where the start of the write left
    // it.
    EXPECT_EQ(presenter.GetProgress(), 0);
}

TEST_F(TransferTabTest, ReceivedDataStepsTheBarAndWrapsAtTheEnd) {
    command.file = temp.Join("R1.NC");  // not there yet: no size
    Send(HINT_READ_FILE_START, 0, command.file);
    EXPECT_EQ(presenter.GetFileSize(), 0u);
    EXPECT_EQ(presenter.GetTexts().size, "");
    Send(HINT_READ_DATA);
    Send(HINT_READ_DATA);
    // Without a size there is no fraction to show, so each data hint moves the bar by 100.
    EXPECT_EQ(presenter.GetProgress(), 200);
    EXPECT_EQ(presenter.GetTexts().transferred, "");
    Send(HINT_READ_FILE_DONE);
    EXPECT_EQ(presenter.GetProgress(), 10000);
    Send(HINT_READ_DATA);
    // The bar was full at 10000, and one more step starts it over at 0.
    EXPECT_EQ(presenter.GetProgress(), 0);
    // A file that appears while it is received is sized by the next data hint; done shows the size.
    MakeFile("R1.NC", 300);
    Send(HINT_READ_DATA);
    EXPECT_EQ(presenter.GetFileSize(), 300u);
    Send(HINT_READ_FILE_DONE);
    EXPECT_EQ(presenter.GetTexts().transferred, "Transferred: 300 ");
}

TEST_F(TransferTabTest, OpeningDuringATransferPicksUpWhereTheCommandIs) {
    command.file = MakeFile("O3000.NC", 4000);
    command.sent = 1000;
    presenter.Initialize();
    // No start hint was ever sent: Initialize alone reads the file and the count from the command,
    // and 1000 of 4000 bytes give 2500.
    EXPECT_EQ(presenter.GetProgress(), 2500);
    EXPECT_EQ(presenter.GetTexts().transferred, "Transferred: 1000 ");
    EXPECT_EQ(presenter.GetTexts().size, "Size: 4000 ");

    // A file that cannot be sized moves the bar by one step.
    FakeCommand other;
    other.file = temp.Join("missing.NC");
    FakeViewer otherViewer;
    TransferTabPresenter unsized(other, otherViewer);
    unsized.Initialize();
    EXPECT_EQ(unsized.GetProgress(), 100);
    EXPECT_EQ(unsized.GetTexts().date, "");
}

TEST_F(TransferTabTest, ThePathLineFollowsTheFullPathOption) {
    const std::string path = MakeFile("O4000.NC", 10);
    theGlobal.SetFullPath(0);
    StartWrite(path);
    EXPECT_EQ(presenter.GetTexts().path, "O4000.NC");
    theGlobal.SetFullPath(1);
    // The option is looked up again on a plain data hint, so a change during a transfer shows
    // without a new start.
    Send(HINT_WRITE_DATA);
    EXPECT_EQ(presenter.GetTexts().path, path);
}

TEST_F(TransferTabTest, RenameAndStatusMakeTheNameLine) {
    CProtocolHeaderNode renamed;
    renamed.SetName("Receive part");
    presenter.Initialize();
    command.status = " - Done";
    CCellHint rename(&renamed, HINT_NAME_CHANGED, 0);
    presenter.OnNodeHint(&rename, 0);
    // The fake command is still called "Send part", so the new name can only have come from the
    // node in the hint. The status is read from the command again at the same time.
    EXPECT_EQ(presenter.GetTexts().nameLine, "Receive part - Done");
}

// The header shows the command's name and the file as they are displayed, a single '&' no key mark.
TEST_F(TransferTabTest, TheHeaderShowsNamesAsTheyAreDisplayed) {
    command.name = "Send\tA & B\u202E";
    theGlobal.SetFullPath(0);
    presenter.Initialize();
    StartWrite(MakeFile("O&1\n.NC", 10));
    // The tab and the right-to-left override are written out as escapes, and the '&' is doubled so
    // that it shows as one. The status is joined on after that.
    EXPECT_EQ(presenter.GetTexts().nameLine, "Send\\x09A && B\\u202E - Active");
    EXPECT_EQ(presenter.GetTexts().path, "O&&1\\x0A.NC");
}

// The rebuilt block and the lines added after it keep one order, newest on top: a line logged
// after another always shows above it.
TEST_F(TransferTabTest, TheLogShowsTheMachineMessagesNewestFirstAndNewLinesOnTop) {
    for (const char* line : {"m1", "m2", "m3"})
        command.Log(line);
    presenter.Initialize();
    CCellHint select(NodeHandle(), HINT_SELECT_NODE, 0);
    // Selecting the node with the just-opened code rebuilds the log block from the machine's
    // messages and asks the viewer for one reformatting refresh.
    presenter.OnNodeHint(&select, kTabJustOpenedCode);
    EXPECT_EQ(viewer.log, (std::vector<std::string>{"m3", "m2", "m1"}));
    EXPECT_EQ(viewer.refreshed, 1);
    command.Log("m4");
    Send(HINT_LOG_LINE, 0, "m4");
    EXPECT_EQ(viewer.log, (std::vector<std::string>{"m4", "m3", "m2", "m1"}));
    // Without a machine the block is left alone.
    command.underMachine = false;
    presenter.Refresh();
    EXPECT_EQ(viewer.log.size(), 4u);
}

TEST_F(TransferTabTest, LogHintsShowTheLinesInTheOrderTheyWereLoggedAndNeverTwice) {
    // The machine logged m1..m3; the hints of m2 and m3 were still queued when the block was
    // rebuilt from the machine's messages.
    for (const char* line : {"m1", "m2", "m3"})
        command.Log(line);
    presenter.Initialize();
    CCellHint select(NodeHandle(), HINT_SELECT_NODE, 0);
    presenter.OnNodeHint(&select, kTabJustOpenedCode);
    // Both lines are already in the block, so these late hints must add nothing.
    Send(HINT_LOG_LINE, 0, "m2");
    Send(HINT_LOG_LINE, 0, "m3");
    EXPECT_EQ(viewer.log, (std::vector<std::string>{"m3", "m2", "m1"}));
    // Two threads log m4 and m5; the hint of m5 comes first. A line that repeats an earlier
    // text shows too.
    command.Log("m4");
    command.Log("m5");
    Send(HINT_LOG_LINE, 0, "m5");
    Send(HINT_LOG_LINE, 0, "m4");
    // The same text as the second message, now logged as number 6. Lines are told apart by number,
    // so comparing texts would wrongly take this one for a repeat.
    command.Log("m2");
    Send(HINT_LOG_LINE, 0, "m2");
    const std::vector<std::string> shown{"m2", "m5", "m4", "m3", "m2", "m1"};
    EXPECT_EQ(viewer.log, shown);
    // A rebuild shows the same order; hints after it add only what is newer.
    presenter.Refresh();
    EXPECT_EQ(viewer.log, shown);
    command.Log("m6");
    // This hint's own line is already shown, but m6 is in the machine by now. Whichever of the two
    // hints brings it in, it must appear only once.
    Send(HINT_LOG_LINE, 0, "m2");
    Send(HINT_LOG_LINE, 0, "m6");
    EXPECT_EQ(viewer.log, (std::vector<std::string>{"m6", "m2", "m5", "m4", "m3", "m2", "m1"}));
}

TEST_F(TransferTabTest, TheViewerGetsTheNewestBytesWithTheirTransferOffset) {
    std::string data(100000, '\0');
    // A repeating alphabet instead of one fill byte makes a window that is off by a few bytes
    // compare unequal.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('A' + i % 26);
    command.ring.Reset();
    // Written in blocks of 2048. 100000 is not a multiple of that, so the last block is cut to the
    // 1696 bytes left, and the write does not run past the data.
    for (size_t at = 0; at < data.size(); at += 2048)
        command.ring.Write(data.data() + at, static_cast<unsigned>(std::min<size_t>(2048, data.size() - at)));

    presenter.OnNodeHint(nullptr, kQueuedHintWord);  // the ring changed: counts as forced
    ASSERT_EQ(viewer.buffers, 1);
    EXPECT_EQ(viewer.bytes.size(), 32768u);
    // The offset is the place in the whole transfer of the first byte shown, here 67232, and not a
    // position inside the ring.
    EXPECT_EQ(viewer.offset, 100000 - 32768);
    EXPECT_EQ(viewer.bytes, data.substr(100000 - 32768));

    presenter.OnNodeHint(nullptr, kQueuedHintWord);  // nothing new: the viewer is left alone
    EXPECT_EQ(viewer.buffers, 1);
    presenter.Refresh();  // forced
    EXPECT_EQ(viewer.buffers, 2);

    command.ring.Reset();  // a new file: empty
    // Not forced, yet the viewer is updated, because the reset changed the ring. The old bytes
    // must not stay on screen.
    presenter.RefreshViewer(false);
    EXPECT_EQ(viewer.buffers, 3);
    EXPECT_EQ(viewer.bytes, "");
    EXPECT_EQ(viewer.offset, 0);

    // A command that is gone empties the viewer and reads nothing of it.
    command.alive = false;
    presenter.RefreshViewer(true);
    // The fake's ring could still be read; it is the alive flag that decides.
    EXPECT_EQ(viewer.buffers, 4);
    EXPECT_EQ(viewer.bytes, "");
}

// ---- the source over a real command -----------------------------------------------------------

TEST(CommandTransferSourceTest, ReadsTheCommandAndItsMachine) {
    auto machine = std::make_unique<CMachineNode>();
    machine->SetMemoText("Lathe");
    machine->AddMessage("m1");
    machine->AddMessage("m2");
    auto owned = std::make_unique<CProtocolHeaderNode>();
    owned->SetName("Send");
    // Taken before ownership moves into the machine. The node itself stays at its address, so the
    // pointer is good until the machine is destroyed.
    CProtocolHeaderNode* command = owned.get();
    machine->AddTail(std::move(owned));
    CommandTransferSource source(NodeHandle::Of(command));
    EXPECT_TRUE(source.IsAlive());
    EXPECT_EQ(source.GetName(), "Send");
    EXPECT_TRUE(source.IsUnderMachine());
    EXPECT_EQ(source.GetParentMemo(), "Lathe");
    uint64_t newest = 0;
    EXPECT_EQ(source.GetMachineMessages(0, &newest), (std::deque<std::string>{"m2", "m1"}));
    EXPECT_EQ(newest, 2u);
    // The machine numbers its messages from 1, so asking for what comes after 1 leaves out m1.
    EXPECT_EQ(source.GetMachineMessages(1, &newest), std::deque<std::string>{"m2"});
    // It must be the command's own ring and not a copy, or later writes would never reach the
    // viewer.
    EXPECT_EQ(source.GetRingBuffer(), &command->RingBuffer());

    CCellNode cell;
    auto loose = std::make_unique<CProtocolHeaderNode>();
    // The source is made before the node has a parent, so the checks below need the parent to be
    // looked up when asked.
    CommandTransferSource underCell(NodeHandle::Of(loose.get()));
    cell.AddTail(std::move(loose));
    EXPECT_FALSE(underCell.IsUnderMachine());
    EXPECT_TRUE(underCell.GetMachineMessages(0, &newest).empty());
    // newest still held 2 from the machine above, so this proves that it is written even when
    // there is no machine to ask.
    EXPECT_EQ(newest, 0u);

    // Destroying the machine destroys the command it owns. The source has to notice through its
    // handle and answer with null or empty values; the plain command pointer must not be used from
    // here on.
    machine.reset();
    EXPECT_FALSE(source.IsAlive());
    EXPECT_EQ(source.GetRingBuffer(), nullptr);
    EXPECT_EQ(source.GetTransferFile(), "");
}

}  // namespace
