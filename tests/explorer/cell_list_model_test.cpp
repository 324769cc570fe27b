/*
 * Checks the list pane's model: which rows a node gives, their layout, texts and order, and which
 * list commands are enabled. The fixture pins time zone and locale, builds a small tree in a
 * document, attaches it and shows one of its nodes in a CCellListModel, often with real files in a
 * temporary folder behind the rows. Sort direction and column widths live outside the model, so
 * the order of clicks within a test matters and the widths are reset around each test. One test
 * puts a view behind the model that calls back into it while it lists. The tests without the
 * fixture cover listing entries, error texts and remote names.
 */
#include "explorer/cell_list_model.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/celltree_test_helpers.h"
#include "celltree/document_view.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "celltree/view_connection.h"
#include "explorer/folder_listing.h"
#include "foundation/column_widths.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

class CellListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // File times are compared as text, so the zone must not depend on the computer. tzset
        // makes the C library take up the new TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        // In the C locale a date reads month/day/year, the form "01/02/01" expected below.
        std::setlocale(LC_TIME, "C");
        // The width table is shared, so widths saved by an earlier test would otherwise show up
        // here.
        ResetColumnWidths();
        doc.OnNewDocument();
        // The missing marks, dates and sizes appear in the rows only with this setting on.
        theGlobal.SetVerifyFiles(1);
    }
    void TearDown() override { ResetColumnWidths(); }

    // A file of that size (sparse) and modification time under the test folder.
    std::string MakeFile(const std::string& name, uint64_t size, time_t modified) {
        const std::string path = folder.Join(name);
        std::ofstream(path).close();
        // Growing an empty file leaves a hole, so a size of several GiB need not take up that much
        // disk space.
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
        // The times are set last, because truncate would change the modification time again.
        // Access and modification time get the same value.
        timeval times[2] = {{modified, 0}, {modified, 0}};
        EXPECT_EQ(utimes(path.c_str(), times), 0);
        return path;
    }
    // The shown name and the path are independent: a row "A.nc" may stand for the file a.nc, and
    // the path need not exist.
    CFileNode* AddFile(CCellParentNodeBase& parent, const std::string& name, const std::string& path) {
        CFileNode* file = celltree_test::AddChild<CFileNode>(parent, name);
        file->SetPath(path);
        return file;
    }
    CFolderNode* AddFolder(CCellParentNodeBase& parent, const std::string& name) {
        return celltree_test::AddChild<CFolderNode>(parent, name);
    }
    std::vector<std::string> Texts(const CCellListModel& model) {
        std::vector<std::string> texts;
        for (const CellListRow& row : model.Rows())
            texts.push_back(row.text);
        return texts;
    }

    // The first member, so it is built before SetUp changes TZ and the locale and is destroyed
    // after the other members.
    test_support::ScopedProcessState state;
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    test_support::ScopedTempDir folder;
    CCellDoc doc;
};

// 2001-01-01 plus hours and minutes (UTC).
time_t At(int day, int hour, int minute) { return 978307200 + day * 86400 + hour * 3600 + minute * 60; }

TEST_F(CellListModelTest, AFolderListsFoldersFirstByNameThenEachClickTurnsTheOrder) {
    CFolderNode* programs = AddFolder(*doc.GetRootNode(), "Programs");
    // Added out of order, with the folder in the middle, so that the expected order cannot come
    // from the order of adding.
    AddFile(*programs, "b.nc", MakeFile("b.nc", 10, At(0, 1, 0)));
    AddFolder(*programs, "Zeta");
    AddFile(*programs, "A.nc", MakeFile("a.nc", 20, At(0, 2, 0)));
    doc.AttachNodes(doc.GetRootNode());
    CCellListModel model(doc, nullptr);
    model.ShowNode(programs);
    EXPECT_EQ(model.GetLayout(), kListLayoutFiles);
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"Zeta", "A.nc", "b.nc"}));
    // First click (any column) ascending names with folders first; the next reverses.
    ASSERT_TRUE(model.SortByColumn(0));
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"Zeta", "A.nc", "b.nc"}));
    // Turning the order turns the folder rule as well: "Zeta" goes to the end.
    ASSERT_TRUE(model.SortByColumn(0));
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"b.nc", "A.nc", "Zeta"}));
    // A click on another column keeps alternating: now inverted again (newest first).
    ASSERT_TRUE(model.SortByColumn(1));
    // Over the three clicks the flag is true, false, true. For names true means A to Z; for dates
    // it means newest first, so "A.nc" of 02:00 comes before "b.nc" of 01:00.
    EXPECT_TRUE(SharedListSortState().invert);
    EXPECT_EQ(model.Rows()[0].text, "A.nc");
}

TEST_F(CellListModelTest, ManyRowsSortInPlaceKeepingTiesInTheirOrder) {
    // Names out of order, with pairs equal but for case (ties of the name sort).
    const std::vector<std::string> names = {"k.nc", "C.nc", "a.nc", "c.nc", "Q.nc", "b.nc", "A.nc",
                                            "z.nc", "q.nc", "m.nc", "B.nc", "y.nc", "K.nc", "x.nc"};
    CFolderNode* programs = AddFolder(*doc.GetRootNode(), "Programs");
    // None of these files exists. The path is made from the name so that the last loop can tell
    // whether it moved along with its row.
    for (const std::string& name : names)
        AddFile(*programs, name, folder.Join(name));
    doc.AttachNodes(doc.GetRootNode());
    CCellListModel model(doc, nullptr);
    model.ShowNode(programs);
    // The cast matters: std::tolower is undefined for a negative char.
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // The expected order is worked out from the folder's own order by a stable sort. "C.nc" stands
    // before "c.nc" in names and so stays before it here.
    std::vector<std::string> ascending = names;
    std::stable_sort(ascending.begin(), ascending.end(),
                     [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    EXPECT_EQ(Texts(model), ascending) << "shown ascending, ties as the folder holds them";
    std::vector<std::string> descending = names;
    // The comparison is swapped instead of the list being reversed: a reversal would turn the ties
    // too, while "C.nc" has to stay before "c.nc" in both directions.
    std::stable_sort(descending.begin(), descending.end(),
                     [&](const std::string& a, const std::string& b) { return lower(b) < lower(a); });
    // For the name column false means Z to A.
    model.Sort(0, false);
    EXPECT_EQ(Texts(model), descending) << "ties keep the order they had";
    model.Sort(0, false);
    EXPECT_EQ(Texts(model), descending) << "sorted again: nothing moves";
    model.Sort(0, true);
    // Starts from the descending list, the order the rows have at this moment, not from names.
    std::vector<std::string> again = descending;
    std::stable_sort(again.begin(), again.end(),
                     [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    EXPECT_EQ(Texts(model), again);
    // A row without a path compares as an empty string and fails here instead of throwing.
    for (const CellListRow& row : model.Rows())
        EXPECT_EQ(row.filePath.value_or(""), folder.Join(row.text)) << "a row moved whole";
}

TEST_F(CellListModelTest, DatesTimesAndSizesAboveTwoGibibytesSortWithMissingFilesAlwaysFirst) {
    CFolderNode* programs = AddFolder(*doc.GetRootNode(), "Programs");
    AddFile(*programs, "big", MakeFile("big", 3ull << 30, At(2, 0, 59)));       // 3 GiB, day 2 00:59
    AddFile(*programs, "bigger", MakeFile("bigger", 5ull << 30, At(1, 3, 0)));  // 5 GiB, day 1 03:00
    AddFile(*programs, "small", MakeFile("small", 100, At(3, 2, 0)));           // day 3 02:00
    // This path is never created, so the row stands for a missing file.
    CFileNode* missing = AddFile(*programs, "gone", folder.Join("missing.nc"));
    doc.AttachNodes(doc.GetRootNode());
    CCellListModel model(doc, nullptr);
    model.ShowNode(programs);
    struct Case {
        int column;
        bool invert;
        std::vector<std::string> order;
    };
    // The sizes are chosen to show a cut to 32 bits: 5 GiB would shrink to 1 GiB and sort below 3
    // GiB. The time column leaves the day out, so "big" of day 2 at 00:59 comes before "bigger" of
    // day 1 at 03:00.
    const Case cases[] = {
        {1, true, {"gone", "small", "big", "bigger"}},   // newest first
        {1, false, {"gone", "bigger", "big", "small"}},  // oldest first, missing still first
        {2, false, {"gone", "big", "small", "bigger"}},  // time of day: 00:59 before 02:00 before 03:00
        {3, true, {"gone", "bigger", "big", "small"}},   // largest first, beyond 32 bits
        {3, false, {"gone", "small", "big", "bigger"}},
    };
    for (const Case& c : cases) {
        model.Sort(c.column, c.invert);
        EXPECT_EQ(Texts(model), c.order) << "column " << c.column << " invert " << c.invert;
    }
    // The missing file is marked and shows no details; the others show date, time and size.
    const long gone = model.FindRow(missing);
    // A row not found gives a negative number, which must not be used as an index below.
    ASSERT_GE(gone, 0);
    EXPECT_EQ(model.Rows()[gone].overlay, 2);
    EXPECT_TRUE(model.Rows()[gone].columns[0].empty());
    // columns leaves out the name, which is in text. So the list's column 1, the date, is
    // columns[0] here, and its column 3, the size, is columns[2].
    const CellListRow& bigger = model.Rows()[model.FindRowByText("bigger")];
    // The size is shown in full bytes: 5 times 1073741824.
    EXPECT_EQ(bigger.columns[2], "5368709120");
    EXPECT_EQ(bigger.columns[1], "03:00:00");
    // At counts days from 0, so day 1 is 2 January 2001.
    EXPECT_EQ(bigger.columns[0], "01/02/01");
}

TEST_F(CellListModelTest, WithoutVerifyFilesRowsShowNamesOnlyAndNoMissingMark) {
    // Switched off before the listing, since ShowNode fills the rows according to it.
    theGlobal.SetVerifyFiles(0);
    CFolderNode* programs = AddFolder(*doc.GetRootNode(), "Programs");
    // This file does exist; its empty columns show that details are left out for present files
    // too.
    AddFile(*programs, "here", MakeFile("here", 5, At(0, 0, 0)));
    AddFile(*programs, "gone", folder.Join("missing.nc"));
    doc.AttachNodes(doc.GetRootNode());
    CCellListModel model(doc, nullptr);
    model.ShowNode(programs);
    // The loop below would pass on an empty list, so the count comes first.
    ASSERT_EQ(model.GetRowCount(), 2u);
    for (const CellListRow& row : model.Rows()) {
        EXPECT_EQ(row.overlay, 0) << row.text;
        for (const std::string& column : row.columns)
            EXPECT_TRUE(column.empty()) << row.text;
    }
}

TEST_F(CellListModelTest, EachNodeKindGetsItsLayoutAndColumns) {
    auto schedule = std::make_unique<CScheduleNode>();
    schedule->SetName("Night");
    auto scheduled = std::make_unique<CScheduleFileNode>();
    scheduled->SetName("part.nc");
    scheduled->SetPath(MakeFile("part.nc", 1, At(0, 0, 0)));
    scheduled->SetCommandName("Send part");
    // Three copies with one sent give "1 of 3" below, and status 2 gives "Hold".
    scheduled->SetCopies(3);
    scheduled->SetSentCount(1);
    scheduled->SetStatus(2);
    // Kept because the move into the tree empties schedule; the root owns the node from then on.
    CScheduleNode* night = schedule.get();
    schedule->AddTail(std::move(scheduled));
    doc.GetRootNode()->AddTail(std::move(schedule));
    auto building = std::make_unique<CBuildingNode>();
    building->SetName("Plant");
    CCellNodeBase* plant = building.get();
    doc.GetRootNode()->AddTail(std::move(building));
    doc.AttachNodes(doc.GetRootNode());
    CCellListModel model(doc, nullptr);

    model.ShowNode(night);
    EXPECT_EQ(model.GetLayout(), kListLayoutSchedule);
    ASSERT_EQ(model.GetRowCount(), 1u);
    // A reference into the model's rows, good only until the next ShowNode replaces them.
    const auto& columns = model.Rows()[0].columns;
    EXPECT_EQ(columns[0], "Send part");
    EXPECT_EQ(columns[3], "1 of 3");
    EXPECT_EQ(columns[4], "Hold");
    // A schedule list is never sorted by a click.
    EXPECT_FALSE(model.SortByColumn(0));

    model.ShowNode(plant);
    EXPECT_EQ(model.GetLayout(), kListLayoutObjects);
    EXPECT_EQ(model.GetRowCount(), 0u);
    EXPECT_FALSE(model.SortByColumn(0));  // nor an empty one

    // The position of a caption is the column number that sorting and the saved widths use.
    const std::vector<std::pair<int, std::vector<std::string>>> layouts = {
        {kListLayoutFiles, {"Shortcut Name", "Date", "Time", "Size"}},
        {kListLayoutSchedule, {"Shortcut Name", "Command", "Q. Date", "Q. Time", "# of Copies", "Status"}},
        {kListLayoutObjects, {"Objects"}},
    };
    for (const auto& [layout, captions] : layouts) {
        std::vector<std::string> shown;
        for (const CellListColumn& column : CellListColumns(layout, false))
            shown.push_back(column.caption);
        EXPECT_EQ(shown, captions) << layout;
    }
    // With true the one column remains and just its caption is blank.
    ASSERT_EQ(CellListColumns(kListLayoutObjects, true).size(), 1u);
    EXPECT_TRUE(CellListColumns(kListLayoutObjects, true)[0].caption.empty());
    EXPECT_TRUE(CellListColumns(kListLayoutFiles, false)[3].rightAligned);
}

// The list pane's own hint handling: an update of a node lists it again.
// Answers the hints that show a node as the list view does.
class RelistingView : public IDocumentView {
public:
    // Runs in the middle of whatever changed the document, possibly inside the model's own
    // ShowNode. Updates without a cell hint, and those before model is set, are passed over.
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        const CCellHint* cell = hint != nullptr ? hint->GetHint() : nullptr;
        if (cell == nullptr || model == nullptr)
            return;
        const ListHintAction action = ListActionForHint(cell->m_Type);
        if (action != ListHintAction::ShowNode && action != ListHintAction::ShowAgainIfShown)
            return;
        // Counted before the node is compared, so an update that leaves the list where it is
        // counts as well.
        ++updates;
        if (updates >= 50)  // a loop without end would overflow the stack first
            return;
        // One kind of hint moves the list to its node; the other lists the node again only if it
        // is the one shown.
        if (action == ListHintAction::ShowNode || cell->GetNode() == model->GetShownNode())
            model->ShowNode(cell->GetNode());
    }
    // Filled in later, because the model's constructor already takes the view.
    CCellListModel* model = nullptr;
    int updates = 0;
};

TEST_F(CellListModelTest, ShowingADatabaseScheduleListsItsFilesWithoutShowingItselfAgain) {
    const std::string database = folder.Join("plant.zsdb");
    const std::string part = MakeFile("part.nc", 1, At(0, 0, 0));
    auto schedule = std::make_unique<CScheduleNode>();
    schedule->SetName("Night");
    {
        // The database is written and closed within this block, before the node under test reads
        // it.
        CScheduleConnection db;
        std::string message;
        ASSERT_TRUE(db.CreateDatabase(database, "", nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule("Night", nullptr, &message)) << message;
        // The node takes the identity under which the database holds the schedule.
        schedule->SetGuid(db.GetScheduleGuid());
        auto item = std::make_unique<CScheduleFileItem>();
        ASSERT_TRUE(item->CreateNew(nullptr, nullptr));
        item->SetFileName(part);
        item->SetCommandName("Send part");
        // The item is lent as a plain pointer and still belongs to the unique_ptr here.
        ASSERT_TRUE(db.PutFile(0, item.get()));
        db.CloseDatabase(nullptr, nullptr);
    }
    // Link flag, file and schedule name together point the node at the database; its file list is
    // not filled here but comes from there.
    schedule->SetDatabaseLinked(true);
    schedule->SetDatabaseFile(database);
    schedule->SetScheduleName("Night");
    CScheduleNode* night = schedule.get();
    doc.GetRootNode()->AddTail(std::move(schedule));
    auto folderNode = std::make_unique<CFolderNode>();
    folderNode->SetName("Programs");
    CCellNodeBase* programs = folderNode.get();
    doc.GetRootNode()->AddTail(std::move(folderNode));
    doc.AttachNodes(doc.GetRootNode());
    RelistingView view;
    CCellListModel model(doc, &view);
    view.model = &model;
    // Held in a variable for the rest of the test. Declared after view and model, it is destroyed
    // before both.
    const ViewConnection connection = doc.AddView(&view);

    model.ShowNode(night);
    // Showing the schedule reads the database, which sends an update, on which the view calls
    // ShowNode again for the same node. That inner call must not read once more, or each read
    // would bring the next update until the view's limit of 50.
    EXPECT_EQ(view.updates, 1) << "the reload's update is answered by the listing under way";
    EXPECT_EQ(model.GetShownNode(), night);
    // The row shows the file name as the database holds it, here the full path.
    EXPECT_EQ(Texts(model), std::vector<std::string>{part});
    EXPECT_EQ(model.Rows()[0].columns[0], "Send part");
    // Once the listing is over the list follows updates again.
    doc.UpdateNode(programs, HINT_UPDATE, nullptr);
    EXPECT_EQ(model.GetShownNode(), programs);
    // A schedule read again while the list shows another node (a send looks for its files)
    // leaves the list where it is.
    night->RefreshIfLinked();
    // One update from the listing, one from UpdateNode and one from this refresh. The third is
    // counted but does not move the list, because "Night" is not the node shown.
    EXPECT_EQ(view.updates, 3);
    EXPECT_EQ(model.GetShownNode(), programs);
}

TEST_F(CellListModelTest, ScheduleTextsAndHoldReleaseRules) {
    // A first argument of 1 overrides both counts.
    EXPECT_EQ(ScheduleCopiesText(1, 4, 9), "Continuous");
    EXPECT_EQ(ScheduleCopiesText(0, 4, 9), "4 of 9");
    // 7 is no known status and reads like 0.
    const std::pair<int, const char*> statuses[] = {{0, "NoStatus"}, {1, "Active"},    {2, "Hold"},
                                                    {3, "Pending"},  {4, "Completed"}, {7, "NoStatus"}};
    for (const auto& [status, text] : statuses)
        EXPECT_EQ(ScheduleStatusText(status), text) << status;
    CScheduleFileNode file;
    for (int status : {1, 2, 3, 4}) {
        file.SetStatus(status);
        // Hold goes with Pending and Release with Hold, so an active or completed file allows
        // neither.
        EXPECT_EQ(IsCellListCommandEnabled(list_cmd::kHold, &file), status == 3) << status;
        EXPECT_EQ(IsCellListCommandEnabled(list_cmd::kRelease, &file), status == 2) << status;
        // Sending stays off in each of these states for a scheduled file that belongs to no tree.
        EXPECT_FALSE(IsCellListCommandEnabled(list_cmd::kSendThisFile, &file)) << status;
    }
    CFileNode plain;
    EXPECT_FALSE(IsCellListCommandEnabled(list_cmd::kHold, &plain));
    // Delete needs a node, whereas Properties is enabled without one.
    EXPECT_FALSE(IsCellListCommandEnabled(list_cmd::kDelete, nullptr));
    EXPECT_TRUE(IsCellListCommandEnabled(list_cmd::kDelete, &plain));
    EXPECT_TRUE(IsCellListCommandEnabled(list_cmd::kProperties, nullptr));
}

TEST_F(CellListModelTest, ColumnWidthsComeFromTheSharedTableOrTheLayoutsShare) {
    // The expected shares fit the pane's width plus one, divided by 5 for the files, by 7 for the
    // schedule and by 1 for the objects: 500 / 5 = 100, 700 / 7 = 100, 500 / 1 = 500.
    EXPECT_EQ(CellListColumnWidth(kListLayoutFiles, 2, 499), 100);
    EXPECT_EQ(CellListColumnWidth(kListLayoutSchedule, 0, 699), 100);
    EXPECT_EQ(CellListColumnWidth(kListLayoutObjects, 0, 499), 500);
    // A column never sized is as wide as what it shows needs, when that is more than its share.
    EXPECT_EQ(CellListColumnWidth(kListLayoutFiles, 0, 499, 180), 180);
    // The content needs 60, less than the share of 100, so the share wins; for the objects, 640
    // beats 500.
    EXPECT_EQ(CellListColumnWidth(kListLayoutFiles, 0, 499, 60), 100);
    EXPECT_EQ(CellListColumnWidth(kListLayoutObjects, 0, 499, 640), 640);
    // From here on the files layout has saved widths, which take the place of both share and
    // content.
    SaveCellListColumnWidths(kListLayoutFiles, {150, 60, 70, 80});
    EXPECT_EQ(CellListColumnWidth(kListLayoutFiles, 0, 499), 150);
    EXPECT_EQ(CellListColumnWidth(kListLayoutFiles, 0, 499, 180), 150);  // the user's width stays
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::CellListMode0, 5), 0);      // a column the layout lacks
    // The other layouts keep their own rows.
    EXPECT_EQ(CellListColumnWidth(kListLayoutSchedule, 0, 699), 100);
    SaveCellListColumnWidths(kListLayoutObjects, {321});
    EXPECT_EQ(GetColumnWidth(ColumnWidthRow::CellListMode2, 0), 321);
    // Saving the objects layout has left the row of the files layout alone.
    EXPECT_EQ(CellListColumnWidth(kListLayoutFiles, 0, 499), 150);
}

TEST(CellListRowTextTest, StatusEntriesAndRemoteResultTexts) {
    // A leading question mark or asterisk and the blank after it are the mark, not part of the
    // shown words.
    EXPECT_EQ(ParseListingEntry("? Loading Data.").text, "Loading Data.");
    EXPECT_EQ(ParseListingEntry("? Loading Data.").mark, ListRowMark::Loading);
    EXPECT_EQ(ParseListingEntry("* Cancelled.").mark, ListRowMark::Error);
    // An entry without a mark is cut to the last part of its path.
    EXPECT_EQ(ParseListingEntry("/data/O1.nc").text, "O1.nc");
    // This error has no leading mark, so its text stays whole.
    EXPECT_EQ(ParseListingEntry("ERROR: Cannot Load Directory!").text, "ERROR: Cannot Load Directory!");
    // Both conditions count: the list has a single entry, and that entry carries a mark.
    EXPECT_TRUE(IsLoneStatusEntry({"* x"}));
    EXPECT_FALSE(IsLoneStatusEntry({"* x", "b"}));
    EXPECT_FALSE(IsLoneStatusEntry({"file"}));
    // 0 gives no text at all. 2 stands for the codes without words of their own, which share the
    // last text.
    const std::pair<int, const char*> codes[] = {
        {0, ""},
        {3, "* Cannot Find remote directory."},
        {5, "* Cannot Access remote directory."},
        {6, "* Protocol failed to communicate with server"},
        {13, "* Cannot Retrieve remote directory data."},
        {400, "* Failed connection."},
        {574, "* Unhandled Exception."},
        {1223, "* Cancelled by User."},
        {1244, "* No Permissions to read remote directory."},
        {4306, "* Empty Remote directory."},
        {2, "* Unknown error. Cannot read remote directory."},
    };
    for (const auto& [code, text] : codes)
        EXPECT_EQ(RemoteListingErrorText(code), text) << code;
}

TEST(CellListRowTextTest, StatusRowsAreTheCataloguesWordsAfterTheirMark) {
    // Each entry is an id, a tab and its words. The words repeat the id, so a text fetched under
    // the wrong id shows up in the comparison.
    std::string lines;
    for (uint32_t id = 23251; id <= 23268; ++id)
        lines += std::to_string(id) + "\tWort " + std::to_string(id) + "\n";
    const auto catalogue = CLanguageCatalogue::Parse(lines);
    ASSERT_NE(catalogue, nullptr);
    // Taken before the module is switched, so the earlier state returns even when a check fails.
    // It is declared after catalogue and so restores before the catalogue is freed.
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    const RemoteListingTexts list = GetRemoteListingTexts(FolderListingView::List);
    const RemoteListingTexts tree = GetRemoteListingTexts(FolderListingView::Tree);
    // The mark in front comes from the program, as the catalogue's lines hold none. List and tree
    // have words of their own, and the tree has an empty text for a cancel by the user.
    const std::pair<std::string, const char*> rows[] = {
        {list.requested, "? Wort 23251"},
        {list.running, "? Wort 23252"},
        {list.cancelled, "* Wort 23253"},
        {list.userCancelled, "* Wort 23254"},
        {tree.requested, "? Wort 23255"},
        {tree.running, "? Wort 23256"},
        {tree.cancelled, "* Wort 23257"},
        {tree.userCancelled, ""},
        {RemoteListingErrorText(3), "* Wort 23258"},
        {RemoteListingErrorText(5), "* Wort 23259"},
        {RemoteListingErrorText(6), "* Wort 23260"},
        {RemoteListingErrorText(13), "* Wort 23261"},
        {RemoteListingErrorText(400), "* Wort 23262"},
        {RemoteListingErrorText(574), "* Wort 23263"},
        {RemoteListingErrorText(1223), "* Wort 23264"},
        {RemoteListingErrorText(1244), "* Wort 23265"},
        {RemoteListingErrorText(4306), "* Wort 23266"},
        {RemoteListingErrorText(2), "* Wort 23267"},
    };
    for (const auto& [shown, expected] : rows)
        EXPECT_EQ(shown, expected);
    // The list shows the words without the mark, marked as the mark says.
    EXPECT_EQ(ParseListingEntry(RemoteListingErrorText(3)).text, "Wort 23258");
    EXPECT_EQ(ParseListingEntry(RemoteListingErrorText(3)).mark, ListRowMark::Error);
}

TEST(CellListRowTextTest, RemoteNamesStayInsideTheirFolder) {
    // Both kinds of slash separate, and the last part is the result. Refused are a .. anywhere in
    // the path, even in the middle, a lone dot, paths from a root, server or drive, and names that
    // end up empty, such as "dir/".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"O1000.nc", "O1000.nc"},
        {"sub/O1.nc", "O1.nc"},
        {"sub\\O1.nc", "O1.nc"},
        {"../etc/passwd", std::nullopt},
        {"a/../../b", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\\\server\\x", std::nullopt},
        {"C:\\x.nc", std::nullopt},
        {"dir/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [entry, expected] : cases)
        EXPECT_EQ(SafeRemoteEntryName(entry), expected) << entry;
}

TEST_F(CellListModelTest, ALiveFolderListsItsFilesAtOnceAndAMissingDirectoryShowsTheErrorRow) {
    // These are the only files in the folder the live node points to, so the list must hold
    // exactly two rows.
    MakeFile("one.nc", 12, At(0, 0, 0));
    MakeFile("two.nc", 34, At(0, 0, 0));
    auto live = std::make_unique<CLiveFolderNode>(folder.Path(), "", "");
    live->SetName("Live");
    CLiveFolderNode* raw = live.get();
    doc.GetRootNode()->AddTail(std::move(live));
    auto gone = std::make_unique<CLiveFolderNode>(folder.Join("nowhere"), "", "");
    gone->SetName("Gone");
    CLiveFolderNode* goneRaw = gone.get();
    doc.GetRootNode()->AddTail(std::move(gone));
    doc.AttachNodes(doc.GetRootNode());
    CCellListModel model(doc, nullptr);
    model.ShowNode(raw);
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"one.nc", "two.nc"}));
    // A file of 12 bytes, with its size in the third text as in an ordinary folder.
    EXPECT_EQ(model.Rows()[0].columns[2], "12");
    // The rows are temporary live file nodes of the folder, owned by the list.
    auto* node = dynamic_cast<CLiveFileNode*>(model.GetRowNode(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), raw);
    EXPECT_TRUE(model.IsTempNode(node));
    // It carries the listing's date, time and size for the tab that shows it.
    std::string date, time, size;
    node->GetExtraTexts(&date, &time, &size);
    // Just the first three texts are compared; a row's columns may have room for more.
    EXPECT_EQ(std::vector<std::string>({date, time, size}),
              std::vector<std::string>(model.Rows()[0].columns.begin(), model.Rows()[0].columns.begin() + 3));
    // Rules out that both sides agreed merely by being empty.
    EXPECT_EQ(size, "12");
    // The handle can still be asked after the node has gone, when the plain pointer node may no
    // longer be used.
    const NodeHandle handle = NodeHandle::Of(node);
    // Selected on purpose: the next listing destroys this temporary node, and the document must
    // not go on pointing to it.
    doc.SetSelectedNode(node);
    model.ShowNode(goneRaw);
    EXPECT_FALSE(handle.IsAlive());
    EXPECT_EQ(doc.GetSelectedNode(), nullptr);
    // The failure takes up a row of its own, so a directory that cannot be read looks different
    // from an empty one.
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"ERROR: Cannot Load Directory!"}));
}

}  // namespace
