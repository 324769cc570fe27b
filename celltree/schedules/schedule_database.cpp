/*
 * Stores schedules and their files in SQLite databases. A CScheduleConnection opens or creates a
 * database, then finds or creates one schedule, and only then can it count, read or insert files;
 * a call made too early returns false, zero or null. A CScheduleFileItem that came from GetFile or
 * was placed by PutFile holds just the database path and its row id, and opens the file anew for
 * each column it reads or writes, so it does not need the connection to stay open. Until it is
 * placed, its values live in memory only.
 */
#include "celltree/schedules/schedule_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/crypto.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "platform/runtime_dir.h"
#include "platform/safe_file.h"

namespace {

// How long a call waits for another connection's lock before it gives up with "database is locked".
constexpr int kBusyTimeoutMs = 3000;
// The verifier guards opening only (the file itself is plain SQLite); the count is kept in the
// file so that it can change without locking out older files.
constexpr uint32_t kPasswordIterations = 20000;
// In bytes. This is the size of one SHA-256 result, so PBKDF2 has a single block to compute.
constexpr size_t kVerifierLength = 32;
constexpr const char* kFormatVersion = "1";
// In the header of every schedule database this program makes ("ZSDB"); files made before it was
// set are known by their "format" row instead.
constexpr int32_t kApplicationId = 0x5A534442;
constexpr const char* kSetApplicationId = "PRAGMA application_id = 1515406402";
static_assert(kApplicationId == 1515406402);

// Nothing makes a position unique, so every query that orders by it adds the id to settle ties. ON
// DELETE CASCADE works only on connections that have switched foreign keys on, as Database::Open
// does. A change to the set of tables and indexes must be matched by the count that OpenFile
// checks.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB);"
    "CREATE TABLE IF NOT EXISTS schedule("
    "  id INTEGER PRIMARY KEY, guid TEXT NOT NULL UNIQUE, name TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS schedule_file("
    "  id INTEGER PRIMARY KEY,"
    "  schedule_id INTEGER NOT NULL REFERENCES schedule(id) ON DELETE CASCADE,"
    "  position INTEGER NOT NULL,"
    "  status INTEGER NOT NULL DEFAULT 3,"
    "  sent_count INTEGER NOT NULL DEFAULT 0,"
    "  copies INTEGER NOT NULL DEFAULT 1,"
    "  command_name TEXT NOT NULL DEFAULT '',"
    "  file_name TEXT NOT NULL DEFAULT '',"
    "  remove_when_complete INTEGER NOT NULL DEFAULT 1);"
    "CREATE INDEX IF NOT EXISTS schedule_file_order ON schedule_file(schedule_id, position, id);";

// Both outputs are optional; a null one is skipped.
void SetResult(int32_t* code, std::string* message, int32_t codeValue, const std::string& text) {
    if (code != nullptr)
        *code = codeValue;
    if (message != nullptr)
        *message = text;
}

void ClearResult(int32_t* code, std::string* message) { SetResult(code, message, 0, std::string()); }

// Whether path is a schedule database this program made: a regular file (opened without waiting
// on a FIFO) holding an SQLite header with our application id, or with none and our "format" row
// (files made before the id was set). Asked before any connection may write: SQLite would turn any
// file into a database, and a document names the file. False with the reason in error.
bool IsScheduleDatabaseOfOurs(const std::string& path, std::string* error) {
    const int fd = platform::OpenNamedFileForReading(path.c_str(), O_NOFOLLOW);
    if (fd < 0) {
        *error = platform::NamedFileOpenErrorText(errno);
        return false;
    }
    // An SQLite header is 100 bytes long, so anything shorter, an empty file included, is refused
    // by the length test below.
    unsigned char header[100] = {};
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    static constexpr char kMagic[] = "SQLite format 3";
    // The compared size is 16 because it includes the terminating zero, which is part of SQLite's
    // header text.
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        *error = "it is not a database of this program's schedules";
        return false;
    }
    // The id is stored at offset 68 with its highest byte first: 5A 53 44 42 becomes 0x5A534442.
    // Each byte is widened to uint32_t first so that the shift by 24 cannot run into an int's sign
    // bit.
    const int32_t applicationId = static_cast<int32_t>(uint32_t{header[68]} << 24 | uint32_t{header[69]} << 16 |
                                                       uint32_t{header[70]} << 8 | uint32_t{header[71]});
    if (applicationId == kApplicationId)
        return true;
    *error = "it is not a database of this program's schedules";
    // An id other than zero belongs to some other program. Zero means that none was set, and only
    // then is the "format" row worth asking for.
    if (applicationId != 0)
        return false;
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    bool ours = false;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // The schema is read under the other connections' locks: a busy file says so.
        rc = sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // In a database without a meta table the prepare fails, which leaves ours false and the
        // general message in place.
        if (rc == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT 1 FROM meta WHERE key = 'format'", -1, &stmt, nullptr) == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            ours = rc == SQLITE_ROW;
        }
        // Replaces the general message, so that a locked file is not reported as a foreign one.
        // The text is fetched before the finalize and close calls, which can change or free it.
        if (rc == SQLITE_BUSY)
            *error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    }
    // Also needed after a failed open, since SQLite usually hands out a handle even then. A null
    // handle is ignored.
    sqlite3_close_v2(db);
    return ours;
}

// One open database file; closed with the object.
class Database {
public:
    Database() = default;
    ~Database() {
        if (m_Db != nullptr)
            sqlite3_close_v2(m_Db);
    }
    // Not copyable, because two objects would close the same handle.
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens a file read-write: an existing one only when it is a schedule database of ours (checked
    // before anything is written to it), or one just made empty by the caller (create). No link is
    // followed on the way (path names the file reached). False with a message on failure.
    bool Open(const std::string& path, bool create, std::string* error) {
        // A file just made by the caller is still empty and would fail the header check, so create
        // skips it.
        if (!create && !IsScheduleDatabaseOfOurs(path, error))
            return false;
        // SQLITE_OPEN_CREATE is left out on purpose of the flags, so a missing file is an error
        // and no new one appears. NOMUTEX means that a connection must not be used by two threads
        // at the same time.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(path.c_str(), &m_Db, flags, nullptr);
        // The handle may be set even though the open failed. Describe reads the message from it,
        // and the destructor closes it.
        if (rc != SQLITE_OK) {
            *error = Describe(rc);
            return false;
        }
        sqlite3_extended_result_codes(m_Db, 1);
        sqlite3_busy_timeout(m_Db, kBusyTimeoutMs);
        // SQLite keeps this setting per connection and ignores it inside a transaction, so it is
        // made here, before any BEGIN.
        return Exec("PRAGMA foreign_keys = ON", error);
    }
    bool Exec(const char* sql, std::string* error) {
        char* text = nullptr;
        const int rc = sqlite3_exec(m_Db, sql, nullptr, nullptr, &text);
        if (rc != SQLITE_OK) {
            *error = text != nullptr ? text : sqlite3_errstr(rc);
            // SQLite allocated the text, so it must be released with sqlite3_free, which accepts
            // null.
            sqlite3_free(text);
            return false;
        }
        return true;
    }
    std::string Describe(int rc) const {
        const char* text = m_Db != nullptr ? sqlite3_errmsg(m_Db) : sqlite3_errstr(rc);
        return text != nullptr ? text : sqlite3_errstr(rc);
    }
    void Close() {
        if (m_Db != nullptr)
            sqlite3_close_v2(m_Db);
        // Cleared so that the destructor does not close the handle a second time.
        m_Db = nullptr;
    }
    sqlite3* Get() const { return m_Db; }
    // The row id belongs to the connection's latest insert, so it must be read before another
    // insert runs.
    int64_t LastRowId() const { return sqlite3_last_insert_rowid(m_Db); }

private:
    sqlite3* m_Db = nullptr;
};

// One prepared statement with bound parameters.
class Statement {
public:
    // A failed prepare is only remembered in m_Rc. Bind and Step then do nothing, and the caller
    // learns of the first error through Failed and Error, so a chain of calls needs one check at
    // its end.
    Statement(Database& db, const char* sql) : m_Db(db) {
        m_Rc = sqlite3_prepare_v2(db.Get(), sql, -1, &m_Stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_Stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameter indexes start at 1, while the column indexes of Int, Text and Blob start at 0.
    // Returning the statement lets the calls be chained.
    Statement& Bind(int index, int64_t value) {
        if (m_Rc == SQLITE_OK)
            m_Rc = sqlite3_bind_int64(m_Stmt, index, value);
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as the result
        // of GetString() can be bound.
        if (m_Rc == SQLITE_OK)
            m_Rc = sqlite3_bind_text(m_Stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int index, const std::vector<uint8_t>& bytes) {
        if (m_Rc == SQLITE_OK)
            m_Rc = sqlite3_bind_blob(m_Stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True for a row; false at the end or on an error (Failed tells which).
    bool Step() {
        if (m_Rc != SQLITE_OK && m_Rc != SQLITE_ROW)
            return false;
        m_Rc = sqlite3_step(m_Stmt);
        if (m_Rc == SQLITE_ROW)
            return true;
        // The regular end is turned into SQLITE_OK, so Failed is true only for real errors.
        if (m_Rc == SQLITE_DONE)
            m_Rc = SQLITE_OK;
        return false;
    }
    bool Failed() const { return m_Rc != SQLITE_OK && m_Rc != SQLITE_ROW; }
    std::string Error() const { return m_Db.Describe(m_Rc); }
    int64_t Int(int column) const { return sqlite3_column_int64(m_Stmt, column); }
    std::string Text(int column) const {
        // The text must be fetched before its byte count, because fetching may convert the value
        // and change the length. A NULL column gives an empty string.
        const auto* text = sqlite3_column_text(m_Stmt, column);
        return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes(m_Stmt, column)))
                               : std::string();
    }
    std::vector<uint8_t> Blob(int column) const {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(m_Stmt, column));
        return bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + sqlite3_column_bytes(m_Stmt, column))
                                : std::vector<uint8_t>();
    }

private:
    // A reference, so the Database has to outlive the calls to Error. The destructor does not use
    // it.
    Database& m_Db;
    sqlite3_stmt* m_Stmt = nullptr;
    int m_Rc;
};

// Runs one statement that returns no rows; false with the error text.
bool Run(Statement& statement, std::string* error) {
    // Step's result is not needed: these statements return no rows, so false is the normal outcome
    // and only Failed tells an error.
    statement.Step();
    if (statement.Failed()) {
        if (error != nullptr)
            *error = statement.Error();
        return false;
    }
    return true;
}

std::vector<uint8_t> PasswordVerifier(const std::string& password, const std::vector<uint8_t>& salt,
                                      uint32_t iterations) {
    return Pbkdf2HmacSha256(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(password.data()), password.size()), salt, iterations,
        kVerifierLength);
}

// Collects the differences of all bytes and does not stop at the first, so the time taken does not
// show how much of a verifier matched. Different lengths are told apart at once.
bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

std::vector<uint8_t> NewSalt() {
    std::vector<uint8_t> salt(16);
    GUID random;
    if (!CreateSystemGuid(random))
        return salt;
    GuidToBytes(random, salt.data());
    return salt;
}

// stat follows links, so a link to a regular file counts as one. A missing path gives false.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The order must follow the values of the Column enum, which is cast to the index: 2 gives
// "copies". The names go straight into SQL text, so they must come from this table; at() throws
// for an index outside it.
const char* ColumnName(int column) {
    static constexpr std::array<const char*, 6> kNames = {"status",       "sent_count", "copies",
                                                          "command_name", "file_name",  "remove_when_complete"};
    return kNames.at(static_cast<size_t>(column));
}

}  // namespace

// ---- Paths ------------------------------------------------------------------------------------

std::string ScheduleDataFolder() { return platform::DataFolder(); }

// An empty name means the default database, "/a/b.db" is taken as it stands, and "b.db" becomes a
// file in the data folder.
std::string ResolveScheduleDatabasePath(const std::string& file) {
    if (file.empty())
        return JoinPath(ScheduleDataFolder(), kDefaultScheduleDatabaseName);
    if (file[0] == '/')
        return file;
    return JoinPath(ScheduleDataFolder(), file);
}

// ---- Connection ---------------------------------------------------------------------------------

struct CScheduleConnection::Logon {
    Database db;
    std::string path;
    bool open = false;
};

CScheduleConnection::CScheduleConnection() = default;

CScheduleConnection::~CScheduleConnection() { ReleaseAll(); }

void CScheduleConnection::ReleaseAll() {
    // The schedule goes first, since its row id has a meaning only in the logon's database.
    m_Schedule.reset();
    m_Logon.reset();
}

bool CScheduleConnection::FileExists(const std::string& path) {
    return IsRegularFile(ResolveScheduleDatabasePath(path));
}

// Replaces any earlier logon, which closes that logon's database and drops the chosen schedule.
// The new one has open set to false until OpenFile has got through all its steps.
bool CScheduleConnection::CreateLogon(int32_t* code, std::string* message) {
    ClearResult(code, message);
    m_Schedule.reset();
    m_Logon = std::make_unique<Logon>();
    return true;
}

bool CScheduleConnection::OpenDatabase(const std::string& file, const std::string& password, int32_t* code,
                                       std::string* message) {
    return OpenFile(file, password, false, code, message);
}

bool CScheduleConnection::CreateDatabase(const std::string& file, const std::string& password, int32_t* code,
                                         std::string* message) {
    return OpenFile(file, password, true, code, message);
}

// Finds or makes the file, opens it, and then does the rest in one transaction: create writes the
// schema, the id and the password rows, while open checks the tables and the password. The
// connection counts as open only after the COMMIT.
bool CScheduleConnection::OpenFile(const std::string& file, const std::string& password, bool create, int32_t* code,
                                   std::string* message) {
    if (!CreateLogon(code, message))
        return false;
    const std::string path = ResolveScheduleDatabasePath(file);
    // Resetting the logon also destroys its Database, so db must not be used after a call.
    // Statements may still be alive at that moment, as read is below; sqlite3_close_v2 allows this
    // and frees the connection once the last one is finalized.
    auto fail = [&](int32_t failure, const std::string& text) {
        m_Logon.reset();
        SetResult(code, message, failure, text);
        return false;
    };
    std::string error;
    // The file itself, reached without another user's link; SQLite then follows none.
    std::string real;
    platform::FolderHandle folder;
    std::string name;
    struct stat made {};
    if (create) {
        // Only an empty or relative name ends up in the data folder, so only then is that folder
        // created.
        if (file.empty() || file[0] != '/')
            platform::CreateFolders(ScheduleDataFolder(), 0700);
        std::string folderPath;
        platform::SplitFolderAndName(path, folderPath, name);
        if (const int failure = folder.Open(folderPath); failure != 0)
            return fail(110, "Unable to open the database " + path + ": " +
                                 (folder.RefusedLink().empty() ? std::string(std::strerror(failure))
                                                               : platform::RefusedLinkText(folder.RefusedLink())));
        // Made here, exclusively and private, in the folder held open, before SQLite opens it: the
        // file holds the password verifier, and SQLite gives its journals the database file's mode.
        const int fd = ::openat(folder.Fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Saved at once, because later calls may overwrite errno. EEXIST comes from O_EXCL: an
            // existing file is reported and never reused.
            const int failure = errno;
            if (failure == EEXIST)
                return fail(80, "The database file " + path + " already exists.");
            return fail(110, "Unable to open the database " + path + ": " + std::strerror(failure));
        }
        ::fstat(fd, &made);
        ::close(fd);
        // The root folder already ends in a slash: "/" and "b.db" give "/b.db", while "/srv" and
        // "b.db" give "/srv/b.db".
        real = folder.Path() == "/" ? "/" + name : folder.Path() + "/" + name;
    } else {
        platform::WriteTarget target;
        const int failure = platform::ResolveWriteTarget(path, target);
        if (failure == 0 && !target.refusedLink.empty())
            return fail(5,
                        "Unable to open the database " + path + ": " + platform::RefusedLinkText(target.refusedLink));
        // Two cases meet here. Something that exists but is no regular file, such as a folder, is
        // reported as unable to open; everything else is reported as missing.
        if (failure != 0 || !IsRegularFile(target.path)) {
            struct stat info {};
            if (failure == 0 && ::stat(target.path.c_str(), &info) == 0)
                return fail(110, "Unable to open the database " + path + ": " +
                                     platform::NamedFileOpenErrorText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
            return fail(2, "The database file " + path + " does not exist.");
        }
        real = target.path;
    }
    // A file made here that cannot become a database is not left behind.
    auto failCreated = [&](int32_t failure, const std::string& text) {
        // Device and inode are compared with those of the file made above, so a different file
        // that now has the name is not deleted. Without create this does the same as fail.
        struct stat now {};
        if (create && ::fstatat(folder.Fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            ::unlinkat(folder.Fd(), name.c_str(), 0);
        return fail(failure, text);
    };
    Database& db = m_Logon->db;
    if (!db.Open(real, create, &error))
        return failCreated(110, "Unable to open the database " + path + ": " + error);
    if (create) {
        // The file SQLite opened is the one made above, not one put in its place since.
        struct stat opened {};
        // SQLite opened the file by name, after the descriptor was closed, so the name is checked
        // against the noted device and inode.
        if (::stat(real.c_str(), &opened) != 0 || opened.st_dev != made.st_dev || opened.st_ino != made.st_ino) {
            // Uses fail and not failCreated, since the name now belongs to a file that was not
            // made here.
            m_Logon->db.Close();
            return fail(110, "Unable to open the database " + path + ": the file was replaced while it was made");
        }
    }
    // Opening to read takes no write lock; a file of ours holds its tables from its making.
    if (!create) {
        // A plain BEGIN takes no lock until the first read. From then on the table check and the
        // password rows come from the same state of the database.
        if (!db.Exec("BEGIN", &error))
            return fail(13, "Unable to read the database " + path + ": " + error);
        bool hasTables = false;
        {
            // The block ends the statement before a ROLLBACK or the password query runs.
            Statement tables(db,
                             "SELECT COUNT(*) FROM sqlite_master WHERE "
                             "(type = 'table' AND name IN ('meta', 'schedule', 'schedule_file')) OR "
                             "(type = 'index' AND name = 'schedule_file_order')");
            // Four stands for the three tables and one index of kSchema, so a file that lacks one
            // of them is refused. COUNT always returns a row, which is why no row means an error.
            if (tables.Step())
                hasTables = tables.Int(0) == 4;
            else
                error = tables.Error();
        }
        if (!hasTables) {
            std::string ignored;
            db.Exec("ROLLBACK", &ignored);
            return fail(13, "Unable to read the database " + path + ": " +
                                (error.empty() ? std::string("its schedule tables are missing") : error));
        }
    } else {
        // IMMEDIATE takes the write lock now, so a conflict with another connection shows up here
        // and not halfway through the writes.
        if (!db.Exec("BEGIN IMMEDIATE", &error))
            return failCreated(13, "Unable to write the database " + path + ": " + error);
        // The application id is part of the transaction too, so a rollback takes it back together
        // with the tables.
        if (!db.Exec(kSchema, &error) || !db.Exec(kSetApplicationId, &error)) {
            std::string ignored;
            db.Exec("ROLLBACK", &ignored);
            return failCreated(13, "Unable to write the database " + path + ": " + error);
        }
    }
    if (create) {
        Statement version(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('format', ?1)");
        version.Bind(1, std::string(kFormatVersion));
        bool ok = Run(version, &error);
        // Without a password no verifier is stored, and opening such a file later skips the
        // comparison.
        if (ok && !password.empty()) {
            const std::vector<uint8_t> salt = NewSalt();
            Statement saltRow(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('password_salt', ?1)");
            saltRow.BindBlob(1, salt);
            Statement verifierRow(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('password_verifier', ?1)");
            verifierRow.BindBlob(1, PasswordVerifier(password, salt, kPasswordIterations));
            Statement countRow(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('password_iterations', ?1)");
            // Stored with the verifier, so a later change of kPasswordIterations does not affect
            // files that already exist.
            countRow.Bind(1, static_cast<int64_t>(kPasswordIterations));
            ok = Run(saltRow, &error) && Run(verifierRow, &error) && Run(countRow, &error);
        }
        if (!ok) {
            std::string ignored;
            db.Exec("ROLLBACK", &ignored);
            return failCreated(13, "Unable to write the database " + path + ": " + error);
        }
    } else {
        std::vector<uint8_t> salt;
        std::vector<uint8_t> verifier;
        // The value used when a file has a verifier but no count row.
        int64_t iterations = kPasswordIterations;
        // The rows come in no fixed order and some may be missing, so each is sorted by its key.
        Statement read(db,
                       "SELECT key, value FROM meta "
                       "WHERE key IN ('password_salt', 'password_verifier', 'password_iterations')");
        while (read.Step()) {
            const std::string key = read.Text(0);
            if (key == "password_salt")
                salt = read.Blob(1);
            else if (key == "password_verifier")
                verifier = read.Blob(1);
            else
                iterations = read.Int(1);
        }
        // A forged count could make every open take for ever.
        if (iterations < 1 || iterations > 10000000)
            iterations = kPasswordIterations;
        // The loop ends in the same way at the last row and on an error. Without this test a
        // failed read would leave the verifier empty and look like a file that has no password.
        if (read.Failed()) {
            std::string ignored;
            db.Exec("ROLLBACK", &ignored);
            return fail(13, "Unable to read the database " + path + ": " + read.Error());
        }
        // The password is run through PBKDF2 with the file's own salt and count, and the result
        // must equal the stored bytes. A file without a verifier accepts whatever password is
        // given.
        if (!verifier.empty() &&
            !SameBytes(PasswordVerifier(password, salt, static_cast<uint32_t>(iterations)), verifier)) {
            std::string ignored;
            db.Exec("ROLLBACK", &ignored);
            return fail(5, "The password for the database " + path + " is not correct.");
        }
    }
    // When opening, this only ends the read transaction; when creating, it makes all rows visible
    // together.
    if (!db.Exec("COMMIT", &error)) {
        std::string ignored;
        db.Exec("ROLLBACK", &ignored);
        return fail(13, "Unable to write the database " + path + ": " + error);
    }
    // The resolved path is kept, not the name as given. File items pass it on to Database::Open,
    // which follows no links.
    m_Logon->path = real;
    m_Logon->open = true;
    return true;
}

bool CScheduleConnection::CloseDatabase(int32_t* code, std::string* message) {
    ClearResult(code, message);
    if (m_Logon == nullptr)
        return false;
    // The schedule's id is of no use once its database is closed.
    m_Schedule.reset();
    if (!m_Logon->open) {
        SetResult(code, message, 6, "No database is open.");
        return false;
    }
    // Closing the file ends the logon's use of it; the object stays until ReleaseAll.
    auto closed = std::make_unique<Logon>();
    // The new logon keeps the path but has open set to false. The find, create and file calls then
    // return at their first test, and a second CloseDatabase reports that no database is open.
    closed->path = m_Logon->path;
    m_Logon = std::move(closed);
    return true;
}

// Shared by both searches. The SQL must select id and guid in this order and take the key as its
// only parameter. On success the row becomes the current schedule.
bool CScheduleConnection::LocateSchedule(const char* sql, const std::string& key, std::string* message,
                                         const std::string& notFound) {
    Statement find(m_Logon->db, sql);
    find.Bind(1, key);
    if (find.Step()) {
        auto schedule = std::make_unique<Schedule>();
        schedule->id = find.Int(0);
        GUID guid;
        // A guid text that cannot be parsed leaves the default guid; the schedule still counts as
        // found, because the file queries use the row id.
        if (ParseGuidText(&guid, find.Text(1).c_str()))
            schedule->guid = guid;
        m_Schedule = std::move(schedule);
        return true;
    }
    // No row and a failed read both end up here, and Failed picks the matching message.
    if (message != nullptr)
        *message = find.Failed() ? "Unable to read the database: " + find.Error() : notFound;
    return false;
}

bool CScheduleConnection::FindScheduleById(const CGuid& guid, int32_t* code, std::string* message) {
    ClearResult(code, message);
    if (m_Logon == nullptr || !m_Logon->open)
        return false;
    // Dropped before the search, so a search that finds nothing leaves no schedule chosen, not the
    // previous one.
    m_Schedule.reset();
    // NOCASE lets the hexadecimal digits match in either case.
    return LocateSchedule("SELECT id, guid FROM schedule WHERE guid = ?1 COLLATE NOCASE", guid.GetString(), message,
                          "No schedule has the unique ID " + guid.GetString() + ".");
}

bool CScheduleConnection::FindScheduleByName(const std::string& name, int32_t* code, std::string* message) {
    ClearResult(code, message);
    if (m_Logon == nullptr || !m_Logon->open)
        return false;
    m_Schedule.reset();
    // The schema does not force names to be unique, so the oldest id is taken and the answer stays
    // the same from call to call.
    return LocateSchedule("SELECT id, guid FROM schedule WHERE name = ?1 ORDER BY id LIMIT 1", name, message,
                          "No schedule is named " + name + ".");
}

bool CScheduleConnection::CreateSchedule(const std::string& name, int32_t* code, std::string* message) {
    ClearResult(code, message);
    if (m_Logon == nullptr || !m_Logon->open)
        return false;
    m_Schedule.reset();
    Database& db = m_Logon->db;
    {
        // The name column has no UNIQUE constraint, so this query is what turns a second schedule
        // of the same name away.
        Statement taken(db, "SELECT 1 FROM schedule WHERE name = ?1");
        taken.Bind(1, name);
        if (taken.Step()) {
            SetResult(code, message, 183, "A schedule named " + name + " already exists.");
            return false;
        }
        if (taken.Failed()) {
            SetResult(code, message, 13, "Unable to read the database: " + taken.Error());
            return false;
        }
    }
    GUID guid;
    if (!CreateSystemGuid(guid)) {
        SetResult(code, message, 13, "Unable to make a unique ID for the schedule.");
        return false;
    }
    const CGuid id(guid);
    Statement insert(db, "INSERT INTO schedule(guid, name) VALUES(?1, ?2)");
    insert.Bind(1, id.GetString()).Bind(2, name);
    std::string error;
    if (!Run(insert, &error)) {
        SetResult(code, message, 13, "Unable to write the database: " + error);
        return false;
    }
    auto schedule = std::make_unique<Schedule>();
    // An INTEGER PRIMARY KEY is SQLite's row id, so the last inserted row id is the schedule's id.
    schedule->id = db.LastRowId();
    schedule->guid = id;
    m_Schedule = std::move(schedule);
    return true;
}

// Answered from memory, without a query.
CGuid CScheduleConnection::GetScheduleGuid() {
    if (m_Logon == nullptr || m_Schedule == nullptr)
        return CGuid();
    return m_Schedule->guid;
}

int CScheduleConnection::GetFileCount() {
    if (m_Logon == nullptr || !m_Logon->open || m_Schedule == nullptr)
        return 0;
    Statement count(m_Logon->db, "SELECT COUNT(*) FROM schedule_file WHERE schedule_id = ?1");
    count.Bind(1, m_Schedule->id);
    return count.Step() ? static_cast<int>(static_cast<uint32_t>(count.Int(0))) : 0;
}

// The index is a rank in the sorted list, not a stored position: with positions 0, 1 and 5, index
// 2 returns the file at 5. Gaps left by removed files therefore do no harm.
std::unique_ptr<CScheduleFileItem> CScheduleConnection::GetFile(int index) {
    if (m_Logon == nullptr || !m_Logon->open || m_Schedule == nullptr || index < 0 || index >= GetFileCount())
        return nullptr;
    Statement row(m_Logon->db,
                  "SELECT id, status, sent_count, copies, command_name, file_name, remove_when_complete "
                  "FROM schedule_file WHERE schedule_id = ?1 ORDER BY position, id LIMIT 1 OFFSET ?2");
    row.Bind(1, m_Schedule->id).Bind(2, index);
    if (!row.Step())
        return nullptr;
    auto item = std::make_unique<CScheduleFileItem>();
    item->m_Object = std::make_unique<CScheduleFileItem::Object>();
    // Path and row id are what link the item to its row. Having a path makes it placed, so its
    // getters read the row again and its setters write to it.
    item->m_Object->databasePath = m_Logon->path;
    item->m_Object->rowId = row.Int(0);
    item->m_Status = static_cast<int>(row.Int(1));
    // Counts are stored as unsigned 32-bit numbers: -1 is written as 4294967295, and the two casts
    // turn it back into -1. The status is stored with its sign.
    item->m_SentCount = static_cast<int>(static_cast<uint32_t>(row.Int(2)));
    item->m_Copies = static_cast<int>(static_cast<uint32_t>(row.Int(3)));
    item->m_CommandName = row.Text(4);
    item->m_FileName = row.Text(5);
    item->m_RemoveWhenComplete = row.Int(6) != 0;
    return item;
}

// Inserts the item before the file at index, or at the end when index is past the last one. The
// item must have been through CreateNew and must not be placed yet. On failure the transaction is
// rolled back and the item stays unplaced.
bool CScheduleConnection::PutFile(int index, CScheduleFileItem* item) {
    if (m_Logon == nullptr || !m_Logon->open || m_Schedule == nullptr || item == nullptr || item->m_Object == nullptr ||
        item->IsPlaced())
        return false;
    Database& db = m_Logon->db;
    std::string error;
    if (!db.Exec("BEGIN IMMEDIATE", &error))
        return false;
    // Returns false so that the error branches can end with a single return statement.
    auto rollback = [&db] {
        std::string ignored;
        db.Exec("ROLLBACK", &ignored);
        return false;
    };
    // The position of the file now at index; past the end the new file goes last.
    int64_t position = 0;
    bool insertBefore = false;
    {
        Statement at(db,
                     "SELECT position FROM schedule_file WHERE schedule_id = ?1 "
                     "ORDER BY position, id LIMIT 1 OFFSET ?2");
        // A negative index counts as 0, the front of the list.
        at.Bind(1, m_Schedule->id).Bind(2, index < 0 ? 0 : index);
        if (at.Step()) {
            position = at.Int(0);
            insertBefore = true;
        } else if (at.Failed()) {
            return rollback();
        }
    }
    if (insertBefore) {
        // Makes room. With positions 0, 1, 2 and index 1, the rows at 1 and 2 move to 2 and 3, and
        // the new file takes 1.
        Statement shift(db,
                        "UPDATE schedule_file SET position = position + 1 "
                        "WHERE schedule_id = ?1 AND position >= ?2");
        shift.Bind(1, m_Schedule->id).Bind(2, position);
        if (!Run(shift, &error))
            return rollback();
    } else {
        // MAX over no rows is NULL, and so is NULL + 1, which COALESCE turns into 0 for the first
        // file of a schedule.
        Statement last(db, "SELECT COALESCE(MAX(position) + 1, 0) FROM schedule_file WHERE schedule_id = ?1");
        last.Bind(1, m_Schedule->id);
        if (!last.Step())
            return rollback();
        position = last.Int(0);
    }
    Statement insert(db,
                     "INSERT INTO schedule_file(schedule_id, position, status, sent_count, copies, "
                     "command_name, file_name, remove_when_complete) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.Bind(1, m_Schedule->id)
        .Bind(2, position)
        .Bind(3, item->m_Status)
        .Bind(4, static_cast<int64_t>(static_cast<uint32_t>(item->m_SentCount)))
        .Bind(5, static_cast<int64_t>(static_cast<uint32_t>(item->m_Copies)))
        .Bind(6, item->m_CommandName)
        .Bind(7, item->m_FileName)
        .Bind(8, item->m_RemoveWhenComplete ? 1 : 0);
    if (!Run(insert, &error))
        return rollback();
    const int64_t rowId = db.LastRowId();
    if (!db.Exec("COMMIT", &error))
        return rollback();
    // Linked only after the COMMIT. Set earlier, a failed COMMIT would leave the item pointing at
    // a row that does not exist.
    item->m_Object->databasePath = m_Logon->path;
    item->m_Object->rowId = rowId;
    return true;
}

// ---- Schedule file item -------------------------------------------------------------------------

CScheduleFileItem::CScheduleFileItem() = default;
CScheduleFileItem::~CScheduleFileItem() = default;

// After CreateNew the object exists but its path is empty; PutFile fills it in.
bool CScheduleFileItem::IsPlaced() const { return m_Object != nullptr && !m_Object->databasePath.empty(); }

bool CScheduleFileItem::CreateNew(int32_t* code, std::string* message) {
    ClearResult(code, message);
    // A new object also cuts the link to an earlier row, while the values held in the item stay as
    // they are.
    m_Object = std::make_unique<Object>();
    return true;
}

// Deletes the row of a placed item; for an unplaced one there is nothing to delete and the result
// is true. An item without an object gives false.
bool CScheduleFileItem::Remove(int32_t* code, std::string* message) {
    ClearResult(code, message);
    if (m_Object == nullptr)
        return false;
    bool removed = true;
    if (IsPlaced()) {
        Database db;
        std::string error;
        if (db.Open(m_Object->databasePath, false, &error)) {
            Statement remove(db, "DELETE FROM schedule_file WHERE id = ?1");
            remove.Bind(1, m_Object->rowId);
            // A row that is already gone is no error, since a DELETE that matches nothing
            // succeeds.
            removed = Run(remove, &error);
        } else {
            removed = false;
        }
        if (!removed)
            SetResult(code, message, 13, "Unable to remove the schedule file: " + error);
    }
    // Released even when the delete failed, so the item is unplaced afterwards and another Remove
    // returns false.
    m_Object.reset();
    return removed;
}

namespace {

// One column of one schedule file row, in a database file opened for this access only.
template <class Value>
bool UpdateColumn(const std::string& path, int64_t rowId, const char* column, const Value& value) {
    Database db;
    std::string error;
    if (!db.Open(path, false, &error))
        return false;
    // A column name cannot be a bound parameter, so it is joined into the text. The callers take
    // it from ColumnName; the value itself is bound.
    const std::string sql = std::string("UPDATE schedule_file SET ") + column + " = ?1 WHERE id = ?2";
    Statement update(db, sql.c_str());
    update.Bind(1, value).Bind(2, rowId);
    // The result tells only whether the statement ran. A row deleted in the meantime matches
    // nothing and still gives true.
    return Run(update, nullptr);
}

// Returns false when the file cannot be opened or the row is gone, and take is not called then.
// The callers' variables keep their old values in that case.
template <class Take>
bool ReadColumn(const std::string& path, int64_t rowId, const char* column, Take take) {
    Database db;
    std::string error;
    if (!db.Open(path, false, &error))
        return false;
    const std::string sql = std::string("SELECT ") + column + " FROM schedule_file WHERE id = ?1";
    Statement read(db, sql.c_str());
    read.Bind(1, rowId);
    if (!read.Step())
        return false;
    // Called while the statement still stands on the row, because the column values are valid only
    // until the next step or the finalize.
    take(read);
    return true;
}

}  // namespace

// Values wait in the item until it is placed; then each goes to its row at once.
void CScheduleFileItem::PutNumber(Column column, int64_t value) {
    // Counts each call, also for an item that is not placed and so writes nothing to a database.
    ++m_PutCount;
    if (IsPlaced())
        UpdateColumn(m_Object->databasePath, m_Object->rowId, ColumnName(static_cast<int>(column)), value);
}

void CScheduleFileItem::PutText(Column column, const std::string& value) {
    ++m_PutCount;
    if (IsPlaced())
        UpdateColumn(m_Object->databasePath, m_Object->rowId, ColumnName(static_cast<int>(column)), value);
}

bool CScheduleFileItem::ReadNumber(Column column, int64_t& value) {
    return IsPlaced() && ReadColumn(m_Object->databasePath, m_Object->rowId, ColumnName(static_cast<int>(column)),
                                    [&value](const Statement& row) { value = row.Int(0); });
}

bool CScheduleFileItem::ReadText(Column column, std::string& value) {
    return IsPlaced() && ReadColumn(m_Object->databasePath, m_Object->rowId, ColumnName(static_cast<int>(column)),
                                    [&value](const Statement& row) { value = row.Text(0); });
}

std::string CScheduleFileItem::GetCommandName() {
    // Refreshes the held value from the row. If the item is unplaced or the read fails, the value
    // last held is returned; the other getters work the same way.
    ReadText(Column::CommandName, m_CommandName);
    return m_CommandName;
}

std::string CScheduleFileItem::GetFileName() {
    ReadText(Column::FileName, m_FileName);
    return m_FileName;
}

int CScheduleFileItem::GetSentCount() {
    int64_t value = 0;
    if (ReadNumber(Column::SentCount, value))
        m_SentCount = static_cast<int>(static_cast<uint32_t>(value));
    return m_SentCount;
}

int CScheduleFileItem::GetCopies() {
    int64_t value = 0;
    if (ReadNumber(Column::Copies, value))
        m_Copies = static_cast<int>(static_cast<uint32_t>(value));
    return m_Copies;
}

int CScheduleFileItem::GetStatus() {
    int64_t value = 0;
    if (ReadNumber(Column::Status, value))
        m_Status = static_cast<int>(value);
    return m_Status;
}

bool CScheduleFileItem::GetRemoveWhenComplete() {
    int64_t value = 0;
    if (ReadNumber(Column::RemoveWhenComplete, value))
        m_RemoveWhenComplete = value == 1;
    return m_RemoveWhenComplete;
}

void CScheduleFileItem::SetCommandName(const std::string& name) {
    m_CommandName = name;
    // An item without an object only remembers the value, and PutFile writes it later as part of
    // the new row. The two text setters do not compare first, so each call on a placed item
    // writes.
    if (m_Object != nullptr)
        PutText(Column::CommandName, name);
}

void CScheduleFileItem::SetFileName(const std::string& name) {
    m_FileName = name;
    if (m_Object != nullptr)
        PutText(Column::FileName, name);
}

void CScheduleFileItem::SetSentCount(int count) {
    // An equal value is skipped, which saves opening the database. The comparison is with the
    // value held in the item, not with the row.
    if (count == m_SentCount)
        return;
    m_SentCount = count;
    // The cast matches the unsigned form that PutFile writes and GetSentCount converts back.
    if (m_Object != nullptr)
        PutNumber(Column::SentCount, static_cast<uint32_t>(count));
}

void CScheduleFileItem::SetCopies(int copies) {
    if (copies == m_Copies)
        return;
    m_Copies = copies;
    if (m_Object != nullptr)
        PutNumber(Column::Copies, static_cast<uint32_t>(copies));
}

void CScheduleFileItem::SetStatus(int status) {
    if (status == m_Status)
        return;
    m_Status = status;
    if (m_Object != nullptr)
        PutNumber(Column::Status, status);
}

void CScheduleFileItem::SetRemoveWhenComplete(bool remove) {
    if (remove == m_RemoveWhenComplete)
        return;
    m_RemoveWhenComplete = remove;
    if (m_Object != nullptr)
        PutNumber(Column::RemoveWhenComplete, remove ? 1 : 0);
}
