#pragma once
// The schedule database client: CScheduleConnection (one database file and one schedule of it,
// used for one operation on the caller's stack) and CScheduleFileItem (one schedule file with the
// last known values of its properties). The database is an SQLite file of our own layout; every
// value reaches SQL as a bound parameter, never as text spliced into a statement.
//
// A schedule file item exists before it is placed in a schedule (its values wait in the item
// and are written when it is placed) and outlives the connection that fetched or placed it: a
// placed item remembers its database file and row and opens the file for each later read or
// write. The database password guards opening a database (a salted verifier is kept in the file);
// it is never written to a log or a message.
//
// Threads: a connection or an item is used by one thread at a time; several connections and items
// may use the same file at once from different threads (SQLite's own locking, with a busy wait).
// A database that is locked for too long, missing or damaged makes the call fail with a message
// (or answer 0, null or the null GUID where the call has no message); nothing throws.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/guid.h"

struct sqlite3;

// The database file a schedule names: an empty name is the default file in the per-user data
// folder, a relative name lives in that folder, a full path stands as it is.
std::string ResolveScheduleDatabasePath(const std::string& file);
// The per-user data folder: $XDG_DATA_HOME/zorvanta-dnc (default ~/.local/share/zorvanta-dnc).
std::string ScheduleDataFolder();
// The default file name inside that folder.
inline constexpr const char* kDefaultScheduleDatabaseName = "Schedules.zsdb";

class CScheduleFileItem {
public:
    CScheduleFileItem();
    ~CScheduleFileItem();
    CScheduleFileItem(const CScheduleFileItem&) = delete;
    CScheduleFileItem& operator=(const CScheduleFileItem&) = delete;

    // A new schedule file, not yet in any schedule (a previous one is let go first).
    bool CreateNew(int32_t* code, std::string* message);
    // Takes the file out of its schedule and lets the object go; false without an object or when
    // the database refused (the message says why).
    bool Remove(int32_t* code, std::string* message);
    bool HasObject() const { return m_Object != nullptr; }
    // True once the item stands in a schedule of a database file.
    bool IsPlaced() const;

    std::string GetCommandName();
    std::string GetFileName();
    int GetSentCount();
    int GetCopies();
    int GetStatus();
    bool GetRemoveWhenComplete();
    void SetCommandName(const std::string& name);
    void SetFileName(const std::string& name);
    void SetSentCount(int count);
    void SetCopies(int copies);
    void SetStatus(int status);
    void SetRemoveWhenComplete(bool remove);

    // How many values were sent to the object (tests of the "unchanged value sends nothing" rule).
    int GetPutCount() const { return m_PutCount; }

private:
    friend class CScheduleConnection;
    struct Object {
        std::string databasePath;  // empty until placed
        int64_t rowId = 0;
    };
    enum class Column { Status, SentCount, Copies, CommandName, FileName, RemoveWhenComplete };
    void PutNumber(Column column, int64_t value);
    void PutText(Column column, const std::string& value);
    bool ReadNumber(Column column, int64_t& value);
    bool ReadText(Column column, std::string& value);

    std::unique_ptr<Object> m_Object;
    bool m_RemoveWhenComplete = false;
    int m_SentCount = 0;
    int m_Copies = 0;
    int m_Status = 0;
    std::string m_CommandName;
    std::string m_FileName;
    int m_PutCount = 0;
};

class CScheduleConnection {
public:
    CScheduleConnection();
    ~CScheduleConnection();
    CScheduleConnection(const CScheduleConnection&) = delete;
    CScheduleConnection& operator=(const CScheduleConnection&) = delete;

    // Lets go of the schedule, then the database; no database call.
    void ReleaseAll();
    // Whether the (resolved) database file exists.
    static bool FileExists(const std::string& path);
    // A new logon object (a previous one is let go first).
    bool CreateLogon(int32_t* code, std::string* message);
    // Opens an existing database file, checking the password when the file keeps one; the tables
    // are made when the file has none yet. On failure no logon object is left.
    bool OpenDatabase(const std::string& file, const std::string& password, int32_t* code, std::string* message);
    // Makes a new database file (refused when the file exists) guarded by password (none when
    // empty), with its tables.
    bool CreateDatabase(const std::string& file, const std::string& password, int32_t* code, std::string* message);
    // Lets the schedule go and closes the database; the logon object stays until ReleaseAll.
    bool CloseDatabase(int32_t* code, std::string* message);

    bool FindScheduleById(const CGuid& guid, int32_t* code, std::string* message);
    bool FindScheduleByName(const std::string& name, int32_t* code, std::string* message);
    // A new schedule of that name (refused when the name is taken) becomes the located one.
    bool CreateSchedule(const std::string& name, int32_t* code, std::string* message);
    // The located schedule's unique id; the null GUID without one.
    CGuid GetScheduleGuid();
    // Files of the located schedule; 0 without one.
    int GetFileCount();
    // The file at index (from 0) in schedule order; null past the end or without a schedule.
    std::unique_ptr<CScheduleFileItem> GetFile(int index);
    // Places a new item at index (at the end when index is the file count or more; before the
    // file at index otherwise) and writes its values. Refused for an item already placed.
    bool PutFile(int index, CScheduleFileItem* item);

    bool HasLogon() const { return m_Logon != nullptr; }
    bool HasSchedule() const { return m_Schedule != nullptr; }

private:
    struct Logon;
    struct Schedule {
        int64_t id = 0;
        CGuid guid;
    };
    bool OpenFile(const std::string& file, const std::string& password, bool create, int32_t* code,
                  std::string* message);
    // Replaces the located schedule by the one the statement finds; false and a message when none.
    bool LocateSchedule(const char* sql, const std::string& key, std::string* message, const std::string& notFound);

    std::unique_ptr<Logon> m_Logon;
    std::unique_ptr<Schedule> m_Schedule;
};
