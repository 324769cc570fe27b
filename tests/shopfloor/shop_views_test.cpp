// The machine list and the Terminal/Status tabs of the shop-floor window, driven without windows.
#include <gtest/gtest.h>

#include <optional>

#include "foundation/user_interface.h"
#include "shopfloor/shop_list_model.h"
#include "shopfloor/shop_tabs_model.h"
#include "support/fake_user_interface.h"
#include "tools/cnc_simulator/cnc_simulator.h"

namespace {

// Whether the step enables id as the route reads it (a handler without a rule: enabled);
// nothing when the step does not know the id.
std::optional<bool> Enabled(ICommandTarget& step, uint32_t id) {
    // A route with a single step shows what this target itself answers, without another target of
    // the window stepping in.
    ICommandTarget* const steps[] = {&step};
    const RoutedCommandState routed = command_route::Query(steps, id);
    return routed.known ? std::optional<bool>(routed.state.enabled) : std::nullopt;
}

struct ListHost : IShopListHost {
    bool confirm = true;
    std::string renameTo;
    std::optional<std::vector<uint8_t>> clipboard;
    // The focus starts at -2 because -1 already means that no row has the focus.
    int replaced = 0, lastFocus = -2;
    std::vector<int> changedRows;
    // Stands for the properties dialog: a new name is entered only if the dialog is confirmed, and
    // with renameTo empty the machine keeps the name it has.
    bool ShowMachineProperties(CMachine& machine) override {
        if (confirm && !renameTo.empty())
            machine.SetName(renameTo);
        return confirm;
    }
    void SetClipboardMachine(const std::vector<uint8_t>& block) override { clipboard = block; }
    std::optional<std::vector<uint8_t>> GetClipboardMachine() override { return clipboard; }
    void BeginRename(int) override {}
    void RowsReplaced(int focus) override {
        ++replaced;
        lastFocus = focus;
    }
    void RowChanged(int row) override { changedRows.push_back(row); }
};

// The events are kept as short texts made of the event, the page number and the machine name, such
// as add0Mill.
struct TabsHost : IShopTabsHost {
    std::vector<std::string> events;
    void ScreenAdded(int page, CMachine* m) override { events.push_back("add" + std::to_string(page) + m->GetName()); }
    void ScreenRemoved(int page, CMachine* m) override {
        events.push_back("remove" + std::to_string(page) + m->GetName());
    }
    void ShownChanged(int page) override { events.push_back("shown" + std::to_string(page)); }
    void ScreenWritten(int, CMachine*) override {}
};

class ShopViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Mill", "Lathe"})
            doc_.AddMachine(std::make_unique<CMachine>(name));
        list_.InitialUpdate();
        tabs_.InitialUpdate();
    }
    // The index follows the document's order, so it can mean another machine after a delete or a
    // paste: once Mill is deleted, Machine(0) is Lathe.
    CMachine* Machine(size_t i) { return doc_.GetMachine(i); }

    FakeUserInterface ui_;
    ScopedUserInterface uiScope_{ui_};
    CShopDoc doc_;
    ListHost listHost_;
    TabsHost tabsHost_;
    // The models refer to the document and the hosts, so they are declared after them: built last
    // and destroyed first.
    CShopListModel list_{doc_, listHost_};
    CShopTabsModel tabs_{doc_, tabsHost_};
};

TEST_F(ShopViewsTest, DeleteOfAMachineWithAnOpenPortIsRefusedFromTheListAndFromTheTabs) {
    cnc::Simulator sim;
    CMachine* lathe = Machine(1);
    // The simulator supplies a device path that can be opened like a serial port, so no hardware
    // is needed.
    lathe->Port().SetDevicePath(sim.SlavePath());
    ASSERT_TRUE(lathe->Port().Open());
    // The other machine has the focus: any open port of the document refuses.
    list_.SetFocusedRow(0);
    EXPECT_EQ(Enabled(list_.GetCommands(), kCmdShopDelete), false);
    EXPECT_EQ(Enabled(tabs_.GetCommands(), kCmdShopDelete), false);
    EXPECT_EQ(Enabled(tabs_.GetCommands(), kCmdShopProperties), false);
    EXPECT_EQ(Enabled(tabs_.GetCommands(), kCmdShopNewMachine), true);
    // OnCommand is called although the command is disabled, so the handler has to refuse by itself
    // and cannot rely on the state of the menu.
    list_.GetCommands().OnCommand(kCmdShopDelete);
    tabs_.GetCommands().OnCommand(kCmdShopDelete);
    // Now the machine with the open port has the focus, and cutting it is refused just like
    // deleting.
    list_.SetFocusedRow(1);
    list_.GetCommands().OnCommand(kCmdEditCut);
    EXPECT_EQ(doc_.GetMachineCount(), 2u);
    EXPECT_EQ(list_.Rows().size(), 2u);
    // Two deletes and one cut make three refusals, all with the same message.
    ASSERT_EQ(ui_.Boxes().size(), 3u);
    for (const auto& box : ui_.Boxes())
        EXPECT_EQ(box.stringId, 115u);
    // The refusal depends on the port being open at that moment; closing it is enough to enable
    // the command in both places.
    lathe->Port().Close();
    EXPECT_EQ(Enabled(list_.GetCommands(), kCmdShopDelete), true);
    EXPECT_EQ(Enabled(tabs_.GetCommands(), kCmdShopDelete), true);
}

TEST_F(ShopViewsTest, DeleteTellsTheTabsFirstAndPurgesTheMachinesQueuedRecords) {
    CMachine* mill = Machine(0);
    // A queued record points to its machine. If it outlived the delete, the next delivery would
    // follow a pointer to a machine that is gone.
    mill->OnPortEvent(1041, "queued before the delete");
    Machine(1)->OnPortEvent(1041, "kept");
    ASSERT_EQ(doc_.QueuedRecordCount(), 2u);
    list_.SetFocusedRow(0);
    // The first delete is answered No and must leave both machines in place; the second is
    // answered Yes.
    ui_.ScriptAnswers({IDNO, IDYES});
    list_.GetCommands().OnCommand(kCmdShopDelete);
    EXPECT_EQ(doc_.GetMachineCount(), 2u);
    list_.GetCommands().OnCommand(kCmdShopDelete);
    EXPECT_EQ(doc_.GetMachineCount(), 1u);
    EXPECT_EQ(doc_.QueuedRecordCount(), 1u);
    EXPECT_EQ(list_.Rows().size(), 1u);
    EXPECT_EQ(tabs_.ScreenCount(CShopTabsModel::kTerminalPage), 1u);
    EXPECT_EQ(tabs_.ScreenCount(CShopTabsModel::kStatusPage), 1u);
    EXPECT_EQ(ui_.Boxes()[0].text, "Are you sure you want to delete Mill?");
    doc_.ProcessQueuedOperations();  // only the other machine's line is left to show
    // Lathe has moved up to index 0, and its line was queued before the delete, so the purge has
    // to pick out records by machine.
    EXPECT_NE(tabs_.Screen(CShopTabsModel::kStatusPage, Machine(0))->Row(0).find("kept"), std::string::npos);
}

TEST_F(ShopViewsTest, RecordsFillTheRowColumnsAndActivity) {
    CMachine* mill = Machine(0);
    struct Step {
        int kind;
        std::string file;
        uint32_t position, count, total, rate;
        std::array<std::string, 7> texts;
        int activity;
    } steps[] = {
        {kOperationWriteStart, "/nc/O1000.nc", 0, 0, 900, 0, {"Mill", "O1000.nc", "0", "0", "900", "", ""}, 5},
        {kOperationWriteData, "", 100, 50, 0, 12, {"Mill", "O1000.nc", "12", "150", "900", "", ""}, 5},
        {kOperationReadStart, "", 0, 0, 0, 0, {"Mill", "", "12", "150", "900", "0", "0"}, 1},
        {kOperationReadStart, "/in/P.nc", 0, 0, 0, 0, {"Mill", "P.nc", "12", "150", "900", "0", "0"}, 2},
        {kOperationReadData, "", 7, 3, 0, 40, {"Mill", "P.nc", "12", "150", "900", "40", "10"}, 2},
        {kOperationWriteEnd, "", 0, 0, 0, 0, {"Mill", "", "", "", "", "40", "10"}, 0},
        {kOperationReadEnd, "", 0, 0, 0, 0, {"Mill", "", "", "", "", "", ""}, 0},
    };
    // The steps build on one another, since each record changes part of the row and leaves the
    // rest. Write data at position 100 with 50 bytes shows 150, and the total stays at the 900 of
    // the start. Read data at 7 with 3 bytes shows 10 in the last column.
    for (const Step& step : steps) {
        CFileOperation record;
        record.m_Kind = step.kind;
        record.m_Machine = mill;
        record.m_FileName = step.file;
        record.m_Position = step.position;
        record.m_Count = step.count;
        record.m_Total = step.total;
        record.m_Rate = step.rate;
        doc_.UpdateAllViews(&record);
        EXPECT_EQ(list_.Rows()[0].texts, step.texts) << "kind " << step.kind;
        // A read start without a file name gives activity 1, one with a name gives 2, and both
        // replace the 5 of the write still shown in the other columns. The write end sets 0 but
        // leaves the read figures until the read end.
        EXPECT_EQ(list_.Rows()[0].activity, step.activity) << "kind " << step.kind;
    }
    CMachine stranger("Elsewhere");
    CFileOperation record;
    record.m_Kind = kOperationWriteStart;
    record.m_Machine = &stranger;
    // The steps above have reported changed rows. After clearing them, a record of a machine
    // without a row must not report one.
    listHost_.changedRows.clear();
    doc_.UpdateAllViews(&record);
    EXPECT_TRUE(listHost_.changedRows.empty());
}

TEST_F(ShopViewsTest, PicturesWidthsAndEnabling) {
    // The pictures come from the last five of the 20: 15 plus the first argument, held at 19, so 4
    // and 5 give the same picture.
    EXPECT_EQ(CShopListModel::RowPicture(0, 20), 15);
    EXPECT_EQ(CShopListModel::RowPicture(4, 20), 19);
    EXPECT_EQ(CShopListModel::RowPicture(5, 20), 19);
    EXPECT_EQ(CShopListModel::DefaultColumnWidth(700), 100);
    // The width is shared among seven columns and rounded up: 699 / 7 is 99.9 and gives 100.
    EXPECT_EQ(CShopListModel::DefaultColumnWidth(699), 100);
    EXPECT_EQ(CShopListModel::DefaultColumnWidth(699, 130), 130);  // a machine name wider than the share
    EXPECT_EQ(CShopListModel::DefaultColumnWidth(699, 60), 100);
    CShopListModel::SetColumnWidth(2, 55);
    EXPECT_EQ(CShopListModel::GetColumnWidth(2), 55);
    // The widths are held for the whole class and not for one list, so the 55 would carry over
    // into later tests without this reset.
    CShopListModel::ResetColumnWidths();
    EXPECT_EQ(CShopListModel::GetColumnWidth(2), -1);
    EXPECT_EQ(CShopListModel::GetColumnWidth(10), -1);
    // Nothing focused: only New.
    EXPECT_EQ(Enabled(list_.GetCommands(), kCmdShopNewMachine), true);
    for (uint32_t id : {kCmdShopDelete, kCmdShopRename, kCmdShopProperties, kCmdEditCopy, kCmdEditCut, kCmdEditPaste,
                        kCmdShopTimeouts})
        EXPECT_EQ(Enabled(list_.GetCommands(), id), false) << id;
    // No value is different from false here: the list does not know the command at all and leaves
    // it to other targets on the route.
    EXPECT_FALSE(Enabled(list_.GetCommands(), kCmdShopSend).has_value());
}

TEST_F(ShopViewsTest, NewCancelledLeavesTheDocumentAloneConfirmedAddsAndShowsIt) {
    // The properties are shown before the machine joins the document, so a cancel has nothing to
    // take back.
    listHost_.confirm = false;
    tabs_.GetCommands().OnCommand(kCmdShopNewMachine);  // handed on to the list
    EXPECT_EQ(doc_.GetMachineCount(), 2u);
    listHost_.confirm = true;
    listHost_.renameTo = "Router";
    tabs_.GetCommands().OnCommand(kCmdShopNewMachine);
    ASSERT_EQ(doc_.GetMachineCount(), 3u);
    EXPECT_EQ(Machine(2)->GetName(), "Router");
    EXPECT_EQ(list_.Rows()[2].texts[0], "Router");
    // Both pages switch to the new machine, not just the page in front.
    EXPECT_EQ(tabs_.ShownMachine(CShopTabsModel::kTerminalPage), Machine(2));
    EXPECT_EQ(tabs_.ShownMachine(CShopTabsModel::kStatusPage), Machine(2));
    EXPECT_TRUE(doc_.IsModified());
}

TEST_F(ShopViewsTest, CopyPasteWithoutFocusGoesToTheHeadCutAnsweredNoKeepsTheMachine) {
    list_.SetFocusedRow(1);
    ui_.ScriptAnswers({IDNO});
    // Cut fills the clipboard before it asks about the delete, so after a No the machine is still
    // there and can be pasted as well.
    list_.GetCommands().OnCommand(kCmdEditCut);
    ASSERT_TRUE(listHost_.clipboard.has_value());
    EXPECT_EQ(doc_.GetMachineCount(), 2u);
    // Row -1 takes the focus away, and without a focused row the paste goes to position 0.
    list_.SetFocusedRow(-1);
    list_.GetCommands().OnCommand(kCmdEditPaste);
    ASSERT_EQ(doc_.GetMachineCount(), 3u);
    EXPECT_EQ(Machine(0)->GetName(), "Lathe");
    EXPECT_EQ(list_.Rows()[0].machine, Machine(0));
    EXPECT_EQ(list_.Rows()[0].texts[0], "Lathe");
    // Pasted before the focused row: rows and document keep one order.
    list_.SetFocusedRow(2);
    list_.GetCommands().OnCommand(kCmdEditPaste);
    ASSERT_EQ(doc_.GetMachineCount(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(list_.Rows()[i].machine, Machine(i));
    // The copy went in at index 2 and pushed the focused machine to 3; the focus follows the
    // machine and not the row number.
    EXPECT_EQ(list_.GetFocusedRow(), 3);
}

TEST_F(ShopViewsTest, RenameAcceptsEmptyTextCancelKeepsTheName) {
    // No text at all means that the edit was cancelled, while an empty string is a name the user
    // entered and is accepted.
    EXPECT_FALSE(list_.EndRename(0, std::nullopt));
    EXPECT_EQ(Machine(0)->GetName(), "Mill");
    EXPECT_TRUE(list_.EndRename(0, std::string()));
    EXPECT_EQ(Machine(0)->GetName(), "");
    EXPECT_EQ(list_.Rows()[0].texts[0], "");
}

TEST_F(ShopViewsTest, DroppedFilesAskAboutTheCurrentMachineFirst) {
    list_.DropFiles({"/nc/O1.nc"});  // no current machine: nothing asked
    EXPECT_TRUE(ui_.Boxes().empty());
    list_.SetFocusedRow(1);
    // After a No the files are dropped without being sent, so the port is not opened.
    ui_.ScriptAnswers({IDNO});
    list_.DropFiles({"/nc/O1.nc"});
    ASSERT_EQ(ui_.Texts(), std::vector<std::string>{"Are you sure you want to drop items on Lathe?"});
    EXPECT_FALSE(Machine(1)->IsPortOpen());
}

TEST_F(ShopViewsTest, TabsRouteDataLogLinesAndSelection) {
    CMachine* mill = Machine(0);
    list_.SetFocusedRow(0);
    // Focusing a row makes its machine the document's current one, and the tabs follow from there.
    EXPECT_EQ(doc_.GetCurrentMachine(), mill);
    EXPECT_EQ(tabs_.ShownMachine(CShopTabsModel::kTerminalPage), mill);
    struct Case {
        int kind;
        std::string text;
        int page;  // -1: no page changes
    } cases[] = {{kOperationReadData, "RX", CShopTabsModel::kTerminalPage},
                 {kOperationWriteData, "TX", CShopTabsModel::kTerminalPage},
                 {kOperationLogLine, "LOG", CShopTabsModel::kStatusPage},
                 {kOperationReadData, "", -1},
                 {kOperationLogLine, "", -1},
                 {kOperationReadStart, "NOT SHOWN", -1}};
    // Indexed by page number, it gathers what each page should show so far. Received and sent data
    // go to the same Terminal page, which ends with RXTX.
    std::string expected[2];
    for (const Case& c : cases) {
        CFileOperation record;
        record.m_Kind = c.kind;
        record.m_Machine = mill;
        record.m_Text = c.text;
        doc_.UpdateAllViews(&record);
        if (c.page >= 0)
            expected[c.page] += c.text;
        for (int page : {0, 1})
            EXPECT_EQ(tabs_.Screen(page, mill)->Row(0).substr(0, expected[page].size()), expected[page]);
    }
    // RXTX fills columns 0 to 3. A blank in column 4 shows that the read start, which carries a
    // text as well, wrote nothing here.
    EXPECT_EQ(tabs_.Screen(0, mill)->Row(0)[4], ' ');
    // The Status tab: only it is visible; the Terminal page keeps its machine.
    tabs_.SetCurrentPage(CShopTabsModel::kStatusPage);
    EXPECT_FALSE(tabs_.IsPageVisible(CShopTabsModel::kTerminalPage));
    EXPECT_TRUE(tabs_.IsPageVisible(CShopTabsModel::kStatusPage));
    list_.SetFocusedRow(1);
    EXPECT_EQ(tabs_.ShownMachine(CShopTabsModel::kStatusPage), Machine(1));
}

TEST_F(ShopViewsTest, TypingEchoesAndSendsOnlyWhileTheCurrentPortIsOpen) {
    cnc::Simulator sim;
    CMachine* mill = Machine(0);
    list_.SetFocusedRow(0);
    // The port is still closed, so the A is echoed on the screen but must be missing from what the
    // simulator receives.
    tabs_.Type(CShopTabsModel::kTerminalPage, mill, 'A', 1);
    mill->Port().SetDevicePath(sim.SlavePath());
    ASSERT_TRUE(mill->Port().Open());
    tabs_.Type(CShopTabsModel::kTerminalPage, mill, CTerminalScreen::ControlCharacterFor('C'), 1);
    tabs_.Type(CShopTabsModel::kTerminalPage, mill, '\r', 1);
    // The bytes reach the simulator with some delay, so the test waits for them. The exact
    // comparison after it then shows that nothing else arrived, such as the A.
    ASSERT_TRUE(sim.WaitForText(std::string("\x03\r\n")));
    EXPECT_EQ(sim.Received(), std::string("\x03\r\n"));
    EXPECT_EQ(tabs_.Screen(0, mill)->Row(0).substr(0, 2), "A\x03");
    mill->Port().Close();
}

TEST_F(ShopViewsTest, InitialUpdateLetsProgressThrough) {
    CShopDoc doc;
    auto owned = std::make_unique<CMachine>("M");
    CMachine* m = owned.get();
    doc.AddMachine(std::move(owned));
    const uint8_t data[] = {'X'};
    m->OnReadData(0, 1, 1, data);
    // Before any view is ready, a progress record is released at once instead of waiting in the
    // queue.
    EXPECT_EQ(doc.QueuedRecordCount(), 0u);
    TabsHost host;
    CShopTabsModel tabs(doc, host);
    tabs.InitialUpdate();
    // The same read as before the tabs' initial update; the record now waits in the queue because
    // there is a view to show it.
    m->OnReadData(0, 1, 1, data);
    EXPECT_EQ(doc.QueuedRecordCount(), 1u);
}

}  // namespace
