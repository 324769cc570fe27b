/*
 * Exercises the shop-floor document and the terminal screen model without a window. Machine events
 * become records that the document queues, and ProcessQueuedOperations hands them to the
 * registered views in order. Commands go through the document's command target, with message
 * boxes, file dialogs and the time-out dialog replaced by recording or scripted ones, while
 * documents are saved and opened as real files in a temporary folder. The screen tests mostly
 * write the same text by two routes and require equal rows, caret and bell count.
 */
#include "shopfloor/shop_doc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/settings.h"
#include "platform/archive.h"
#include "platform/leftover_files.h"
#include "shopfloor/received_file.h"
#include "shopfloor/terminal_screen.h"
#include "support/fake_user_interface.h"
#include "support/recording_file_dialogs.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

// A serial receive killed midway leaves its hidden temporary file in the machine's receive folder;
// opening the document removes it, as the cell documents' commands' leftovers go, and leaves the
// file of a receive still running and every other file alone.
TEST(ShopDoc, OpeningSweepsWhatAKilledSerialReceiveLeftInTheReceiveFolder) {
    test_support::ScopedTempDir folder;
    const std::string received = folder.Join("received");
    std::filesystem::create_directories(received);
    // The child exists to supply the id of a process that really ran and has ended, which is what
    // marks a temporary file as left over.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit leaves at once, without running the exit handlers or flushing the buffers that the
    // child inherited from the test program.
    if (child == 0)
        _exit(0);
    // The wait also reaps the child. Until then a finished process keeps its id, and a check for a
    // running process could still find it.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string prefix = received + "/" + CSerialReceivedFile::kTemporaryPrefix;
    const std::string dead = platform::TemporaryFileStem(prefix, child) + "1";
    // This stem is made without a process id and has to count as belonging to a running process,
    // so the file must survive the sweep.
    const std::string live = platform::TemporaryFileStem(prefix) + "999999";
    const std::string program = received + "/O3000.NC";
    for (const auto& path : {dead, live, program})
        std::ofstream(path) << "N10 G01 X1.0\n";

    const std::string path = folder.Join("floor.zsf");
    {
        // The receive folder travels inside the saved document: the one opened below learns from
        // the file alone which folder to sweep.
        CShopDoc doc;
        auto lathe = std::make_unique<CMachine>("Lathe 1");
        lathe->ReceiveFileDirectory = received;
        doc.AddMachine(std::move(lathe));
        ASSERT_TRUE(doc.OnSaveDocument(path));
    }
    CShopDoc opened;
    ASSERT_TRUE(opened.OnOpenDocument(path));
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(program));
}

TEST(ShopDoc, ProgressWaitsForTheViewsLogLinesAlwaysQueue) {
    CShopDoc doc;
    auto owned = std::make_unique<CMachine>("M");
    CMachine* m = owned.get();
    doc.AddMachine(std::move(owned));
    const uint8_t data[] = {'X'};
    m->OnReadData(0, 1, 1, data);  // counter still 1: released at once
    EXPECT_EQ(doc.QueuedRecordCount(), 0u);
    // The released record has no references left, so one Lock brings the count to 1. A reference
    // left over from the read would make it 2.
    m->Record(kOperationReadData).Lock();
    EXPECT_EQ(m->Record(kOperationReadData).References(), 1);
    m->Record(kOperationReadData).Unlock();
    // No view is registered yet, but a log line and a read start must not be lost the way progress
    // may be, so both stay in the queue.
    m->OnPortEvent(1041, "/dev/ttyS0");
    m->OnReadStart("/tmp/x");
    ASSERT_EQ(doc.QueuedRecordCount(), 2u);
    struct View : IShopView {
        std::vector<int> kinds;
        std::string log;
        void OnShopUpdate(CFileOperation* r) override {
            kinds.push_back(r ? r->m_Kind : 0);
            if (r && r->m_Kind == kOperationLogLine)
                log = r->m_Text;
        }
    } view;
    // A view added after the events still receives them, because delivery happens in
    // ProcessQueuedOperations and not when the event occurs.
    doc.AddView(&view);
    doc.ProcessQueuedOperations();
    EXPECT_EQ(view.kinds, (std::vector<int>{kOperationLogLine, kOperationReadStart}));
    EXPECT_NE(view.log.find(" The device is open /dev/ttyS0\r\n"), std::string::npos);
    EXPECT_EQ(doc.QueuedRecordCount(), 0u);
}

TEST(ShopDoc, CommandsWithoutAMachineSayWhy) {
    FakeUserInterface ui;
    ScopedUserInterface scope(ui);
    CShopDoc doc;
    // The commands report themselves as handled even though there is no machine to act on. Each
    // explains itself with the same message, so six commands give six boxes.
    for (uint32_t id :
         {kCmdShopReceive, kCmdShopSend, kCmdShopCancel, kCmdShopRemoteStart, kCmdShopTerminal, kCmdShopTimeouts})
        EXPECT_TRUE(doc.GetCommands().OnCommand(id));
    ASSERT_EQ(ui.Boxes().size(), 6u);
    for (const auto& box : ui.Boxes())
        EXPECT_EQ(box.stringId, 117u);
    ui.ScriptAnswers({IDNO});
    EXPECT_TRUE(doc.GetCommands().OnCommand(kCmdShopCancelAll));
    EXPECT_TRUE(doc.CanCloseDocument());
}

TEST(ShopDoc, CncCommandsWaitForAMachineInTheDocument) {
    CShopDoc doc;
    const uint32_t ids[] = {kCmdShopSend,     kCmdShopReceive, kCmdShopRemoteStart,
                            kCmdShopTerminal, kCmdShopCancel,  kCmdShopCancelAll};
    for (uint32_t id : ids)
        EXPECT_EQ(doc.GetCommands().QueryCommandState(id), (CommandState{false, false})) << id;
    // No SetCurrentMachine follows: having a machine in the document is enough to enable these
    // commands.
    doc.AddMachine(std::make_unique<CMachine>("M"));
    for (uint32_t id : ids)
        EXPECT_EQ(doc.GetCommands().QueryCommandState(id), (CommandState{true, false})) << id;
}

TEST(ShopDoc, StatusLinesFillThePlaceOfTheirTextAndShowNoPlaceholder) {
    struct Case {
        int code;
        const char* text;
        std::string line;  // what follows the time
    } cases[] = {
        {1034, nullptr, " Write thread has completed\r\n"},
        {1036, nullptr, " Read thread has completed\r\n"},
        {1037, "send", " There is an active thread for this operation send\r\n"},
        {1041, "/dev/ttyS0", " The device is open /dev/ttyS0\r\n"},
        {1056, nullptr, " Write finished\r\n"},
    };
    CShopDoc doc;
    auto owned = std::make_unique<CMachine>("M");
    CMachine* m = owned.get();
    doc.AddMachine(std::move(owned));
    struct View : IShopView {
        std::vector<std::string> lines;
        void OnShopUpdate(CFileOperation* r) override {
            if (r != nullptr && r->m_Kind == kOperationLogLine)
                lines.push_back(r->m_Text);
        }
    } view;
    doc.AddView(&view);
    for (const Case& c : cases)
        m->OnPortEvent(c.code, c.text);
    doc.ProcessQueuedOperations();
    ASSERT_EQ(view.lines.size(), std::size(cases));
    // Each line starts with the time of the event, which the test cannot predict, so just the end
    // is compared. The size check requires that something stands before it.
    for (size_t i = 0; i < view.lines.size(); ++i) {
        const std::string& line = view.lines[i];
        const std::string& tail = cases[i].line;
        EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << line;
        // A percent sign would be a placeholder left in the text, which matters most for the
        // events that come with a null text.
        EXPECT_EQ(line.find('%'), std::string::npos) << line;
    }
    doc.RemoveView(&view);
}

// A machine name with a line break and a right-to-left mark is shown in a caption, never obeyed.
TEST(ShopDoc, TransferCaptionsShowTheMachineName) {
    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory dialogScope{dialogs};
    CShopDoc doc;
    auto owned = std::make_unique<CMachine>("z\nOK\xE2\x80\x8F");
    CMachine* m = owned.get();
    doc.AddMachine(std::move(owned));
    doc.SetCurrentMachine(m, false);
    const struct {
        uint32_t command;
        const char* title;
    } cases[] = {
        {kCmdShopReceive, "Receive from z\\x0AOK\\u200F"},
        {kCmdShopSend, "Send to z\\x0AOK\\u200F"},
    };
    for (const auto& c : cases) {
        // Clearing the record keeps the title of the receive dialog from being taken for that of
        // the send dialog.
        dialogs.seen = {};
        doc.GetCommands().OnCommand(c.command);
        EXPECT_EQ(dialogs.seen.title, c.title);
    }
}

TEST(ShopDoc, TimeoutDialogEditsFiveValuesAndKeepsTheStopWaits) {
    struct Dialog : IComTimeoutDialog {
        int answer = IDOK;
        ComTimeoutDialogValues seen;
        int DoModal(ComTimeoutDialogValues& v) override {
            seen = v;
            // The values are overwritten even when the answer is Cancel, so the caller has to go
            // by the return value and must not look at the values alone.
            v = {1, 2, 3, 4, 5};
            return answer;
        }
    } dialog;
    CShopDoc doc;
    auto owned = std::make_unique<CMachine>("M");
    CMachine* m = owned.get();
    doc.AddMachine(std::move(owned));
    doc.SetCurrentMachine(m, false);
    doc.SetTimeoutDialog(&dialog);
    // Adding and selecting the machine may already have marked the document, so the flag is
    // cleared to show the effect of the dialog by itself.
    doc.SetModifiedFlag(false);
    dialog.answer = IDCANCEL;
    doc.GetCommands().OnCommand(kCmdShopTimeouts);
    CComTimeouts t;
    m->Port().GetTimeouts(t);
    EXPECT_EQ(t, CComTimeouts());
    EXPECT_FALSE(doc.IsModified()) << "Cancel changes nothing";
    // The dialog must be opened with the machine's present values; these two are the defaults of a
    // new machine.
    EXPECT_EQ(dialog.seen.ReceiveConstant, 2000u);
    EXPECT_EQ(dialog.seen.SendMultiplier, 100u);
    dialog.answer = IDOK;
    doc.GetCommands().OnCommand(kCmdShopTimeouts);
    m->Port().GetTimeouts(t);
    EXPECT_EQ(t.ReceiveConstant, 1u);
    EXPECT_EQ(t.ReceiveInterval, 2u);
    EXPECT_EQ(t.ReceiveMultiplier, 3u);
    EXPECT_EQ(t.SendConstant, 4u);
    EXPECT_EQ(t.SendMultiplier, 5u);
    // The stop waits are not among the five dialog values, so they have to be carried over from
    // the machine instead of being reset.
    EXPECT_EQ(t.ReceiveStopWait, 60000u);
    EXPECT_TRUE(doc.IsModified()) << "the new time-outs are saved, or Exit asks";
    // OK with the values as they were leaves nothing to save.
    doc.SetModifiedFlag(false);
    // The machine already holds 1 to 5 and the dialog returns 1 to 5 again, so the flag must
    // depend on a comparison and not on the OK.
    doc.GetCommands().OnCommand(kCmdShopTimeouts);
    EXPECT_FALSE(doc.IsModified());
}

// A shop floor read from an older version is saved again before it is used.
class ConvertedShopDocTest : public ::testing::Test {
protected:
    // The members are initialised before SetUp runs, so the folder and the path in it exist when
    // the file is written.
    void SetUp() override { platform::WriteFileAtomically(old, kOldEmptyShopFloor); }

    // No machines, document version 0; saved again it becomes version 1.
    const std::vector<uint8_t> kOldEmptyShopFloor = {0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> kEmptyShopFloor = {0, 0, 1, 0, 0, 0};

    test_support::ScopedProcessState processState;
    // Declared ahead of the scope that refers to it, so that it outlives the scope; the dialogs
    // and their scope follow the same order.
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory dialogScope{dialogs};
    // It has to stand before the path below, since members are initialised in the order of their
    // declaration.
    test_support::ScopedTempDir folder;
    const std::string old = folder.Join("old.zsf");
};

TEST_F(ConvertedShopDocTest, IsSavedAtTheFullPathTheUserChose) {
    // The target lies in another folder on purpose: a save that used just the chosen file name
    // would produce new.zsf beside the old file.
    std::filesystem::create_directory(folder.Join("other"));
    const std::string chosen = folder.Join("other/new.zsf");
    dialogs.chosen = {chosen};
    CShopDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(old));
    ASSERT_FALSE(ui.Texts().empty());
    EXPECT_EQ(ui.Texts()[0].find("File old.zsf has been automatically converted"), 0u);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    // It is a save dialog that suggests the old name in the old folder, so accepting it unchanged
    // would point at the old file itself.
    EXPECT_FALSE(dialogs.asked[0].options.open);
    EXPECT_EQ(dialogs.asked[0].options.fileName, "old.zsf");
    EXPECT_EQ(dialogs.asked[0].folder, folder.Path());
    // Written where the user chose, not into the old file's folder.
    EXPECT_FALSE(std::filesystem::exists(folder.Join("new.zsf")));
    ASSERT_TRUE(std::filesystem::exists(chosen));
    EXPECT_EQ(platform::ReadWholeFile(chosen), kEmptyShopFloor);
    EXPECT_EQ(platform::ReadWholeFile(old), kOldEmptyShopFloor) << "the old file stays as it was";
    EXPECT_EQ(doc.GetPathName(), old) << "the document keeps the path it was opened from";
    EXPECT_EQ(doc.GetSavedAsPath(), chosen) << "the copy the recent files offer";
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ConvertedShopDocTest, WithoutSaveAsPermissionItStaysOpenUnsaved) {
    theGlobal.SetSecurityFlags(kSecurityActive);  // a user without any permission
    CShopDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(old));
    // The conversion notice comes first and the refusal second. No save dialog is reached, yet the
    // open succeeds, unlike the cancelled save in the next test.
    ASSERT_EQ(ui.Boxes().size(), 2u);
    EXPECT_EQ(ui.Boxes()[1].stringId, 20126u);
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(doc.GetPathName(), old);
}

TEST_F(ConvertedShopDocTest, CancellingTheSaveFailsTheOpen) {
    CShopDoc doc;
    // No file is put into dialogs.chosen, which amounts to cancelling the save dialog.
    EXPECT_FALSE(doc.OnOpenDocument(old));
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(platform::ReadWholeFile(old), kOldEmptyShopFloor);
}

TEST(TerminalScreen, ControlCharactersAndScrolling) {
    CTerminalScreen screen;
    // A carriage return moves the caret to column 0 without erasing, so X replaces A and the caret
    // ends in column 1.
    screen.Write("ABC\rX");
    EXPECT_EQ(screen.Row(0).substr(0, 3), "XBC");
    // From column 1, a hundred characters run past the 80 columns. The caret stops in the last
    // one, 79, and does not wrap to the next row.
    screen.Write(std::string(100, 'Z'));
    EXPECT_EQ(screen.CaretColumn(), 79);
    // Two backspaces take the caret from 79 to 77, and the bell is counted without moving it.
    screen.Write("\b\b\a");
    EXPECT_EQ(screen.CaretColumn(), 77);
    EXPECT_EQ(screen.Bells(), 1);
    // Takes what the earlier writes left pending, so that the area checked at the end comes from
    // the line feeds.
    screen.TakePending();
    // The caret is in row 0: 24 line feeds bring it to row 24, the last, and the 25th scrolls the
    // screen by one row.
    for (int i = 0; i < 25; ++i)
        screen.Write("\n");
    EXPECT_EQ(screen.CaretRow(), 24);
    EXPECT_EQ(screen.Row(0), std::string(80, ' '));  // the first row scrolled away
    EXPECT_EQ(screen.Pending().right, 80);
}

TEST(TerminalScreen, ALongBurstShowsWhatWritingItPieceByPieceShows) {
    // Pieces of 30 bytes never hold the 50 line feeds that let a write skip ahead.
    std::mt19937 random(7);
    // Line feeds are 2 of the 17 characters. The random index is limited to sizeof minus 1 because
    // sizeof also counts the terminating NUL.
    const char alphabet[] = "ABCDEFGH  12\r\n\n\b\a";
    // A text of 40 bytes cannot reach 50 line feeds and takes the ordinary path; 1200 bytes hold
    // about 141 of them and can skip ahead.
    for (size_t length : {40u, 1200u, 5000u, 40000u}) {
        // From row 0 the text first fills the screen, from row 24 each line feed scrolls at once.
        // The text written before would show up if a skip left old rows standing.
        for (const int startRow : {0, 24}) {
            std::string text;
            for (size_t i = 0; i < length; ++i)
                text += alphabet[random() % (sizeof alphabet - 1)];
            CTerminalScreen whole, pieces;
            for (CTerminalScreen* screen : {&whole, &pieces})
                screen->Write(std::string(static_cast<size_t>(startRow), '\n') + "PREVIOUS TEXT");
            whole.Write(text);
            for (size_t at = 0; at < text.size(); at += 30)
                pieces.Write(text.substr(at, 30));
            for (int row = 0; row < CTerminalScreen::kRows; ++row)
                ASSERT_EQ(whole.Row(row), pieces.Row(row)) << length << " row " << row;
            EXPECT_EQ(whole.CaretRow(), pieces.CaretRow()) << length;
            EXPECT_EQ(whole.CaretColumn(), pieces.CaretColumn()) << length;
            // Bells in the part that is skipped still have to be counted.
            EXPECT_EQ(whole.Bells(), pieces.Bells()) << length;
        }
    }
}

TEST(TerminalScreen, CompactedTextShowsTheSameOnAnyScreen) {
    std::mt19937 random(11);
    const char alphabet[] = "ABCDEFGH  12\r\n\n\b\a";
    for (size_t length : {100u, 3000u, 30000u}) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % (sizeof alphabet - 1)];
        std::string compact = text;
        CTerminalScreen::CompactText(compact);
        // The text of 100 bytes is too short to promise a gain, so shrinking to less than half is
        // demanded of the longer ones alone.
        if (length >= 3000) {
            EXPECT_LT(compact.size(), text.size() / 2) << length;
        }
        // The compacted text must not depend on what is on the screen: an empty one, one with the
        // caret in the middle of a row, and one with the caret already in the last row.
        for (const std::string& before : {std::string(), std::string("XYZ"), std::string(30, '\n') + "TAIL"}) {
            CTerminalScreen plain, compacted;
            plain.Write(before);
            compacted.Write(before);
            for (size_t at = 0; at < text.size(); at += 30)
                plain.Write(text.substr(at, 30));
            // The compacted text is written in small pieces too, so the comparison tests the
            // compacting and not the shortcut inside Write.
            for (size_t at = 0; at < compact.size(); at += 30)
                compacted.Write(compact.substr(at, 30));
            for (int row = 0; row < CTerminalScreen::kRows; ++row)
                ASSERT_EQ(plain.Row(row), compacted.Row(row)) << length << " row " << row;
            EXPECT_EQ(plain.CaretRow(), compacted.CaretRow());
            EXPECT_EQ(plain.CaretColumn(), compacted.CaretColumn());
            EXPECT_EQ(plain.Bells(), compacted.Bells());
        }
    }
    // A head without a carriage return leaves a column that depends on the screen: kept.
    std::string noCr(200, '\n');
    noCr += "END";
    std::string kept = noCr;
    CTerminalScreen::CompactText(kept);
    EXPECT_EQ(kept, noCr);
}

TEST(TerminalScreen, AShortWindowKeepsTheCaretRowInViewAsItSizesAndAsTextArrives) {
    constexpr int kLine = 10;  // 25 rows: 250 pixels
    struct Resize {
        int position, oldHeight, newHeight, caretRow, hScrollBar, expected;
    } resizes[] = {
        {0, 250, 100, 24, 0, 150},   // the caret row would drop out of view: moved by the change
        {0, 250, 100, 3, 0, 0},      // still in view: stays
        {150, 100, 250, 24, 0, 0},   // grown: back by the change
        {0, 250, 100, 12, 0, 120},   // moved by the change it would lie above the view
        {0, 250, 115, 24, 15, 150},  // a horizontal scroll bar takes its height from the view
        {0, 0, 100, 0, 0, 0},        // the first size
    };
    // Row 24 covers pixels 240 to 250. Shrinking the view from 250 to 100 moves the position by
    // 150, which just shows that row. For row 12, which starts at 120, a move to 150 would go too
    // far, so the position stops at 120.
    for (const Resize& r : resizes)
        EXPECT_EQ(TerminalScrollAfterResize(r.position, r.oldHeight, r.newHeight, kLine, r.caretRow, r.hScrollBar),
                  r.expected)
            << r.oldHeight << " -> " << r.newHeight << ", caret row " << r.caretRow;
    struct Show {
        int position, height, caretRow, expected;
    } shows[] = {
        {0, 100, 24, 150}, {150, 100, 20, 150}, {150, 100, 3, 30}, {0, 105, 24, 145}, {0, 300, 24, 0},
    };
    // A row below the view is brought to its bottom edge, 250 - 105 = 145, and one above it to its
    // top edge, 3 * 10 = 30. Row 20, at 200 to 210, already lies between 150 and 250, so the
    // position stays.
    for (const Show& c : shows)
        EXPECT_EQ(TerminalScrollShowingRow(c.position, c.height, kLine, c.caretRow), c.expected)
            << c.position << ", caret row " << c.caretRow;
}

TEST(TerminalScreen, TypingEchoesAndSendsOnlyWhenOpen) {
    CTerminalScreen screen;
    std::string sent;
    auto send = [&](const std::string& t) { sent += t; };
    EXPECT_EQ(screen.Type('\r', 1, true, send), "\r\n");
    // The control character for C is code 3. It is sent and also takes up a cell on the screen, at
    // column 0 of row 1.
    screen.Type(CTerminalScreen::ControlCharacterFor('C'), 1, true, send);
    EXPECT_EQ(sent, "\r\n\x03");
    // With the port closed the two characters are echoed but not sent, so they appear in row 1
    // after the control character while the sent text stays as it was.
    screen.Type('Q', 2, false, send);
    EXPECT_EQ(sent, "\r\n\x03");
    EXPECT_EQ(screen.Row(1).substr(1, 2), "QQ");
}

}  // namespace
