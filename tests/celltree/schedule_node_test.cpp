// The schedule's file operations for the send loop, its running flag, its database link, and
// the schedule file's values.

#include "celltree/schedules/schedule_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/node_class_registry.h"
#include "celltree/node_menu.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_file_node.h"
#include "schedule_test_helpers.h"

using namespace schedule_test;
using celltree_test::FakeMachineNode;
using celltree_test::FakeTaskNode;
using celltree_test::RecordingView;

namespace {

// A machine stand-in that records what the schedule asks of it and keeps the log lines.
class ScheduleMachine : public FakeMachineNode, public IScheduleMachine {
public:
    // Counts the requests and starts nothing, so a test can tell asking for another command apart
    // from sending one.
    void QueueScheduledCommand() override { ++queueCalls; }
    // The text is copied, since a view may point at a string that is gone after the call.
    int LogMessage(std::string_view text, int) override {
        lines.emplace_back(text);
        return 0;
    }
    int queueCalls = 0;
    std::vector<std::string> lines;
};

class ScheduleNodeTest : public ScheduleTest {
protected:
    ScheduleNodeTest() {
        auto schedule = std::make_unique<CScheduleNode>();
        // Taken before the move, which leaves the unique_ptr empty.
        m_Schedule = schedule.get();
        m_Machine.AddTail(std::move(schedule));
    }

    // Returns a borrowed pointer, as the schedule owns the file. It must not be used once a take
    // has completed and removed that file.
    CScheduleFileNode* Add(const std::string& command, const std::string& path, int copies = 1, int flags = 0) {
        auto file = MakeScheduleFile(command, path, copies, flags);
        CScheduleFileNode* raw = file.get();
        m_Schedule->AddTail(std::move(file));
        return raw;
    }

    ScheduleMachine m_Machine;
    CScheduleNode* m_Schedule = nullptr;
};

TEST_F(ScheduleNodeTest, TakeCountsCopiesAndRemovesACompletedFile) {
    const std::string path = MakeFile("a.nc");
    CScheduleFileNode* file = Add("Send", path, 2);
    // With 2 copies the first take brings the sent count to 1 and the file stays pending. The
    // second brings it to 2, which completes and removes it, so the file pointer is not touched
    // after that.
    EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", path), path);
    EXPECT_EQ(file->GetSentCount(), 1);
    EXPECT_EQ(file->GetStatus(), kScheduleStatusPending);
    EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", path), path);
    EXPECT_TRUE(m_Schedule->IsEmpty()) << "completed with remove-when-complete: gone";
    EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", path), "");
}

// A copy is counted for the file that was sent, never for the first pending file before it.
TEST_F(ScheduleNodeTest, TakeCountsOnlyTheFileThatWasSent) {
    // The path is only composed and no file is made there. This file comes first and is pending,
    // so it would wrongly get the count if the take went by position.
    CScheduleFileNode* first = Add("Send", m_Dir.Join("missing.nc"));
    const std::string path = MakeFile("b.nc");
    CScheduleFileNode* second = Add("Send", path);
    // Without this the completed file would be removed, and its count and status could not be read
    // below.
    second->SetRemoveWhenComplete(0);
    // The command matches but no child has this path, so nothing is handed out and nothing is
    // counted.
    EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", MakeFile("elsewhere.nc")), "");
    EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", path), path);
    EXPECT_EQ(first->GetSentCount(), 0);
    EXPECT_EQ(first->GetStatus(), kScheduleStatusPending);
    EXPECT_EQ(second->GetSentCount(), 1);
    EXPECT_EQ(second->GetStatus(), kScheduleStatusCompleted);
}

TEST_F(ScheduleNodeTest, FileOperationsAsATableOfCases) {
    const std::string exists = MakeFile("exists.nc");
    const std::string missing = m_Dir.Join("missing.nc");
    // One file and what the three calls answer for it. Take is given the path and does not look at
    // the disk, while find and has pass over a file that is missing there.
    struct Case {
        const char* what;
        std::string command;
        std::string path;
        int status;
        int copies;
        int sent;
        int flags;
        std::string take;  // TakeFileForCommand("Send", path)
        std::string find;  // FindFileForCommand("Send")
        bool ready;        // HasFileForCommand("Send")
    };
    // Status 2 is on hold, 3 pending and 4 completed. In the last two rows 2 of 2 copies are sent
    // while the status is still pending: the count alone rules the file out, and flag 1 lets it
    // through again.
    const std::vector<Case> cases = {
        {"pending", "Send", exists, 3, 1, 0, 0, exists, exists, true},
        {"missing file: take hands it out, find skips it", "Send", missing, 3, 1, 0, 0, missing, "", false},
        {"another command", "Other", exists, 3, 1, 0, 0, "", "", false},
        {"command names match exactly", "send", exists, 3, 1, 0, 0, "", "", false},
        {"on hold", "Send", exists, 2, 1, 0, 0, "", "", false},
        {"completed", "Send", exists, 4, 1, 0, 0, "", "", false},
        {"copies used up", "Send", exists, 3, 2, 2, 0, "", "", false},
        {"copies used up but sent for ever", "Send", exists, 3, 2, 2, 1, exists, exists, true},
    };
    for (const Case& c : cases) {
        // A fresh schedule without a machine for each row, so no count carries over and the file
        // operations are shown to work without a parent.
        CScheduleNode schedule;
        auto file = MakeScheduleFile(c.command, c.path, c.copies, c.flags);
        file->SetStatus(c.status);
        file->SetSentCount(c.sent);
        file->SetRemoveWhenComplete(0);
        schedule.AddTail(std::move(file));
        // The two questions come before the take because the take changes the file. In the first
        // row it sends the single copy, after which the file would no longer be ready.
        EXPECT_EQ(schedule.HasFileForCommand("Send"), c.ready) << c.what;
        EXPECT_EQ(schedule.FindFileForCommand("Send"), c.find) << c.what;
        EXPECT_EQ(schedule.TakeFileForCommand("Send", c.path), c.take) << c.what;
    }
}

TEST_F(ScheduleNodeTest, SendForEverNeverCompletes) {
    const std::string path = MakeFile("loop.nc");
    // There is 1 copy and there are 5 takes, so the sent count alone would have ended the file
    // after the first.
    CScheduleFileNode* file = Add("Send", path, 1, kScheduleFlagSendForever);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", path), path);
    EXPECT_EQ(file->GetStatus(), kScheduleStatusPending);
    EXPECT_EQ(m_Schedule->GetChildCount(), 1u);
}

TEST_F(ScheduleNodeTest, PendingAndContinueCommandsFollowTheFirstPendingFile) {
    // A child that is not a schedule file stands first, so the search for the pending command has
    // to step over it as well as over the held file.
    m_Schedule->AddTail(std::make_unique<CFolderNode>());
    CScheduleFileNode* held = Add("Hold", MakeFile("h.nc"));
    held->SetStatus(kScheduleStatusHold);
    Add("Second", MakeFile("s.nc"), 1, kScheduleFlagOncePerRequest);
    Add("Third", MakeFile("t.nc"));
    m_Schedule->SetRunning(true);
    // Hold is passed over, which makes Second the first pending file. Asking for the pending
    // command leaves the running flag on as long as there is one.
    EXPECT_EQ(m_Schedule->GetPendingCommand(), "Second");
    EXPECT_TRUE(m_Schedule->IsScheduleRunning());
    // The first pending file asks for one send per request: no continuation, the schedule stops.
    EXPECT_EQ(m_Schedule->GetContinueCommand(), "");
    EXPECT_FALSE(m_Schedule->IsScheduleRunning());

    CScheduleNode empty;
    empty.SetRunning(true);
    // When no pending file is left, asking for the command also ends the run. The flag is
    // therefore set again before Stop is tried on its own.
    EXPECT_EQ(empty.GetPendingCommand(), "");
    EXPECT_FALSE(empty.IsScheduleRunning());
    empty.SetRunning(true);
    empty.Stop(true);
    EXPECT_FALSE(empty.IsScheduleRunning());
}

TEST_F(ScheduleNodeTest, RunningScheduleAsksTheMachineToQueueAnotherCommand) {
    const std::string path = MakeFile("x.nc");
    // The order matters: this file is the first pending one, so Other is the command with which
    // the running schedule has to go on.
    Add("Other", path);
    Add("Send", path);
    m_Schedule->SetRunning(true);
    // The schedule is running and its next command is Other, not Send. So no file is given out,
    // and the machine is asked to queue another command instead.
    EXPECT_EQ(m_Schedule->GetScheduledFileForCommand("Send"), "");
    EXPECT_EQ(m_Machine.queueCalls, 1);
    // Case does not matter for the continuation; the file itself must name the command exactly.
    EXPECT_EQ(m_Schedule->GetScheduledFileForCommand("OTHER"), "");
    EXPECT_EQ(m_Machine.queueCalls, 1);
    // The command matches the first pending file exactly, so its path is returned and the count of
    // requests stays at 1.
    EXPECT_EQ(m_Schedule->GetScheduledFileForCommand("Other"), path);
    EXPECT_EQ(m_Machine.queueCalls, 1);
    // Not running: no continuation test at all.
    m_Schedule->SetRunning(false);
    // The same question gave nothing while the schedule was running. Now the file for Send is
    // found although the one for Other stands before it.
    EXPECT_EQ(m_Schedule->GetScheduledFileForCommand("Send"), path);
    EXPECT_EQ(m_Machine.queueCalls, 1);
}

TEST_F(ScheduleNodeTest, ScheduledFileIsEmptyForAOncePerRequestFile) {
    Add("Send", MakeFile("o.nc"), 1, kScheduleFlagOncePerRequest);
    EXPECT_EQ(m_Schedule->GetScheduledFileForCommand("Send"), "");
    // The plain search still finds the file, so it is the flag that keeps it out of the scheduled
    // answer, not its status or a missing path.
    EXPECT_EQ(m_Schedule->FindFileForCommand("Send"), m_Dir.Join("o.nc"));
}

TEST_F(ScheduleNodeTest, ScheduleFileCannotBeDraggedWhileItsMachineRuns) {
    CScheduleFileNode* file = Add("Send", "/x");
    auto task = std::make_unique<FakeTaskNode>();
    // Borrowed pointer, taken before the move, so that the task can be set running after the
    // machine owns it.
    FakeTaskNode* command = task.get();
    m_Machine.AddTail(std::move(task));
    EXPECT_TRUE(file->CanDrag());
    command->running = true;
    // Nothing but the task's flag has changed, so the answer is worked out at the time of the call
    // from the machine above the file.
    EXPECT_FALSE(file->CanDrag());
    // A file without a parent has no machine that could be running, so it may be dragged.
    CScheduleFileNode loose;
    EXPECT_TRUE(loose.CanDrag());
}

TEST_F(ScheduleNodeTest, MenusAndAcceptedChildren) {
    for (int type = 0; type <= 17; ++type) {
        // Of the types 0 to 17 this leaves 8, 9 and 12 to 16. The loop checks the refused ones
        // too, so a type accepted by mistake fails the test as well.
        const bool accepted = type == 8 || type == 9 || (type >= 12 && type <= 16);
        EXPECT_EQ(m_Schedule->CanAcceptChild(type), accepted) << type;
    }
    CCellMenu menu;
    ASSERT_TRUE(m_Schedule->BuildContextMenu(&menu));
    std::vector<uint32_t> commands;
    for (const CellMenuEntry& entry : menu.GetEntries())
        if (entry.kind == CellMenuEntry::Kind::Command)
            commands.push_back(entry.commandId);
    EXPECT_EQ(commands, (std::vector<uint32_t>{57636, 57635, 57634, 57637, 32870, 32898, 32926, 32928, 32887, 32956}));
    EXPECT_TRUE(menu.GetEntries().back().enabled);

    auto task = std::make_unique<FakeTaskNode>();
    task->running = true;
    m_Machine.AddTail(std::move(task));
    auto running = std::make_unique<FakeTaskNode>(CELLNODE_MACHINE);
    running->running = true;
    auto schedule = std::make_unique<CScheduleNode>();
    CScheduleNode* below = schedule.get();
    running->AddTail(std::move(schedule));
    CCellMenu greyed;
    ASSERT_TRUE(below->BuildContextMenu(&greyed));
    EXPECT_FALSE(greyed.GetEntries().back().enabled) << "Properties is greyed while the machine runs";

    CCellMenu fileMenu;
    CScheduleFileNode* file = Add("Send", "/x");
    ASSERT_TRUE(file->BuildContextMenu(&fileMenu));
    const auto& entries = fileMenu.GetEntries();
    ASSERT_GE(entries.size(), 3u);
    // The ids are checked from the end, so entries added at the front of the file's menu do not
    // disturb the test.
    EXPECT_EQ(entries[entries.size() - 1].commandId, 32956u);
    EXPECT_EQ(entries[entries.size() - 3].commandId, 32927u);
    EXPECT_EQ(entries[entries.size() - 4].commandId, 32925u);
}

// A schedule file item that counts the values sent to it.
TEST_F(ScheduleNodeTest, SettingAnUnchangedValueWritesNothingToTheItem) {
    auto item = std::make_unique<CScheduleFileItem>();
    ASSERT_TRUE(item->CreateNew(nullptr, nullptr));
    item->SetCommandName("Send");
    item->SetFileName("/a");
    item->SetStatus(3);
    item->SetCopies(2);
    // The node takes over the item, so this borrowed pointer is the way to see what reaches it. It
    // stays valid as long as the node keeps the item.
    CScheduleFileItem* raw = item.get();
    CScheduleFileNode file(std::move(item));
    EXPECT_EQ(file.GetCommandName(), "Send");
    EXPECT_EQ(file.GetPath(), "/a");
    EXPECT_EQ(file.GetName(), "/a");
    EXPECT_EQ(file.GetCopies(), 2);
    // Read after the node is built, so the setters above do not count in the comparison.
    const int puts = raw->GetPutCount();
    file.SetStatus(3);
    file.SetCopies(2);
    file.SetCommandName("Send");
    EXPECT_EQ(raw->GetPutCount(), puts);
    file.SetStatus(kScheduleStatusHold);
    file.SetSentCount(1);
    // Status and sent count have new values, which makes two puts; the three calls with equal
    // values before them made none.
    EXPECT_EQ(raw->GetPutCount(), puts + 2);
    EXPECT_EQ(raw->GetStatus(), kScheduleStatusHold);
    EXPECT_EQ(raw->GetSentCount(), 1);
}

TEST_F(ScheduleNodeTest, LinkedScheduleWithoutItsDatabaseLogsAndKeepsItsChildren) {
    const std::string path = MakeFile("k.nc");
    Add("Send", path);
    // The link is set after the file was added, so that file joined without a database being
    // needed.
    m_Schedule->SetDatabaseLinked(true);
    m_Schedule->SetDatabaseFile(m_Dir.Join("nowhere.zsdb"));
    // The database cannot be found, but the lookup still answers from the children the schedule
    // already has. A failed refresh must not empty the list, or a lost database would stop the
    // sending.
    EXPECT_TRUE(m_Schedule->HasFileForCommand("Send"));
    ASSERT_FALSE(m_Machine.lines.empty());
    EXPECT_EQ(m_Machine.lines.front(), "Unable to find database file " + m_Dir.Join("nowhere.zsdb"));
    EXPECT_EQ(m_Schedule->GetChildCount(), 1u);

    // An addition that cannot be placed is taken back.
    m_Machine.lines.clear();
    auto file = MakeScheduleFile("Send", path);
    // With the link set, joining the list includes being placed in the database. As that fails,
    // the result converts to false and the count stays at 1.
    EXPECT_FALSE(m_Schedule->AddTail(std::move(file)));
    EXPECT_EQ(m_Schedule->GetChildCount(), 1u);
}

// Adds a database with one schedule and ties the node to it by id, name, file and password. The
// tests then compare two views of the same list: the node's children and what a separate
// connection reads from the file.
class LinkedScheduleTest : public ScheduleNodeTest {
protected:
    // The work is done here and not in a constructor because gtest's fatal checks cannot be used
    // in constructors.
    void SetUp() override {
        CScheduleConnection db;
        std::string message;
        ASSERT_TRUE(db.CreateDatabase(DbPath(), "pw", nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule("Night", nullptr, &message)) << message;
        // The id is tried first when the schedule is looked up and the name serves as the
        // fallback, so both are set.
        m_Schedule->SetGuid(db.GetScheduleGuid());
        m_Schedule->SetDatabaseLinked(true);
        m_Schedule->SetDatabaseFile(DbPath());
        m_Schedule->SetPassword("pw");
        m_Schedule->SetScheduleName("Night");
    }
    std::string DbPath() const { return m_Dir.Join("plant.zsdb"); }

    // Opens its own connection on each call, so the answer comes from the file and not from
    // anything the node holds. An entry is the path and the sent count, such as a.nc:1 after one
    // take. If the open or the lookup fails, the list is empty.
    std::vector<std::string> DatabaseFiles() {
        CScheduleConnection db;
        std::vector<std::string> names;
        if (!db.OpenDatabase(DbPath(), "pw", nullptr, nullptr) || !db.FindScheduleByName("Night", nullptr, nullptr))
            return names;
        for (int i = 0; i < db.GetFileCount(); ++i)
            names.push_back(db.GetFile(i)->GetFileName() + ":" + std::to_string(db.GetFile(i)->GetSentCount()));
        return names;
    }
};

TEST_F(LinkedScheduleTest, FilesAddedAtTheTailArePlacedCountedAndRemovedInTheDatabase) {
    const std::string a = MakeFile("a.nc");
    const std::string b = MakeFile("b.nc");
    EXPECT_TRUE(m_Schedule->AddTail(MakeScheduleFile("Send", a, 2)));
    EXPECT_TRUE(m_Schedule->AddTail(MakeScheduleFile("Send", b)));
    EXPECT_EQ(DatabaseFiles(), (std::vector<std::string>{a + ":0", b + ":0"}));
    EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", a), a);
    // One of two copies is sent, and the take has already written the count through to the
    // database.
    EXPECT_EQ(DatabaseFiles(), (std::vector<std::string>{a + ":1", b + ":0"}));
    EXPECT_EQ(m_Schedule->TakeFileForCommand("Send", a), a);
    // The second copy completes the file, which removes it from the database as well as from the
    // children. Were it removed from one of them alone, the next refresh would bring it back or
    // drop another.
    EXPECT_EQ(DatabaseFiles(), (std::vector<std::string>{b + ":0"}));
    EXPECT_EQ(m_Schedule->GetChildCount(), 1u);
    // A folder cannot be placed in a linked schedule.
    EXPECT_FALSE(m_Schedule->AddTail(std::make_unique<CFolderNode>()));
    EXPECT_NE(
        std::find(m_Machine.lines.begin(), m_Machine.lines.end(), "Unable to place schedule file in schedule Night"),
        m_Machine.lines.end());
}

TEST_F(LinkedScheduleTest, RefreshReplacesTheChildrenByTheDatabaseFilesAndFallsBackToTheName) {
    {
        // These files are placed without the node's knowledge, as another program would do it, so
        // it is the refresh that has to bring them in.
        CScheduleConnection db;
        ASSERT_TRUE(db.OpenDatabase(DbPath(), "pw", nullptr, nullptr));
        ASSERT_TRUE(db.FindScheduleByName("Night", nullptr, nullptr));
        for (const char* name : {"x.nc", "y.nc"}) {
            CScheduleFileItem item;
            ASSERT_TRUE(item.CreateNew(nullptr, nullptr));
            item.SetFileName(MakeFile(name));
            item.SetCommandName("Send");
            item.SetStatus(3);
            item.SetCopies(1);
            // The item goes out of scope after each round; the stored file remains.
            ASSERT_TRUE(db.PutFile(db.GetFileCount(), &item));
        }
    }
    // The head of the list is index 0 in the database, so x.nc and y.nc move up to 1 and 2
    // although the node has not read them yet.
    EXPECT_TRUE(m_Schedule->AddHead(MakeScheduleFile("Old", "/old")));  // placed first in the database
    EXPECT_EQ(DatabaseFiles(),
              (std::vector<std::string>{"/old:0", m_Dir.Join("x.nc") + ":0", m_Dir.Join("y.nc") + ":0"}));
    m_Schedule->SetGuid(CGuid());  // unknown id: found by name
    // The empty id matches no schedule, so the lookup logs its line and goes on by the name Night.
    m_Schedule->RefreshFromDatabase();
    ASSERT_EQ(m_Schedule->GetChildCount(), 3u);
    NodePosition pos = m_Schedule->GetHeadPosition();
    EXPECT_EQ(dynamic_cast<CScheduleFileNode*>(m_Schedule->GetNext(pos))->GetPath(), "/old");
    // GetNext returns the child at pos and moves pos on, so this second call gives the child at
    // index 1.
    auto* first = dynamic_cast<CScheduleFileNode*>(m_Schedule->GetNext(pos));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPath(), m_Dir.Join("x.nc"));
    EXPECT_EQ(first->GetCommandName(), "Send");
    EXPECT_EQ(m_Machine.lines.front(), "Unable to locate schedule by unique ID, attempting match by name");

    m_Schedule->SetPassword("wrong");
    m_Machine.lines.clear();
    // The open fails before any child is replaced, so the three from the last refresh remain. Two
    // lines are logged: one names the file, the other must not contain the password that was
    // tried.
    m_Schedule->RefreshFromDatabase();
    EXPECT_EQ(m_Schedule->GetChildCount(), 3u);
    ASSERT_EQ(m_Machine.lines.size(), 2u);
    EXPECT_EQ(m_Machine.lines[0], "Unable to open database file " + DbPath());
    EXPECT_EQ(m_Machine.lines[1].find("wrong"), std::string::npos) << "the password is never logged";
}

// Every list operation through which a child joins a linked schedule puts it in the database at
// the place it takes in the list, so a refresh gives the same list back; what the database does
// not take is refused with the schedule's line and leaves list and database as they were.
TEST_F(LinkedScheduleTest, EveryWayAChildJoinsPlacesItInTheDatabaseWhereTheListShowsIt) {
    // The four list calls that can add a child. They differ in how the place is given: by the call
    // itself, by a position, or by the node that goes before.
    enum class Way { kAddHead, kAddTail, kInsertAfter, kInsertAfterChild };
    // The places are meant for a list that already holds a and b: head is index 0, middle is 1 and
    // tail is 2.
    enum class Place { kHead, kMiddle, kTail };
    struct Case {
        const char* what;
        Way way;
        Place place;
        bool scheduleFile;  // else a plain file, which no database schedule holds
    };
    const Case cases[] = {
        {"AddHead", Way::kAddHead, Place::kHead, true},
        {"AddTail", Way::kAddTail, Place::kTail, true},
        {"InsertAfter the first", Way::kInsertAfter, Place::kMiddle, true},
        {"InsertAfter the last", Way::kInsertAfter, Place::kTail, true},
        {"InsertAfterChild of none", Way::kInsertAfterChild, Place::kHead, true},
        {"InsertAfterChild of the first", Way::kInsertAfterChild, Place::kMiddle, true},
        {"InsertAfterChild of the last", Way::kInsertAfterChild, Place::kTail, true},
        {"a plain file first", Way::kInsertAfterChild, Place::kHead, false},
        {"a plain file in the middle", Way::kInsertAfterChild, Place::kMiddle, false},
        {"a plain file last", Way::kInsertAfter, Place::kTail, false},
    };
    const std::string a = MakeFile("a.nc");
    const std::string b = MakeFile("b.nc");
    const std::string n = MakeFile("n.nc");
    // Uses the same form as DatabaseFiles(), with :0 because nothing is sent in this test, so both
    // lists can be compared with one expected value. The cast goes to the plain file type, which
    // also fits a schedule file.
    auto childPaths = [this] {
        std::vector<std::string> paths;
        for (NodePosition pos = m_Schedule->GetHeadPosition(); pos;)
            paths.push_back(dynamic_cast<CFileNode*>(m_Schedule->GetNext(pos))->GetPath() + ":0");
        return paths;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScheduleConnection db;
        ASSERT_TRUE(db.OpenDatabase(DbPath(), "pw", nullptr, nullptr));
        ASSERT_TRUE(db.FindScheduleByName("Night", nullptr, nullptr));
        // Removing closes the gap, so the next file moves to index 0 each time and the loop ends
        // when the count reaches 0.
        while (db.GetFileCount() > 0)
            ASSERT_TRUE(db.GetFile(0)->Remove(nullptr, nullptr));
        db.CloseDatabase(nullptr, nullptr);
        // The refresh empties the node's list to match the database, so each case starts from the
        // same two files.
        m_Schedule->RefreshFromDatabase();
        ASSERT_TRUE(m_Schedule->AddTail(MakeScheduleFile("Send", a)));
        ASSERT_TRUE(m_Schedule->AddTail(MakeScheduleFile("Send", b)));
        // Dropped here so that a refusal line found below comes from this case and not from an
        // earlier one.
        m_Machine.lines.clear();

        // Held by the base type because InsertAfterChild takes the pointer itself by reference and
        // is given both kinds of node through it.
        std::unique_ptr<CCellNodeBase> child;
        if (c.scheduleFile) {
            child = MakeScheduleFile("Send", n);
        } else {
            child = std::make_unique<CFileNode>();
            static_cast<CFileNode&>(*child).SetPath(n);
        }
        const NodePosition first = m_Schedule->GetHeadPosition();
        const NodePosition last = m_Schedule->GetTailPosition();
        // Null stands for no child before the new one, which means the head of the list. The node
        // for the middle is a and the one for the tail is b.
        CCellNodeBase* after = c.place == Place::kHead     ? nullptr
                               : c.place == Place::kMiddle ? m_Schedule->GetAt(first)
                                                           : m_Schedule->GetAt(last);
        bool added = false;
        // Three of the calls are given the node by move. InsertAfterChild gets the caller's
        // pointer instead, so after a refusal the node is still there for the caller.
        switch (c.way) {
        case Way::kAddHead: added = static_cast<bool>(m_Schedule->AddHead(std::move(child))); break;
        case Way::kAddTail: added = static_cast<bool>(m_Schedule->AddTail(std::move(child))); break;
        case Way::kInsertAfter:
            added =
                static_cast<bool>(m_Schedule->InsertAfter(c.place == Place::kMiddle ? first : last, std::move(child)));
            break;
        case Way::kInsertAfterChild: added = static_cast<bool>(m_Schedule->InsertAfterChild(after, child)); break;
        }
        std::vector<std::string> expected{a + ":0", b + ":0"};
        if (c.scheduleFile) {
            EXPECT_TRUE(added);
            // For the middle place the expected list becomes a, n, b; for the head it is n, a, b
            // and for the tail a, b, n.
            const auto at = c.place == Place::kHead ? 0 : c.place == Place::kMiddle ? 1 : 2;
            expected.insert(expected.begin() + at, n + ":0");
        } else {
            EXPECT_FALSE(added);
            EXPECT_NE(std::find(m_Machine.lines.begin(), m_Machine.lines.end(),
                                "Unable to place schedule file in schedule Night"),
                      m_Machine.lines.end());
            if (c.way == Way::kInsertAfterChild) {
                EXPECT_NE(child, nullptr) << "a refused node goes back to the caller";
            }
        }
        EXPECT_EQ(childPaths(), expected);
        // Checked for the refused cases too: the list and the database must both still be just a
        // and b.
        EXPECT_EQ(DatabaseFiles(), expected);
        m_Schedule->RefreshFromDatabase();
        EXPECT_EQ(childPaths(), expected) << "the refresh gives the same list back";
    }
}

TEST_F(LinkedScheduleTest, LoadingALinkedScheduleDoesNotPlaceItsFilesAgain) {
    CRootNode root;
    auto schedule = std::make_unique<CScheduleNode>();
    // Added before the link is set, so the file is never placed in the database and is found in
    // the stored tree alone.
    schedule->AddTail(MakeScheduleFile("Send", "/a"));
    schedule->SetDatabaseLinked(true);
    schedule->SetDatabaseFile(DbPath());
    schedule->SetPassword("pw");
    schedule->SetScheduleName("Night");
    root.AddTail(std::move(schedule));
    const std::vector<uint8_t> bytes = StoreNodeTree(root);
    // Loading puts the file back under a schedule that is already linked. If that went through the
    // same placing as an ordinary addition, the file would turn up in the database, and again with
    // every further load.
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    auto loaded = LoadNodeTree(ar);
    auto* back = dynamic_cast<CScheduleNode*>(loaded->GetAt(loaded->GetHeadPosition()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetChildCount(), 1u);
    EXPECT_TRUE(DatabaseFiles().empty());
}

// Inside a document, children a worker thread lets go wait for the document's thread, and every
// walk passes them over meanwhile.
TEST_F(ScheduleNodeTest, RemovalOffTheDocumentThreadWaitsForTheDrain) {
    CCellDoc doc;
    doc.OnNewDocument();
    RecordingView view;
    const ViewConnection connection = doc.AddView(&view);
    auto machine = std::make_unique<ScheduleMachine>();
    auto schedule = std::make_unique<CScheduleNode>();
    // Borrowed pointer, kept while the ownership passes to the machine and then to the document.
    CScheduleNode* s = schedule.get();
    machine->AddTail(std::move(schedule));
    std::unique_ptr<CCellNodeBase> node = std::move(machine);
    ASSERT_TRUE(doc.InsertChildNode(doc.GetRootNode(), nullptr, node, false));
    const std::string path = MakeFile("w.nc");
    s->AddTail(MakeScheduleFile("Send", path));
    doc.AttachNodes(s);
    std::string taken;
    // The file has a single copy, so this take completes it and removes it from a thread that is
    // not the document's. Joining before taken is read keeps the two threads from using it at
    // once.
    std::thread worker([&] { taken = s->TakeFileForCommand("Send", path); });
    worker.join();
    EXPECT_EQ(taken, path);
    EXPECT_EQ(s->GetChildCount(), 1u) << "still there until the drain";
    // The child still counts in the list, but a walk no longer offers it. Otherwise the same copy
    // could be sent twice before the document's thread gets round to deleting it.
    EXPECT_EQ(s->TakeFileForCommand("Send", path), "") << "but passed over";
    EXPECT_FALSE(s->HasFileForCommand("Send"));
    // Run on the thread that owns the document. This is where the waiting child is deleted and the
    // view is told about it.
    doc.ProcessQueuedHints();
    EXPECT_EQ(s->GetChildCount(), 0u);
    bool deleteSeen = false;
    // Other hints may have arrived as well, so any match is enough and the order does not matter.
    for (const auto& seen : view.seen)
        deleteSeen = deleteSeen || seen.type == HINT_NODE_DELETED;
    EXPECT_TRUE(deleteSeen);
}

}  // namespace
