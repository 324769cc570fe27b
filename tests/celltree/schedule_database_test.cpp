// The schedule database client against real SQLite files in a temporary folder.

#include "celltree/schedules/schedule_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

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

class ScheduleDatabaseTest : public ::testing::Test {
protected:
    ScheduleDatabaseTest() : m_Data("XDG_DATA_HOME", m_Dir.Join("data")) {}

    std::string DbPath() const { return m_Dir.Join("plant.zsdb"); }

    // A new database with one schedule, left open and located.
    void CreateWithSchedule(CScheduleConnection& db, const std::string& name, const std::string& password = "") {
        std::string message;
        ASSERT_TRUE(db.CreateDatabase(DbPath(), password, nullptr, &message)) << message;
        ASSERT_TRUE(db.CreateSchedule(name, nullptr, &message)) << message;
    }

    static std::unique_ptr<CScheduleFileItem> NewItem(const std::string& command, const std::string& file,
                                                      int copies = 1) {
        auto item = std::make_unique<CScheduleFileItem>();
        EXPECT_TRUE(item->CreateNew(nullptr, nullptr));
        item->SetCommandName(command);
        item->SetFileName(file);
        item->SetStatus(3);
        item->SetCopies(copies);
        item->SetRemoveWhenComplete(true);
        return item;
    }

    static std::vector<std::string> FileNames(CScheduleConnection& db) {
        std::vector<std::string> names;
        for (int i = 0; i < db.GetFileCount(); ++i)
            names.push_back(db.GetFile(i)->GetFileName());
        return names;
    }

    ScopedTempDir m_Dir;
    ScopedEnv m_Data;
};

TEST_F(ScheduleDatabaseTest, CreatedScheduleIsFoundByIdAndByNameAndHoldsItsFilesInOrder) {
    CGuid guid;
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "Lathe 1");
        guid = db.GetScheduleGuid();
        EXPECT_FALSE(guid == CGuid());
        EXPECT_EQ(db.GetFileCount(), 0);
        auto first = NewItem("Send", "/nc/a.nc", 2);
        auto second = NewItem("Send", "/nc/b.nc");
        ASSERT_TRUE(db.PutFile(db.GetFileCount(), first.get()));
        ASSERT_TRUE(db.PutFile(db.GetFileCount(), second.get()));
        // An index inside the list places the file before the one there.
        auto front = NewItem("Drip", "/nc/0.nc");
        ASSERT_TRUE(db.PutFile(0, front.get()));
        EXPECT_FALSE(db.PutFile(5, first.get())) << "an item already placed is refused";
        EXPECT_TRUE(db.CloseDatabase(nullptr, nullptr));
    }
    CScheduleConnection db;
    ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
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
    EXPECT_EQ(db.GetFile(3), nullptr);
    EXPECT_EQ(db.GetFile(-1), nullptr);

    CScheduleConnection byName;
    ASSERT_TRUE(byName.OpenDatabase(DbPath(), "", nullptr, nullptr));
    std::string message;
    EXPECT_FALSE(byName.FindScheduleByName("lathe 1", nullptr, &message)) << "names match exactly";
    EXPECT_FALSE(message.empty());
    ASSERT_TRUE(byName.FindScheduleByName("Lathe 1", nullptr, nullptr));
    EXPECT_TRUE(byName.GetScheduleGuid() == guid);
}

TEST_F(ScheduleDatabaseTest, NamesHoldingSqlAreStoredAsData) {
    const std::string hostile = "x'); DROP TABLE t; --";
    const std::string quoted = "O'Brien \"quoted\" ; DELETE FROM schedule_file; --";
    {
        CScheduleConnection db;
        CreateWithSchedule(db, hostile);
        auto item = NewItem(hostile, quoted);
        ASSERT_TRUE(db.PutFile(0, item.get()));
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
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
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
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "wrong", &code, &message));
    EXPECT_FALSE(db.HasLogon()) << "no logon object is left after a refusal";
    EXPECT_NE(code, 0);
    EXPECT_NE(message.find("password"), std::string::npos);
    EXPECT_EQ(message.find("wrong"), std::string::npos);
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "", nullptr, &message));
    EXPECT_TRUE(db.OpenDatabase(DbPath(), password, &code, &message));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(message.empty());
    // The file keeps no trace of the plain password.
    std::ifstream in(DbPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(password), std::string::npos);
}

TEST_F(ScheduleDatabaseTest, MissingDamagedAndExistingFilesGiveClearMessages) {
    CScheduleConnection db;
    std::string message;
    EXPECT_FALSE(CScheduleConnection::FileExists(DbPath()));
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "", nullptr, &message));
    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;

    std::ofstream(DbPath(), std::ios::binary) << std::string(4096, '\x5a');
    EXPECT_TRUE(CScheduleConnection::FileExists(DbPath()));
    EXPECT_FALSE(db.OpenDatabase(DbPath(), "", nullptr, &message));
    EXPECT_FALSE(db.HasLogon());
    EXPECT_NE(message.find("not a database"), std::string::npos) << message;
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

TEST_F(ScheduleDatabaseTest, LockedDatabaseFailsWithAMessageInsteadOfWaitingForEver) {
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S");
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    CScheduleConnection db;
    std::string message;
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
    std::vector<std::unique_ptr<CScheduleFileItem>> kept;
    {
        CScheduleConnection db;
        CreateWithSchedule(db, "S");
        for (const char* file : {"a", "b", "c"}) {
            kept.push_back(NewItem("Send", file, 3));
            ASSERT_TRUE(db.PutFile(db.GetFileCount(), kept.back().get()));
        }
        db.CloseDatabase(nullptr, nullptr);
        db.ReleaseAll();
    }
    const int putsBefore = kept[0]->GetPutCount();
    kept[0]->SetCopies(3);
    EXPECT_EQ(kept[0]->GetPutCount(), putsBefore) << "an unchanged value sends nothing";
    kept[0]->SetSentCount(2);
    kept[0]->SetStatus(4);
    EXPECT_EQ(kept[0]->GetPutCount(), putsBefore + 2);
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
    item.SetRemoveWhenComplete(true);
    EXPECT_EQ(item.GetPutCount(), 2);
    EXPECT_TRUE(item.GetRemoveWhenComplete());
}

TEST_F(ScheduleDatabaseTest, EmptyAndRelativeNamesLiveInTheDataFolder) {
    EXPECT_EQ(ResolveScheduleDatabasePath(""), m_Dir.Join("data") + "/zorvanta-dnc/Schedules.zsdb");
    EXPECT_EQ(ResolveScheduleDatabasePath("shop.zsdb"), m_Dir.Join("data") + "/zorvanta-dnc/shop.zsdb");
    EXPECT_EQ(ResolveScheduleDatabasePath("/srv/x.zsdb"), "/srv/x.zsdb");
    CScheduleConnection db;
    std::string message;
    ASSERT_TRUE(db.CreateDatabase("", "", nullptr, &message)) << message;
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
    auto worker = [this](int index) {
        CScheduleConnection db;
        ASSERT_TRUE(db.OpenDatabase(DbPath(), "", nullptr, nullptr));
        ASSERT_TRUE(db.FindScheduleByName("S", nullptr, nullptr));
        std::unique_ptr<CScheduleFileItem> item = db.GetFile(index);
        ASSERT_NE(item, nullptr);
        db.CloseDatabase(nullptr, nullptr);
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
