// The schedule database client against real SQLite files in a temporary folder.

#include "celltree/schedules/schedule_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using test_support::ScopedEnv;
using test_support::ScopedTempDir;

// Each test gets a temporary folder of its own and has XDG_DATA_HOME pointed inside it, so a
// database opened by an empty or relative name lands there too. DbPath() is just a name: no file
// exists under it until a test makes one, which the tests for missing files and links rely on.
class ScheduleDatabaseTest : public ::testing::Test {
protected:
    ScheduleDatabaseTest() : m_Data("XDG_DATA_HOME", m_Dir.Join("data")) {}

    std::string DbPath() const { return m_Dir.Join("plant.zsdb"); }

    // A new database with one schedule, left open and located.
    void CreateWithSchedule(CScheduleConnection& db, const std::string& name, const std::string& password = "") {
        std::string message;
        // A failed ASSERT returns from this helper but not from the calling test, which then goes
        // on with a connection that has no schedule located.
        ASSERT_TRUE(db.CreateDatabase(DbPath(), password, nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule(name, nullptr, &message)) << message;
    }

    // Builds an item that is not yet in any schedule. The caller keeps ownership and passes a
    // plain pointer to PutFile, so the same item can be changed after it has been placed.
    static std::unique_ptr<CScheduleFileItem> NewItem(const std::string& command, const std::string& file,
                                                      int copies = 1) {
        auto item = std::make_unique<CScheduleFileItem>();
        // EXPECT is used because gtest's fatal checks return without a value and so compile only
        // in functions returning void.
        EXPECT_TRUE(item->CreateNew(nullptr, nullptr));
        item->SetCommandName(command);
        item->SetFileName(file);
        item->SetStatus(3);
        item->SetCopies(copies);
        item->SetRemoveWhenComplete(true);
        return item;
    }

    // Reads the located schedule in index order. The bound comes from GetFileCount(), as GetFile
    // answers null past the end and the result is dereferenced here without a check.
    static std::vector<std::string> FileNames(CScheduleConnection& db) {
        std::vector<std::string> names;
        for (int i = 0; i < db.GetFileCount(); ++i)
            names.push_back(db.GetFile(i)->GetFileName());
        return names;
    }

    // Must stay declared before m_Data: members are built in declaration order, and m_Data's value
    // is computed from this folder. It is also destroyed after m_Data.
    ScopedTempDir m_Dir;
    ScopedEnv m_Data;
};

TEST_F(ScheduleDatabaseTest, CreatedScheduleIsFoundByIdAndByNameAndHoldsItsFilesInOrder) {
    // Kept outside the block because the second connection must find the schedule by the id that
    // the first one received.
    CGuid guid;
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "Lathe 1");
        guid = db.GetScheduleGuid();
        // A default CGuid is what a connection without a schedule answers, so a created schedule
        // must have a different one.
        EXPECT_FALSE(guid == CGuid());
        EXPECT_EQ(db.GetFileCount(), 0);
        auto first = NewItem("Send", "/nc/a.nc", 2);
        auto second = NewItem("Send", "/nc/b.nc");
        // Placing at the current count appends: the first item goes to index 0 and the second to
        // index 1.
        ASSERT_TRUE(db.PutFile(db.GetFileCount(), first.get()));
        ASSERT_TRUE(db.PutFile(db.GetFileCount(), second.get()));
        // An index inside the list places the file before the one there.
        auto front = NewItem("Drip", "/nc/0.nc");
        // Placing at 0 moves the others up by one: a.nc goes from 0 to 1 and b.nc from 1 to 2.
        // That is why GetFile(1) below is expected to be a.nc with its 2 copies.
        ASSERT_TRUE(db.PutFile(0, front.get()));
        EXPECT_FALSE(db.PutFile(5, first.get())) << "an item already placed is refused";
        EXPECT_TRUE(db.CloseDatabase(nullptr, nullptr));
    }
    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
    // Opening a database does not choose a schedule. The count stays 0 until one of the Find calls
    // succeeds, even though three files are stored.
    EXPECT_EQ(db.GetFileCount(), 0) << "no schedule located yet";
    ASSERT_TRUE(db.FindScheduleById(guid, nullptr, nullptr));
    EXPECT_EQ(FileNames(db), (std::vector<std::string>{"/nc/0.nc", "/nc/a.nc", "/nc/b.nc"}));
    std::unique_ptr<CScheduleFileItem> item = db.GetFile(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetCommandName(), "Send");
    EXPECT_EQ(item->GetCopies(), 2);
    EXPECT_EQ(item->GetStatus(), 3);
    EXPECT_EQ(item->GetSentCount(), 0);
    EXPECT_TRUE(item->GetRemoveWhenComplete());
    // With three files the valid indexes are 0 to 2, so 3 is the first one past the end. Both ends
    // of the range answer null instead of failing.
    EXPECT_EQ(db.GetFile(3), nullptr);
    EXPECT_EQ(db.GetFile(-1), nullptr);

    CScheduleConnection byName;
    ASSERT_TRUE(byName.OpenDatabase(DbPath(), "", nullptr, nullptr));
    std::string message;
    // The stored name is "Lathe 1", so the two differ just in the case of one letter.
    EXPECT_FALSE(byName.FindScheduleByName("lathe 1", nullptr, &message)) << "names match exactly";
    EXPECT_FALSE(message.empty());
    ASSERT_TRUE(byName.FindScheduleByName("Lathe 1", nullptr, nullptr));
    EXPECT_TRUE(byName.GetScheduleGuid() == guid);
}

TEST_F(ScheduleDatabaseTest, NamesHoldingSqlAreStoredAsData) {
    // One text closes a string literal and its statement, the other mixes both kinds of quotes.
    // Pasted into SQL text, either would break the statement or run the rest; bound as a value, it
    // reads back unchanged.
    const std::string hostile = "x'); DROP TABLE t; --";
    const std::string quoted = "O'Brien \"quoted\" ; DELETE FROM schedule_file; --";
    {
        CScheduleConnection db;
        CreateWithSchedule(db, hostile);
        auto item = NewItem(hostile, quoted);
        ASSERT_TRUE(db.PutFile(0, item.get()));
        // The item was placed with the first text as its command. Reading back the second one
        // below shows that a setter called after PutFile reaches the database.
        item->SetCommandName(quoted);  // written through after placing
        std::string message;
        EXPECT_FALSE(db.CreateSchedule(hostile, nullptr, &message)) << "the name is taken";
        EXPECT_NE(message.find(hostile), std::string::npos);
    }
    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
    ASSERT_TRUE(db.FindScheduleByName(hostile, nullptr, nullptr));
    ASSERT_EQ(db.GetFileCount(), 1);
    auto item = db.GetFile(0);
    EXPECT_EQ(item->GetCommandName(), quoted);
    EXPECT_EQ(item->GetFileName(), quoted);
    // Every table is still there.
    sqlite3* raw = nullptr;
    // Plain SQLite is used so that the table count does not depend on the client under test.
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // A schedule database holds three tables. Were a DROP TABLE in one of the names to take effect
    // on any of them, the count would fall.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

TEST_F(ScheduleDatabaseTest, PasswordGuardsOpeningAndIsNeverInAMessage) {
    const std::string password = "s3cret-Pa55";
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S", password);
    }
    CScheduleConnection db;
    std::string message;
    int32_t code = 0;
    // The message has to say that the password is the problem without repeating the one that was
    // tried.
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "wrong", &code, &message));
    EXPECT_FALSE(db.HasLogon()) << "no logon object is left after a refusal";
    EXPECT_NE(code, 0);
    EXPECT_NE(message.find("password"), std::string::npos);
    EXPECT_EQ(message.find("wrong"), std::string::npos);
    // An empty password does not get round the check on a database that was made with one.
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "", nullptr, &message));
    // The same connection object opens after two refusals. Success sets the code back to 0 and
    // empties the message, so callers may reuse both variables without clearing them.
    EXPECT_TRUE(db.OpenDatabase(DbPath(), password, &code, &message));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(message.empty());
    // The file keeps no trace of the plain password.
    std::ifstream in(DbPath(), std::ios::binary);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(password), std::string::npos);
}

TEST_F(ScheduleDatabaseTest, MissingDamagedAndExistingFilesGiveClearMessages) {
    CScheduleConnection db;
    std::string message;
    EXPECT_FALSE(CScheduleConnection::FileExists(DbPath()));
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "", nullptr, &message));
    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;

    // 4096 bytes of the letter Z, so there is no SQLite header at the start. The temporary stream
    // closes at the end of this statement, which puts the bytes in the file before the next check
    // reads it.
    std::ofstream(DbPath(), std::ios::binary) << std::string(4096, '\x5a');
    EXPECT_TRUE(CScheduleConnection::FileExists(DbPath()));
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "", nullptr, &message));
    EXPECT_FALSE(db.HasLogon());
    EXPECT_NE(message.find("not a database"), std::string::npos) << message;
    // Creating refuses any path that is taken, even when its content could not be opened as a
    // database, so nothing is overwritten.
    EXPECT_FALSE(db.CreateDatabase(DbPath(), "", nullptr, &message));
    EXPECT_NE(message.find("already exists"), std::string::npos) << message;

    // Without a logon every call answers its empty result.
    CScheduleConnection none;
    EXPECT_FALSE(none.CloseDatabase(nullptr, nullptr));
    EXPECT_FALSE(none.FindScheduleByName("S", nullptr, nullptr));
    EXPECT_TRUE(none.GetScheduleGuid() == CGuid());
    EXPECT_EQ(none.GetFileCount(), 0);
    EXPECT_EQ(none.GetFile(0), nullptr);
    CScheduleFileItem item;
    EXPECT_FALSE(none.PutFile(0, &item));
}

// A document names its database file: only a schedule database of ours is opened, checked before
// anything is written, so no other file (an empty shell start-up file, another program's database,
// a FIFO) is turned into one or changed; a database of ours from before the header id still opens.
TEST_F(ScheduleDatabaseTest, OnlyAScheduleDatabaseOfOursIsOpened) {
    // sqlite3_open makes the file if it is missing and opens it if it is there, so this helper
    // serves both to build foreign databases and to alter one of ours.
    auto sqliteFile = [this](const std::string& name, const char* sql) {
        const std::string path = m_Dir.Join(name);
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(raw);
        return path;
    };
    auto plainFile = [this](const std::string& name, const std::string& text) {
        const std::string path = m_Dir.Join(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S");
    }
    const std::string older = m_Dir.Join("older.zsdb");
    // The block above has ended, so the connection is gone before the file is moved. Moving it
    // also leaves DbPath() free.
    ASSERT_EQ(::rename(DbPath().c_str(), older.c_str()), 0);
    // 0 is SQLite's default application id, so this takes the mark out of the header while the
    // tables and their rows stay. The file must then be recognised by its content.
    sqliteFile("older.zsdb", "PRAGMA application_id = 0");
    const std::string fifo = m_Dir.Join("fifo.zsdb");
    // Opening a FIFO for reading blocks until some process opens it for writing. No one does so
    // here, so a client that opened it in the ordinary way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(m_Dir.Join("folder.zsdb").c_str(), 0700), 0);

    // The files are made while this table is being filled, in the order of the rows. The tagged
    // row has a meta entry but a foreign id, and the lookalike row has the table but no entry:
    // neither half of the evidence is enough there.
    const struct {
        std::string path;
        bool opens;
        const char* why;
    } cases[] = {
        {plainFile(".zshrc", ""), false, "an empty file"},
        {plainFile("notes.txt", "alias ls='ls -l'\n"), false, "a text file"},
        {sqliteFile("other.db", "CREATE TABLE t(x); INSERT INTO t VALUES(1)"), false, "another program's database"},
        {sqliteFile("tagged.db",
                    "PRAGMA application_id = 7; CREATE TABLE meta(key, value);"
                    "INSERT INTO meta VALUES('format', '1')"),
         false, "a database with another program's id"},
        {sqliteFile("lookalike.db", "CREATE TABLE meta(key, value)"), false, "a meta table without our row"},
        {fifo, false, "a FIFO, refused without waiting for a writer"},
        {m_Dir.Join("folder.zsdb"), false, "a folder"},
        {older, true, "a database of ours made before the header id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        struct stat info {};
        // Bytes are read from regular files only, because reading the FIFO would block here in the
        // test itself.
        const bool regular = ::stat(c.path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        const std::string before = regular ? bytesOf(c.path) : std::string();
        CScheduleConnection db;
        std::string message;
        int32_t code = 0;
        EXPECT_EQ(db.OpenDatabase(c.path, "", &code, &message), c.opens) << message;
        if (!c.opens) {
            EXPECT_NE(code, 0);
            EXPECT_NE(message.find(c.path), std::string::npos) << "the message names the file: " << message;
            EXPECT_FALSE(db.HasLogon());
            if (regular) {
                // Comparing the whole content also catches a small change, such as an id written
                // into the header before the file was refused.
                EXPECT_EQ(bytesOf(c.path), before) << "nothing is written to it";
            }
        } else {
            // Finding the schedule made at the start shows that the old database was opened as it
            // was and not set up afresh.
            EXPECT_TRUE(db.FindScheduleByName("S", nullptr, &message)) << message;
        }
    }
}

// A new database is made only under a name that is free, never through a link left there.
TEST_F(ScheduleDatabaseTest, ANewDatabaseIsNeverMadeThroughALink) {
    // The target does not exist, so the link dangles. A test that follows links would call the
    // name free, and an ordinary creating open would then make the file at the far end.
    const std::string target = m_Dir.Join("elsewhere.zsdb");
    ASSERT_EQ(::symlink(target.c_str(), DbPath().c_str()), 0);
    CScheduleConnection db;
    std::string message;
    EXPECT_FALSE(db.CreateDatabase(DbPath(), "", nullptr, &message));
    EXPECT_NE(message.find("already exists"), std::string::npos) << message;
    struct stat info {};
    EXPECT_NE(::lstat(target.c_str(), &info), 0) << "the link's target is not made";
}

TEST_F(ScheduleDatabaseTest, LockedDatabaseFailsWithAMessageInsteadOfWaitingForEver) {
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S");
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &holder), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, without waiting for a first write, and with a rollback
    // journal it keeps readers out as well.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    CScheduleConnection db;
    std::string message;
    // The holder lets go further down in this same thread, so an open that waited without a limit
    // would never return.
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "", nullptr, &message));
    EXPECT_NE(message.find("locked"), std::string::npos) << message;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, &message)) << message;
}

TEST_F(ScheduleDatabaseTest, LookupsGoOnWhileAnotherProgramWrites) {
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S");
        auto item = NewItem("Mill", "P1.NC");
        ASSERT_TRUE(db.PutFile(0, item.get()));
    }
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &writer), SQLITE_OK);
    // IMMEDIATE reserves the right to write but still lets readers in, unlike the EXCLUSIVE lock
    // in the test above. The change stays uncommitted while the lookups run.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE schedule_file SET copies = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);
    CScheduleConnection db;
    std::string message;
    EXPECT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, &message)) << message;
    EXPECT_TRUE(db.FindScheduleByName("S", nullptr, &message)) << message;
    EXPECT_EQ(FileNames(db), std::vector<std::string>{"P1.NC"});
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST_F(ScheduleDatabaseTest, ANewDatabaseIsPrivateToItsOwner) {
    // SQLite's default mode of 0644 would come through this mask unchanged, so 0600 can only
    // result if the client narrows the mode itself. The mask belongs to the whole process and is
    // put back afterwards.
    const mode_t previous = ::umask(022);
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S", "secret");
    }
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(DbPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "it holds the password verifier";
}

TEST_F(ScheduleDatabaseTest, ItemWritesThroughAfterTheConnectionIsGoneAndRemoveClosesTheGap) {
    // Declared outside the block so that the items outlive the connection that placed them.
    std::vector<std::unique_ptr<CScheduleFileItem>> kept;
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S");
        for (const char* file : {"a", "b", "c"}) {
            kept.push_back(NewItem("Send", file, 3));
            ASSERT_TRUE(db.PutFile(db.GetFileCount(), kept.back().get()));
        }
        db.CloseDatabase(nullptr, nullptr);
        // Both the database and the connection's own objects are let go here. The writes below
        // succeed because an item does not depend on the connection staying open.
        db.ReleaseAll();
    }
    // Earlier setters have been counted as well, so the checks compare with this value and not
    // with 0.
    const int putsBefore = kept[0]->GetPutCount();
    kept[0]->SetCopies(3);
    EXPECT_EQ(kept[0]->GetPutCount(), putsBefore) << "an unchanged value sends nothing";
    kept[0]->SetSentCount(2);
    kept[0]->SetStatus(4);
    // The sent count goes from 0 to 2 and the status from 3 to 4: two changed values, two puts.
    EXPECT_EQ(kept[0]->GetPutCount(), putsBefore + 2);
    // Taking out the middle of a, b, c moves c from index 2 to 1. A gap left at 1 would make the
    // count and the indexes disagree for the next reader.
    EXPECT_TRUE(kept[1]->Remove(nullptr, nullptr));
    EXPECT_FALSE(kept[1]->HasObject());
    EXPECT_EQ(kept[1]->GetFileName(), "b") << "a removed item answers its last known values";
    EXPECT_FALSE(kept[1]->Remove(nullptr, nullptr));

    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
    ASSERT_TRUE(db.FindScheduleByName("S", nullptr, nullptr));
    EXPECT_EQ(FileNames(db), (std::vector<std::string>{"a", "c"}));
    auto first = db.GetFile(0);
    EXPECT_EQ(first->GetSentCount(), 2);
    EXPECT_EQ(first->GetStatus(), 4);
}

TEST_F(ScheduleDatabaseTest, NewItemKeepsItsValuesUntilPlacedAndRemoveWhenCompleteReadsBack) {
    CScheduleFileItem item;
    EXPECT_FALSE(item.GetRemoveWhenComplete());
    item.SetRemoveWhenComplete(true);
    EXPECT_EQ(item.GetPutCount(), 0) << "without an object nothing is sent";
    ASSERT_TRUE(item.CreateNew(nullptr, nullptr));
    item.SetRemoveWhenComplete(false);
    // Going to false and back to true must give two puts; were either taken for an unchanged
    // value, the count would be lower.
    item.SetRemoveWhenComplete(true);
    EXPECT_EQ(item.GetPutCount(), 2);
    EXPECT_TRUE(item.GetRemoveWhenComplete());
}

TEST_F(ScheduleDatabaseTest, EmptyAndRelativeNamesLiveInTheDataFolder) {
    // An empty name stands for the default file, a relative one is placed in the same folder, and
    // an absolute one is returned as it is.
    EXPECT_EQ(ResolveScheduleDatabasePath(""), m_Dir.Join("data") + "/zorvanta-dnc/Schedules.zsdb");
    EXPECT_EQ(ResolveScheduleDatabasePath("shop.zsdb"), m_Dir.Join("data") + "/zorvanta-dnc/shop.zsdb");
    EXPECT_EQ(ResolveScheduleDatabasePath("/srv/x.zsdb"), "/srv/x.zsdb");
    CScheduleConnection db;
    std::string message;
    ASSERT_TRUE(db.CreateDatabase("", "", nullptr, &message)) << message;
    // The empty name must resolve in the same way for creating and for testing, or the file just
    // made would not be found.
    EXPECT_TRUE(CScheduleConnection::FileExists(""));
}

TEST_F(ScheduleDatabaseTest, TwoThreadsCountingOnTheirOwnItemsLoseNoUpdate) {
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S");
        for (const char* file : {"a", "b"}) {
            auto item = NewItem("Send", file, 100);
            ASSERT_TRUE(db.PutFile(db.GetFileCount(), item.get()));
        }
    }
    // The lambda returns void, so ASSERT can be used in it. Each thread opens its own connection
    // and takes its own row, so what the two share is the database file.
    auto worker = [this](int index) {
        CScheduleConnection db;
        ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
        ASSERT_TRUE(db.FindScheduleByName("S", nullptr, nullptr));
        std::unique_ptr<CScheduleFileItem> item = db.GetFile(index);
        ASSERT_NE(item, nullptr);
        db.CloseDatabase(nullptr, nullptr);
        // Each value differs from the one before, so no write is skipped as unchanged, and the
        // threads compete for the file's write lock. A write given up while the other thread holds
        // the lock could leave a final count below 20.
        for (int i = 1; i <= 20; ++i)
            item->SetSentCount(i);
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();
    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
    ASSERT_TRUE(db.FindScheduleByName("S", nullptr, nullptr));
    EXPECT_EQ(db.GetFile(0)->GetSentCount(), 20);
    EXPECT_EQ(db.GetFile(1)->GetSentCount(), 20);
}

}  // namespace
