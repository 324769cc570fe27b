// The schedule and schedule file pages without windows, over scratch schedule databases: where a
// schedule keeps its files, the open-or-create sequence with its questions and failures, a
// schedule made through its page found again after the document is reopened, and what the
// schedule file page writes.
#include "explorer/schedule_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc.h"
#include "celltree/file_dialog.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/machine/machine_node.h"
#include "explorer/node_drag_drop.h"
#include "explorer/node_properties.h"
#include "explorer/tree_commands.h"
#include "jobs/job_clipboard_formats.h"
#include "jobs/job_nodes.h"
#include "support/fake_user_interface.h"
#include "support/recording_file_dialogs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace wizard;

// Runs each sheet by a script of the user's steps.
class CountingStepRunner : public ISheetRunner {
public:
    // The runner starts the sheet itself, so a script finds its first page already loaded. A
    // script that returns without finishing or cancelling counts as a cancel, so no test can hang
    // on an open sheet.
    int RunSheet(CWizardSheet& sheet) override {
        sheet.Start();
        ++sheets;
        if (steps)
            steps(sheet);
        return sheet.IsEnded() ? sheet.GetResult() : kResultCancel;
    }
    // May stay empty: the sheet is then only started and counted, and reported as cancelled unless
    // starting it already ended it.
    std::function<void(CWizardSheet&)> steps;
    int sheets = 0;
};

// Holds one schedule node, the page that edits it and a two-page sheet. Tests fill the node first,
// call StartPage, type into the page's public fields and press the sheet's buttons. The active
// index then tells the outcome: 0 means the page refused to be left, 1 means it accepted.
class SchedulePageTest : public ::testing::Test {
protected:
    // XDG_DATA_HOME points into the scratch folder for the length of a test, so whatever is looked
    // up through that variable stays out of the user's real data folder.
    SchedulePageTest() : uiScope(ui), data("XDG_DATA_HOME", temp.Join("data")) {}

    // Builds the path only and creates no file, which the tests of a missing database rely on.
    std::string DbPath() const { return temp.Join("plant.zsdb"); }

    // The schedule page of schedule on a started sheet, with a page after it.
    CSchedulePropPage& StartPage(CScheduleNode* schedule) {
        // The node is handed over before Start, because the page's fields are loaded from it when
        // the sheet starts. Values put in the node later would not be on the page.
        page.SetSchedule(schedule);
        sheet.AddPage(&page);
        sheet.AddPage(&name);
        sheet.Start();
        return page;
    }

    // A database at DbPath with one schedule; its unique id.
    CGuid MakeDatabase(const std::string& schedule, const std::string& password) {
        // The connection is a local, so the caller gets just the id and the page under test has to
        // open the file by itself. The checks are EXPECT and not ASSERT because gtest's ASSERT
        // macros can only be used in functions that return void.
        CScheduleConnection db;
        std::string message;
        EXPECT_TRUE(db.CreateDatabase(DbPath(), password, nullptr, &message)) << message;
        EXPECT_TRUE(db.CreateSchedule(schedule, nullptr, &message)) << message;
        return db.GetScheduleGuid();
    }

    // Declaration order matters here: members are built from top to bottom whatever the
    // constructor's list says, so ui must come before uiScope and temp before data, which use
    // them.
    FakeUserInterface ui;
    ScopedUserInterface uiScope;
    test_support::ScopedTempDir temp;
    test_support::ScopedEnv data;
    CScheduleNode schedule;
    CSchedulePropPage page;
    CCellNamePage name;
    // Declared last so that it is destroyed first: it was given the addresses of page and name and
    // must not outlive them.
    CWizardSheet sheet{"Schedule"};
};

TEST_F(SchedulePageTest, ANewScheduleInAMissingDatabaseIsCreatedAfterYes) {
    StartPage(&schedule);
    EXPECT_FALSE(page.IsLocked());
    // The first of two pages offers Next and a greyed Finish, and no Back.
    EXPECT_EQ(sheet.GetWizardButtons(), kNext | kDisabledFinish);
    page.m_bUseDatabase = true;
    page.m_strDatabase = DbPath();
    page.SetPassword("s3cret");
    page.m_strSchedule = "Night shift";
    // Answers are queued before the button is pressed, since the question is asked and answered
    // inside PressNext.
    ui.ScriptAnswers({IDYES});
    sheet.PressNext();
    // On failure the last box shown is printed, which usually names the step that kept the page
    // from being left.
    ASSERT_EQ(sheet.GetActiveIndex(), 1) << (ui.Texts().empty() ? "" : ui.Texts().back());
    EXPECT_EQ(ui.Texts().front(),
              "The Schedule Database " + DbPath() + " could not be found. Would you like to create it?");
    // The page gives up its connection once the values are in the node; the check further down
    // then opens the same file through a connection of its own.
    EXPECT_FALSE(page.HasConnection());
    EXPECT_TRUE(schedule.IsDatabaseLinked());
    EXPECT_EQ(schedule.GetDatabaseFile(), DbPath());
    EXPECT_EQ(schedule.GetPassword(), "s3cret");
    EXPECT_EQ(schedule.GetScheduleName(), "Night shift");
    // A schedule keeps its files either in a database or in a directory, so linking it to a
    // database leaves the directory empty.
    EXPECT_EQ(schedule.GetDirectory(), "");
    // The schedule's id became the node's.
    CScheduleConnection db;
    std::string message;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "s3cret", nullptr, &message)) << message;
    ASSERT_TRUE(db.FindScheduleByName("Night shift", nullptr, &message)) << message;
    EXPECT_EQ(db.GetScheduleGuid(), schedule.GetGuid());

    // Back and Next again edit the schedule now made: nothing is created twice.
    sheet.PressBack();
    EXPECT_TRUE(page.IsLocked());
    // Comparing the number of boxes before and after the second Next shows that neither a question
    // nor an error appeared, whatever its text might have been.
    const size_t boxes = ui.Texts().size();
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(ui.Texts().size(), boxes);
}

TEST_F(SchedulePageTest, AnythingButYesToTheMissingDatabaseKeepsThePageAndTheNode) {
    StartPage(&schedule);
    page.m_bUseDatabase = true;
    page.m_strDatabase = DbPath();
    page.m_strSchedule = "Night shift";
    // Both answers run against the same page without typing anything again, so the second round
    // also shows that the first refusal left the page ready to ask once more.
    for (int answer : {IDNO, IDCANCEL}) {
        ui.ScriptAnswers({answer});
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_FALSE(page.HasConnection());
    }
    // A refusal must not leave an empty database file behind, or the next Next would find a file
    // and skip the question.
    EXPECT_FALSE(std::filesystem::exists(DbPath()));
    EXPECT_FALSE(schedule.IsDatabaseLinked());
    EXPECT_EQ(schedule.GetDatabaseFile(), "");
}

TEST_F(SchedulePageTest, DatabaseFailuresShowTheirMessageThenTheDatabasesOwn) {
    MakeDatabase("Day shift", "right");
    // Kept to show at the end that neither failure replaced the node's id, which a successful link
    // does.
    const CGuid before = schedule.GetGuid();
    StartPage(&schedule);
    page.m_bUseDatabase = true;
    page.m_strSchedule = "Night shift";
    page.m_strDatabase = DbPath();
    page.SetPassword("wrong");
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // One failure gives two boxes: first the page's general message, then the reason the database
    // layer reported.
    ASSERT_EQ(ui.Texts().size(), 2u);
    EXPECT_EQ(ui.Texts()[0], "Unable to open Schedule Database " + DbPath());
    EXPECT_FALSE(ui.Texts()[1].empty());
    EXPECT_EQ(ui.Texts()[1], "The password for the database " + DbPath() + " is not correct.");

    // The parent folders do not exist, so the file is missing and the question comes first; after
    // Yes the creation itself fails.
    const std::string nowhere = temp.Join("no/such/folder/x.zsdb");
    page.SetPassword("right");
    page.m_strDatabase = nowhere;
    ui.ScriptAnswers({IDYES});
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // The list of texts keeps growing over the test: 0 and 1 come from the wrong password, 2 is
    // the question about the missing file and 3 the failed creation. The count is a lower bound
    // because the database's own reason may follow.
    ASSERT_GE(ui.Texts().size(), 4u);
    EXPECT_EQ(ui.Texts()[3], "The Schedule Database could not be created. [" + nowhere + "]");
    EXPECT_FALSE(page.HasConnection());
    EXPECT_FALSE(schedule.IsDatabaseLinked());
    EXPECT_EQ(schedule.GetGuid(), before);
}

TEST_F(SchedulePageTest, ANewScheduleNamedLikeOneInTheDatabaseIsLinkedAfterYes) {
    // The database has an empty password and the test never sets one on the page, so the page's
    // untouched password has to open it.
    const CGuid existing = MakeDatabase("Day shift", "");
    StartPage(&schedule);
    page.m_bUseDatabase = true;
    page.m_strDatabase = DbPath();
    page.m_strSchedule = "Day shift";
    ui.ScriptAnswers({IDNO});
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // Comparing the whole list also proves that this was the only box. The doubled spaces belong
    // to the expected text and have to match exactly.
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"The Schedule Day shift already exists in the database.  Do you "
                                                   "want  to use this Schedule?"});
    EXPECT_FALSE(page.HasConnection());
    EXPECT_FALSE(schedule.IsDatabaseLinked());

    ui.ScriptAnswers({IDYES});
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(ui.Texts().size(), 2u);
    // Empty brackets in a message would mean that a bracketed detail, like the path in the failed
    // creation message, was filled in from an empty string.
    for (const std::string& text : ui.Texts())
        EXPECT_EQ(text.find("[]"), std::string::npos) << text;
    EXPECT_TRUE(schedule.IsDatabaseLinked());
    EXPECT_EQ(schedule.GetScheduleName(), "Day shift");
    // Linking takes over the id already in the database in place of the node's own, because the id
    // is how the schedule is found again later.
    EXPECT_EQ(schedule.GetGuid(), existing);
    // Linked, not made again: the database still holds the one schedule of that name.
    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
    ASSERT_TRUE(db.FindScheduleByName("Day shift", nullptr, nullptr));
    EXPECT_EQ(db.GetScheduleGuid(), existing);
}

TEST_F(SchedulePageTest, RequiredFieldsAndTheDirectoryAreChecked) {
    StartPage(&schedule);
    // One row for each refusal. The checks stop at the first problem: row two names a file that
    // does not exist, yet the missing schedule name is reported and not the missing file. The last
    // two rows turn the database off, so their empty database fields raise no complaint.
    struct Case {
        bool database;
        std::string file, scheduleName, directory, message;
    } cases[] = {
        {true, "", "S", "", "Database is a required field."},
        {true, "x.zsdb", "", "", "Schedule is a required field."},
        {false, "", "", "", "Directory is a required field."},
        {false, "", "", "/no/such/folder", "Please select a valid directory"},
    };
    for (const Case& c : cases) {
        page.m_bUseDatabase = c.database;
        page.m_strDatabase = c.file;
        page.m_strSchedule = c.scheduleName;
        page.m_strDirectory = c.directory;
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), 0) << c.message;
        EXPECT_EQ(ui.Texts().back(), c.message);
    }
    // With the database turned off, the text left in its field is ignored: it neither blocks Next
    // nor reaches the node.
    page.m_bUseDatabase = false;
    page.m_strDirectory = temp.Path();
    page.m_strDatabase = "left over";
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_FALSE(schedule.IsDatabaseLinked());
    EXPECT_EQ(schedule.GetDirectory(), temp.Path());
    EXPECT_EQ(schedule.GetDatabaseFile(), "");
}

TEST_F(SchedulePageTest, ALinkedScheduleOpensLockedAndUnchangedValuesAreWrittenBack) {
    const CGuid id = MakeDatabase("Night shift", "pw");
    // The node is set up as one that was linked earlier, id included, before the page starts,
    // since the locked state is worked out from what the node holds.
    schedule.SetDatabaseLinked(true);
    schedule.SetDatabaseFile(DbPath());
    schedule.SetPassword("pw");
    schedule.SetScheduleName("Night shift");
    schedule.SetGuid(id);
    StartPage(&schedule);
    EXPECT_TRUE(page.IsLocked());
    EXPECT_TRUE(page.m_bUseDatabase);
    EXPECT_FALSE(page.IsDatabaseEnabled());
    EXPECT_FALSE(page.IsUseDatabaseEnabled());
    EXPECT_EQ(page.GetPassword(), "pw");
    // Nothing was edited, so Next has to recognise the node's own schedule and not ask whether to
    // use a schedule that already exists.
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(ui.Texts().empty());  // nothing asked, nothing created
    EXPECT_EQ(schedule.GetGuid(), id);
    EXPECT_EQ(schedule.GetScheduleName(), "Night shift");
    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "pw", nullptr, nullptr));
    // The lookup must fail: a schedule under this numbered name would mean that writing back had
    // made a second one.
    EXPECT_FALSE(db.FindScheduleByName("Night shift2", nullptr, nullptr));
}

TEST_F(SchedulePageTest, NoToUsingAnotherScheduleKeepsThePageAndHoldsNoDatabase) {
    MakeDatabase("Night shift", "");
    schedule.SetDatabaseLinked(true);
    schedule.SetDatabaseFile(DbPath());
    schedule.SetScheduleName("Night shift");
    StartPage(&schedule);
    page.m_strSchedule = "Day shift";
    ui.ScriptAnswers({IDNO});
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(ui.Texts().back(),
              "The Schedule Day shift already exists in the database.  Do you want  to use this Schedule?");
    // After No the connection is released as well, so the database is not held open while the page
    // waits for other input.
    EXPECT_FALSE(page.HasConnection());
    EXPECT_EQ(schedule.GetScheduleName(), "Night shift");
    // The typed name is still on the page after the refusal, so pressing Next again with Yes is
    // enough to take it over.
    ui.ScriptAnswers({IDYES});
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(schedule.GetScheduleName(), "Day shift");
}

TEST_F(SchedulePageTest, DatabaseBrowseOffersScheduleDatabaseFiles) {
    // The recording dialogs return the chosen path at once and keep the options they were opened
    // with. The scope object puts them in place of the real ones until the test ends.
    RecordingFileDialogs dialogs;
    dialogs.chosen = {"/srv/plant.zsdb"};
    ScopedFileDialogFactory scope(dialogs);
    StartPage(&schedule);
    page.OnBrowseDatabase();
    EXPECT_EQ(page.m_strDatabase, "/srv/plant.zsdb");
    EXPECT_EQ(dialogs.seen.options.defaultExtension, "zsdb");
    EXPECT_EQ(dialogs.seen.filter, std::vector<std::string>{"zsdb"});
}

TEST_F(SchedulePageTest, AScheduleMadeThroughItsPageIsFoundAgainAfterReopeningTheDocument) {
    RegisterEngineNodeClasses();  // machines are read back
    const std::string document = temp.Join("Plant.zxp");
    {
        // The first document lives in its own block and is destroyed before the file is opened
        // again, so everything checked afterwards comes from what was saved.
        CCellDoc doc;
        doc.OnNewDocument();
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Mill");
        // The plain pointer is taken before the move. It stays valid because the tree then owns
        // the node, and it is needed later as the parent for the insertion.
        CMachineNode* mill = machine.get();
        doc.GetRootNode()->AddTail(std::move(machine));
        doc.AttachNodes(doc.GetRootNode());

        CNodePageRegistry pages;
        CountingStepRunner runner;
        // The casts rely on the page order of a new schedule's sheet: the schedule page at index 0
        // and the name page at index 1. The name is typed after Next has led to its page.
        runner.steps = [&](CWizardSheet& run) {
            auto& schedulePage = static_cast<CSchedulePropPage&>(*run.GetPage(0));
            schedulePage.m_bUseDatabase = true;
            schedulePage.m_strDatabase = DbPath();
            schedulePage.SetPassword("pw");
            schedulePage.m_strSchedule = "Night shift";
            run.PressNext();
            static_cast<CCellNamePage&>(*run.GetPage(1)).m_strName = "Nights";
            run.PressFinish();
        };
        // Answers the question about creating the database, which comes up while the script
        // presses Next inside ShowNodeProperties.
        ui.ScriptAnswers({IDYES});
        std::unique_ptr<CCellNodeBase> made = MakeNewNode(tree_cmd::kNewSchedule);
        // The sheet runs while the new node is still outside the tree; only an accepted sheet is
        // followed by the insertion, so a cancelled one would leave the document as it was.
        ASSERT_TRUE(CNodePropertySheets(runner, pages).ShowNodeProperties(made.get()));
        ASSERT_TRUE(doc.InsertChildNode(mill, nullptr, made, true));
        ASSERT_TRUE(doc.OnSaveDocument(document));
    }
    CCellDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(document));
    CScheduleNode* found = nullptr;
    CCellNodeBase* mill = doc.GetRootNode()->GetAt(doc.GetRootNode()->GetHeadPosition());
    // GetNext returns the current node and moves pos on, so pos must not be advanced anywhere else
    // in the loop.
    for (NodePosition pos = mill->GetHeadPosition(); pos;)
        if (auto* s = dynamic_cast<CScheduleNode*>(mill->GetNext(pos)))
            found = s;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), "Nights");
    EXPECT_TRUE(found->IsDatabaseLinked());
    EXPECT_EQ(found->GetDatabaseFile(), DbPath());
    EXPECT_EQ(found->GetPassword(), "pw");
    CScheduleConnection db;
    std::string message;
    ASSERT_TRUE(db.OpenDatabase(found->GetDatabaseFile(), found->GetPassword(), nullptr, &message)) << message;
    // The id read back from the document must lead to a schedule, and the lookup by name must then
    // give the same id. The node's name, Nights, differs from the schedule's name in the database,
    // so a mix-up of the two would show here.
    ASSERT_TRUE(db.FindScheduleById(found->GetGuid(), nullptr, &message)) << message;
    ASSERT_TRUE(db.FindScheduleByName("Night shift", nullptr, &message)) << message;
    EXPECT_EQ(db.GetScheduleGuid(), found->GetGuid());
}

// ---- Schedule file page ------------------------------------------------------------------------

class ScheduleFilePageTest : public ::testing::Test {
protected:
    // Builds root, machine, then three commands and a schedule under the machine, with one file in
    // the schedule. The tree owns every node; machine, schedule and file are plain pointers that
    // stay valid as long as root keeps the nodes.
    ScheduleFilePageTest() {
        auto owned = std::make_unique<CMachineNode>();
        machine = owned.get();
        root.AddTail(std::move(owned));
        // The hidden command stands between the two visible ones on purpose. Receive is then child
        // 2 of the machine but entry 1 of the page's list, so a selection counted over all
        // commands would be noticed.
        for (const char* command : {"Send", "Hidden", "Receive"}) {
            auto header = std::make_unique<CProtocolHeaderNode>();
            header->SetName(command);
            if (std::string(command) == "Hidden")
                header->Flags2 = 1;  // "Command invisible"
            machine->AddTail(std::move(header));
        }
        auto owned2 = std::make_unique<CScheduleNode>();
        schedule = owned2.get();
        machine->AddTail(std::move(owned2));
        auto owned3 = std::make_unique<CScheduleFileNode>();
        file = owned3.get();
        file->SetPath("/nc/parts/O1000.nc");
        schedule->AddTail(std::move(owned3));
    }

    // Kept out of the constructor so that a test can first set the file's command, status or
    // copies, which the page reads when the sheet starts.
    void Start() {
        page.SetScheduleFile(file);
        sheet.AddPage(&page);
        sheet.Start();
    }

    // Declared before the page and the sheet, so the tree is destroyed after them and the file
    // they point to is still there when they go.
    CRootNode root;
    CMachineNode* machine = nullptr;
    CScheduleNode* schedule = nullptr;
    CScheduleFileNode* file = nullptr;
    CScheduleFilePropPage page;
    CWizardSheet sheet{"File"};
};

TEST_F(ScheduleFilePageTest, TheCommandListHoldsTheMachinesVisibleTasksAndSelectsTheFilesCommand) {
    file->SetCommandName("Receive");
    Start();
    EXPECT_EQ(page.m_strFileName, "O1000.nc");
    EXPECT_EQ(page.GetCommands(), (std::vector<std::string>{"Send", "Receive"}));
    EXPECT_EQ(page.m_nCommandSelection, 1);
    EXPECT_EQ(sheet.GetWizardButtons(), kFinish);

    // A fresh page and sheet are used because the command is matched when a page starts. With no
    // exact match the first entry is selected, not none.
    CScheduleFilePropPage other;
    file->SetCommandName("receive");  // an exact match only
    other.SetScheduleFile(file);
    CWizardSheet second;
    second.AddPage(&other);
    second.Start();
    EXPECT_EQ(other.m_nCommandSelection, 0);

    CScheduleFileNode alone;  // outside any machine
    CScheduleFilePropPage outside;
    outside.SetScheduleFile(&alone);
    CWizardSheet third;
    third.AddPage(&outside);
    third.Start();
    // Without a machine above the file there are no commands to offer, and the selection is -1
    // because not even a first entry exists.
    EXPECT_TRUE(outside.GetCommands().empty());
    EXPECT_EQ(outside.m_nCommandSelection, -1);
}

TEST_F(ScheduleFilePageTest, TheStatusListFollowsTheFilesStatus) {
    // Pairs of a file's status and the row expected for it, the rows being 0 Hold, 1 Pending and 2
    // Completed. Statuses 0 and 4 both show as Completed, 1 and 3 as Pending, and an unknown one
    // such as 9 falls back to Pending.
    const std::pair<int, int> cases[] = {{0, 2}, {4, 2}, {1, 1}, {3, 1}, {2, 0}, {9, 1}};
    for (const auto& [status, item] : cases) {
        file->SetStatus(status);
        CScheduleFilePropPage shown;
        shown.SetScheduleFile(file);
        CWizardSheet one;
        one.AddPage(&shown);
        one.Start();
        EXPECT_EQ(shown.m_nStatusSelection, item) << status;
    }
    EXPECT_EQ(CScheduleFilePropPage::StatusTexts(), (std::vector<std::string>{"Hold", "Pending", "Completed"}));
}

TEST_F(ScheduleFilePageTest, SendingForeverWritesNoCopiesNoRemovalAndTheSentCountStartsAgain) {
    // The file starts with values other than zero, so that the zeros expected later can only come
    // from the page having written them.
    file->SetCopies(5);
    file->SetSentCount(3);
    file->SetFlags(kScheduleFlagOncePerRequest);
    Start();
    EXPECT_TRUE(page.m_bOncePerRequest);
    EXPECT_EQ(page.m_nCopies, 5);
    page.m_bSendForever = true;
    // Without windows no click calls the handler, so the test does. It is the handler that clears
    // the copies from 5 to 0 and disables their box.
    page.OnSendForever();
    EXPECT_EQ(page.m_nCopies, 0);
    EXPECT_FALSE(page.IsCopiesEnabled());
    page.m_nCopies = 7;  // typed before the box was disabled
    page.m_bRemoveWhenComplete = true;
    page.m_bOncePerRequest = false;
    page.m_nStatusSelection = 0;
    page.m_nCommandSelection = 1;
    sheet.PressFinish();
    ASSERT_TRUE(sheet.IsEnded());
    // Finish only ends the sheet and gathers the values; writing them to the file is a separate
    // step, which lets a caller decide which file receives them.
    page.ApplyToScheduleFile(file);
    // Compared as a whole, so the once per request flag the file started with has to be gone and
    // not merely joined by the new one.
    EXPECT_EQ(file->GetFlags(), kScheduleFlagSendForever);
    EXPECT_EQ(file->GetCopies(), 0);
    // Removal was ticked but is dropped, as is the late 7 for the copies: a file sent forever
    // never completes.
    EXPECT_EQ(file->GetRemoveWhenComplete(), 0);
    EXPECT_EQ(file->GetSentCount(), 0);
    // Row 0, Hold, is written as status 2, the reverse of how the page shows that status.
    EXPECT_EQ(file->GetStatus(), 2);
    EXPECT_EQ(file->GetCommandName(), "Receive");

    // Not forever: the copies and the removal as chosen; still the sent count starts again.
    file->SetSentCount(4);
    page.m_bSendForever = false;
    page.m_bOncePerRequest = true;
    page.m_nCopies = 2;
    page.m_bRemoveWhenComplete = true;
    page.m_nStatusSelection = -1;
    // The sheet has already ended, so no button will gather the changed values; ReadControls does
    // it directly before they are applied.
    page.ReadControls();
    page.ApplyToScheduleFile(file);
    EXPECT_EQ(file->GetFlags(), kScheduleFlagOncePerRequest);
    EXPECT_EQ(file->GetCopies(), 2);
    EXPECT_EQ(file->GetRemoveWhenComplete(), 1);
    EXPECT_EQ(file->GetSentCount(), 0);
    EXPECT_EQ(file->GetStatus(), 0);
}

TEST_F(ScheduleFilePageTest, NewScheduleFilesAreAppendedOnFinishOnly) {
    CountingStepRunner runner;
    // AddScheduleFiles is given no runner here, so the script has to be installed as the current
    // one for the length of the test.
    ScopedSheetRunner scope(runner);
    int sheetsSeen = 0;
    runner.steps = [&](CWizardSheet& run) {
        auto& filePage = static_cast<CScheduleFilePropPage&>(*run.GetPage(0));
        EXPECT_EQ(filePage.GetCommands().size(), 2u);  // its parent is known while the sheet runs
        // The counter is 0, 1 and 2 for a.nc, b.nc and c.nc, so the second sheet is the one
        // cancelled. The third still runs: a cancel skips one file and does not stop the rest,
        // which leaves two appended.
        if (sheetsSeen++ == 1)
            return run.PressCancel();
        filePage.m_nCommandSelection = 1;
        run.PressFinish();
    };
    const int appended = AddScheduleFiles(*schedule, {"/nc/a.nc", "/nc/b.nc", "/nc/c.nc"});
    EXPECT_EQ(appended, 2);
    std::vector<std::string> names;
    for (NodePosition pos = schedule->GetHeadPosition(); pos;) {
        auto* added = dynamic_cast<CScheduleFileNode*>(schedule->GetNext(pos));
        ASSERT_NE(added, nullptr);
        // The fixture's own file was there before the call and is not among those added.
        if (added == file)
            continue;
        names.push_back(added->GetName());
        EXPECT_EQ(added->GetCommandName(), "Receive");
        EXPECT_EQ(added->GetParent(), schedule);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.nc", "c.nc"}));
}

// Every way an operator adds a file to a linked schedule, each at the place it can take: the new
// file sits in the database where the schedule shows it, and a refresh (which reads the database)
// gives the same files back. A plain file is no schedule file: the linked schedule refuses it.
class LinkedScheduleWaysTest : public ::testing::Test {
protected:
    // The setup is done here and not in a constructor because the ASSERT macros return from the
    // function they are in. The classes and clipboard formats are registered first, as the tests
    // ask for the formats by number and build nodes from blocks.
    void SetUp() override {
        RegisterEngineNodeClasses();
        GetCellClipboardFormats().RegisterFormats();
        GetJobClipboardFormats().RegisterFormats();
        doc.OnNewDocument();
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Mill");
        auto send = std::make_unique<CProtocolHeaderNode>();
        send->SetName("Send");
        machine->AddTail(std::move(send));
        auto owned = std::make_unique<CScheduleNode>();
        schedule = owned.get();
        machine->AddTail(std::move(owned));
        doc.GetRootNode()->AddTail(std::move(machine));
        doc.AttachNodes(doc.GetRootNode());
        CScheduleConnection db;
        std::string message;
        ASSERT_TRUE(db.CreateDatabase(DbPath(), "pw", nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule("Night", nullptr, &message)) << message;
        // The link consists of the id, the linked flag, the file, the password and the schedule's
        // name. They are set directly here, without going through the schedule page.
        schedule->SetGuid(db.GetScheduleGuid());
        schedule->SetDatabaseLinked(true);
        schedule->SetDatabaseFile(DbPath());
        schedule->SetPassword("pw");
        schedule->SetScheduleName("Night");
        // Accepts each file's sheet with command 0, which is Send, the machine's only command.
        runner.steps = [](CWizardSheet& run) {
            static_cast<CScheduleFilePropPage&>(*run.GetPage(0)).m_nCommandSelection = 0;
            run.PressFinish();
        };
    }

    std::string DbPath() const { return temp.Join("plant.zsdb"); }

    // Reads through a new connection on each call, so it sees what is stored and not what the node
    // remembers. A failed open also gives an empty list, but the lists the tests expect are not
    // empty, so a failure cannot pass for a match.
    std::vector<std::string> DatabasePaths() {
        CScheduleConnection db;
        std::vector<std::string> paths;
        if (!db.OpenDatabase(DbPath(), "pw", nullptr, nullptr) || !db.FindScheduleByName("Night", nullptr, nullptr))
            return paths;
        for (int i = 0; i < db.GetFileCount(); ++i)
            paths.push_back(db.GetFile(i)->GetFileName());
        return paths;
    }
    // Removes every file from the schedule's database, then refreshes the schedule from it.
    void EmptySchedule() {
        {
            CScheduleConnection db;
            ASSERT_TRUE(db.OpenDatabase(DbPath(), "pw", nullptr, nullptr));
            ASSERT_TRUE(db.FindScheduleByName("Night", nullptr, nullptr));
            // Takes the first file each time, because the remaining ones move down as files go.
            // The ASSERT leaves the function when a removal fails, which keeps the loop from
            // running forever.
            while (db.GetFileCount() > 0)
                ASSERT_TRUE(db.GetFile(0)->Remove(nullptr, nullptr));
        }
        schedule->RefreshFromDatabase();
    }
    // The schedule shows exactly `expected`, in order, the database holds the same, and a refresh
    // from the database gives the same files back.
    void ExpectHolds(const std::vector<std::string>& expected) {
        // The schedule and the database are compared before the refresh. The refresh rebuilds the
        // schedule from the database, so comparing only afterwards would hide a schedule that had
        // drifted from it.
        EXPECT_EQ(ShownPaths(), expected);
        EXPECT_EQ(DatabasePaths(), expected);
        schedule->RefreshFromDatabase();
        EXPECT_EQ(ShownPaths(), expected) << "the refresh gives the same files back";
    }
    std::vector<std::string> ShownPaths() const {
        std::vector<std::string> paths;
        for (NodePosition pos = schedule->GetHeadPosition(); pos;)
            paths.push_back(static_cast<CFileNode*>(schedule->GetNext(pos))->GetPath());
        return paths;
    }
    // Counts from 0 and gives null past the end: with two files, Child(2) runs out of positions
    // after two steps.
    CCellNodeBase* Child(std::size_t index) const {
        NodePosition pos = schedule->GetHeadPosition();
        for (std::size_t i = 0; i < index && pos; ++i)
            schedule->GetNext(pos);
        return pos ? schedule->GetAt(pos) : nullptr;
    }
    // As the tree adds files to a schedule: after its last child, through the document.
    int AppendAsTheTreeDoes(const std::vector<std::string>& paths, CCellNodeBase* target = nullptr) {
        return AddScheduleFiles(target != nullptr ? *target : *schedule, paths,
                                [this](CCellParentNodeBase& parent, std::unique_ptr<CCellNodeBase> file) {
                                    // The place is worked out again for each file, so files added
                                    // in one call follow each other in the order given.
                                    const NodeInsertPlace place = AppendPlace(parent);
                                    return doc.InsertChildNode(place.parent, place.after, file, place.markModified);
                                });
    }
    // As the tree finishes a drop of nodes or job entries onto the schedule.
    bool FinishDrop(const node_dnd::NodeDropResult& result) {
        // A drop ends in one of two ways: it hands back paths that still have to go through the
        // file sheet, or it has already inserted the node itself. A refused drop does neither and
        // counts as false.
        if (result.forSchedule && !result.sendPaths.empty())
            return AppendAsTheTreeDoes(result.sendPaths) > 0;
        return result.inserted != nullptr;
    }

    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    test_support::ScopedTempDir temp;
    test_support::ScopedEnv data{"XDG_DATA_HOME", temp.Join("data")};
    CountingStepRunner runner;
    ScopedSheetRunner runnerScope{runner};
    CCellDoc doc;
    CScheduleNode* schedule = nullptr;
};

TEST_F(LinkedScheduleWaysTest, EveryWayAFileJoinsPlacesItInTheDatabaseWhereTheScheduleShowsIt) {
    using namespace node_dnd;
    const std::string a = temp.Join("A.NC");
    const std::string b = temp.Join("B.NC");
    const std::string n = temp.Join("N.NC");
    // Where N.NC should land in a schedule holding A and B: head gives N, A, B; middle gives A, N,
    // B; tail gives A, B, N; refused leaves A, B.
    enum class Place { kHead, kMiddle, kTail, kRefused };
    struct Case {
        const char* way;
        Place place;
        // A function and not a ready result, so Child(0) or Child(1) is looked up when the case
        // runs. The reset before each case replaces the nodes, and pointers stored in the table
        // would no longer be valid.
        std::function<bool()> add;
    };
    CScheduleFileNode scheduleFile;
    scheduleFile.SetName("N.NC");
    scheduleFile.SetPath(n);
    scheduleFile.SetCommandName("Send");
    CFileNode plainFile;
    plainFile.SetName("N.NC");
    plainFile.SetPath(n);
    // The blocks are copies of the nodes' data, so one block can serve several cases and each drop
    // builds a new node from it.
    const std::vector<uint8_t> scheduleBlock = MakeClipboardBlock(&scheduleFile);
    const std::vector<uint8_t> plainBlock = MakeClipboardBlock(&plainFile);
    const uint32_t scheduleFormat = GetCellClipboardFormats().GetFormat(CELLNODE_SCHEDULE_FILE);
    const uint32_t plainFormat = GetCellClipboardFormats().GetFormat(CELLNODE_FILE);
    CParentNode jobFolder;
    jobFolder.SetName("Job");
    auto jobEntry = std::make_unique<CChildNode>();
    jobEntry->SetName("N.NC");
    jobEntry->SetPath(n);
    jobFolder.AddChildTail(std::move(jobEntry));
    const std::vector<uint8_t> jobBlock = jobFolder.CopyToGlobal();
    const Case cases[] = {
        {"New Schedule File, or files dropped from the desktop", Place::kTail,
         [&] { return AppendAsTheTreeDoes({n}) == 1; }},
        {"a schedule file dragged from the tree", Place::kTail,
         [&] { return FinishDrop(DropNodeBlock(doc, schedule, scheduleFormat, scheduleBlock, true)); }},
        {"a job entry dragged from the job tree", Place::kTail,
         [&] { return FinishDrop(DropJobBlock(doc, schedule, jobBlock, true)); }},
        {"a schedule file pasted onto the schedule", Place::kHead,
         [&] { return FinishDrop(DropNodeBlock(doc, schedule, scheduleFormat, scheduleBlock, false)); }},
        {"a schedule file dropped in the list with no row under it", Place::kHead,
         [&] { return AcceptDroppedListNode(doc, scheduleBlock, true, nullptr, schedule).accepted; }},
        {"a schedule file dropped in the list after the first row", Place::kMiddle,
         [&] { return AcceptDroppedListNode(doc, scheduleBlock, true, Child(0), nullptr).accepted; }},
        {"a schedule file dropped in the list after the last row", Place::kTail,
         [&] { return AcceptDroppedListNode(doc, scheduleBlock, true, Child(1), nullptr).accepted; }},
        {"a plain file pasted onto the schedule", Place::kRefused,
         [&] { return FinishDrop(DropNodeBlock(doc, schedule, plainFormat, plainBlock, false)); }},
        {"a plain file dropped in the list after the first row", Place::kRefused,
         [&] { return AcceptDroppedListNode(doc, plainBlock, false, Child(0), nullptr).accepted; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        ASSERT_NO_FATAL_FAILURE(EmptySchedule());
        // Two files are needed at the start, otherwise the places after the first row and after
        // the last row would be the same.
        ASSERT_EQ(AppendAsTheTreeDoes({a, b}), 2);
        ASSERT_EQ(DatabasePaths(), (std::vector<std::string>{a, b}));

        const bool added = c.add();
        std::vector<std::string> expected{a, b};
        switch (c.place) {
        case Place::kHead: expected.insert(expected.begin(), n); break;
        case Place::kMiddle: expected.insert(expected.begin() + 1, n); break;
        case Place::kTail: expected.push_back(n); break;
        case Place::kRefused: break;
        }
        // A refused file has to be reported as not added and must also leave both lists as they
        // were, which ExpectHolds checks next.
        EXPECT_EQ(added, c.place != Place::kRefused);
        ExpectHolds(expected);
    }
}

// Every way a file moves within a linked schedule, joins it from another schedule or leaves it,
// each as the views carry it out (the drop first, then the dragged node's removal): the database
// holds exactly the files the schedule shows, in its order, so none is sent twice or lost.
TEST_F(LinkedScheduleWaysTest, EveryWayAFileMovesOrLeavesKeepsTheDatabaseEqualToTheSchedule) {
    using namespace node_dnd;
    const std::string a = temp.Join("O1000.NC");
    const std::string b = temp.Join("O1001.NC");
    const std::string c = temp.Join("O1002.NC");
    auto* machine = schedule->GetParent();
    std::unique_ptr<CCellNodeBase> owned = std::make_unique<CScheduleNode>();
    CCellNodeBase* other = owned.get();
    // The second schedule stands under the same machine, so its file sheets offer the same
    // command, and it is not linked to a database, so its files exist only in the tree.
    ASSERT_TRUE(doc.InsertChildNode(static_cast<CCellParentNodeBase*>(machine), schedule, owned, false));
    const uint32_t format = GetCellClipboardFormats().GetFormat(CELLNODE_SCHEDULE_FILE);
    auto remove = [&](CCellNodeBase* node) {
        return doc.DeleteNode(node, nullptr) == CCellDoc::RemoveResult::kRemoved;
    };
    // As the tree finishes a drop of a node on a schedule: its files through the sheet, at the end.
    auto dropOnSchedule = [&](CCellNodeBase* target, CCellNodeBase* dragged) {
        // The dragged file is turned into a block before anything changes, and its path then goes
        // through the sheet to the end of the target. Dropping A on its own schedule gives A, B, A
        // for a moment; the caller's removal of the first row leaves B, A.
        const NodeDropResult result = DropNodeBlock(doc, target, format, MakeClipboardBlock(dragged), true);
        return result.forSchedule && AppendAsTheTreeDoes(result.sendPaths, target) == 1;
    };
    // Looked up on each use, because the other schedule is emptied and filled again before each
    // case.
    auto otherFile = [&] { return other->GetAt(other->GetHeadPosition()); };
    struct Case {
        const char* way;
        std::function<bool()> act;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the second row dragged onto the upper half of the first",
         [&] {
             // The block is made from row 1 before the drop. Starting from A, B the drop at the
             // head gives B, A, B, which pushes the dragged row to index 2, so that is the row to
             // remove.
             return AcceptDroppedListNode(doc, MakeClipboardBlock(Child(1)), true, nullptr, schedule).accepted &&
                    remove(Child(2));
         },
         {b, a}},
        {"the first row dragged onto the lower half of the second",
         [&] {
             // Here the copy lands below the dragged row, giving A, B, A, so the original is still
             // at index 0 when it is removed.
             return AcceptDroppedListNode(doc, MakeClipboardBlock(Child(0)), true, Child(1), nullptr).accepted &&
                    remove(Child(0));
         },
         {b, a}},
        {"the first file dragged in the tree onto its own schedule",
         [&] { return dropOnSchedule(schedule, Child(0)) && remove(Child(0)); },
         {b, a}},
        {"a file dragged in the tree onto another schedule",
         [&] { return dropOnSchedule(other, Child(0)) && remove(Child(0)); },
         {b}},
        {"a file of another schedule dragged in the tree onto this one",
         [&] { return dropOnSchedule(schedule, otherFile()) && remove(otherFile()); },
         {a, b, c}},
        {"a file cut", [&] { return !doc.SaveNodeToGlobalMemory(Child(0)).empty() && remove(Child(0)); }, {b}},
        {"a file cut and pasted onto the schedule",
         [&] {
             // The block has to be saved before the removal, as the node no longer exists
             // afterwards. Pasting puts the file at the head, so cutting B out of A, B and pasting
             // it gives B, A.
             const std::vector<uint8_t> block = doc.SaveNodeToGlobalMemory(Child(1));
             return remove(Child(1)) && DropNodeBlock(doc, schedule, format, block, false).accepted;
         },
         {b, a}},
        {"a file deleted", [&] { return remove(Child(0)); }, {b}},
        {"a finished file removed", [&] { return schedule->TakeFileForCommand("Send", a) == a; }, {b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.way);
        ASSERT_NO_FATAL_FAILURE(EmptySchedule());
        // The refresh in EmptySchedule touches the linked schedule alone, so the other one is
        // cleared by hand, or C would pile up from case to case.
        doc.DeleteChildren(other, nullptr);
        ASSERT_EQ(AppendAsTheTreeDoes({a, b}), 2);
        ASSERT_EQ(AppendAsTheTreeDoes({c}, other), 1);
        // Checked after C joined the other schedule: that file must not turn up in this schedule's
        // database.
        ASSERT_EQ(DatabasePaths(), (std::vector<std::string>{a, b}));

        // Not fatal, so ExpectHolds still runs when a step reports failure and shows what the
        // schedule and the database were left with.
        EXPECT_TRUE(k.act());
        ExpectHolds(k.expected);
    }
}

}  // namespace
