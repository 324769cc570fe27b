// The registry: typed values under keys with backslash-separated paths, below two roots.
// Key and value names are compared without regard to (ASCII) case and keep the case they were
// created with. A key exists on its own, without values; creating a key creates its parents.
//
// Two backends behind one interface: an in-memory store (tests, tools) and the file store, one
// REGEDIT4-style text file per root that several processes share (see registry_file_store.cpp
// and registry_file_format.h).
//
// Result codes: 0 success; kErrorFileNotFound (2) for a missing key or value; kErrorAccessDenied
// (5) for a write to a read-only root; kErrorInvalidParameter (87) for an unusable name; file
// errors from the errno map.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result_codes.h"

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// "HKEY_CURRENT_USER" / "HKEY_LOCAL_MACHINE".
const char* RegistryRootName(RegistryRoot root);

// Value types with the system's type numbers.
enum class RegistryValueType : uint32_t {
    String = 1,  // REG_SZ
    Binary = 3,  // REG_BINARY
    Dword = 4,   // REG_DWORD
    Qword = 11,  // REG_QWORD
};

class RegistryValue {
public:
    RegistryValue() = default;  // an empty string value

    static RegistryValue String(std::string_view text);
    static RegistryValue Dword(uint32_t value);
    static RegistryValue Qword(uint64_t value);
    static RegistryValue Binary(std::vector<uint8_t> bytes);

    RegistryValueType Type() const { return m_Type; }
    // The stored bytes as the system hands them out: a string with its terminating NUL,
    // numbers little-endian (4 or 8 bytes), binary as given.
    const std::vector<uint8_t>& RawBytes() const { return m_Bytes; }

    // The text of a string value (up to its first NUL); nullopt for other types.
    std::optional<std::string> AsString() const;
    std::optional<uint32_t> AsDword() const;
    std::optional<uint64_t> AsQword() const;

    bool operator==(const RegistryValue& other) const = default;

private:
    RegistryValueType m_Type = RegistryValueType::String;
    std::vector<uint8_t> m_Bytes{0};
};

// A value with its name as stored ("" is the key's default value).
struct RegistryNamedValue {
    std::string name;
    RegistryValue value;
};

// One change of a batch (see RegistryStore::ApplyChanges).
struct RegistryChange {
    enum class Kind { kCreateKey, kWriteValue, kDeleteValue, kDeleteKey };
    Kind kind = Kind::kWriteValue;
    std::string keyPath;
    std::string valueName;
    RegistryValue value;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    virtual bool KeyExists(RegistryRoot root, std::string_view keyPath) = 0;
    // Creates the key and its missing parents. `created` (may be null) tells whether it was new.
    // An existing key gives 0 even when the root is read-only.
    virtual uint32_t CreateKey(RegistryRoot root, std::string_view keyPath, bool* created = nullptr) = 0;
    // Deletes the key with its values and every key below it. The root itself cannot be deleted.
    virtual uint32_t DeleteKey(RegistryRoot root, std::string_view keyPath) = 0;

    virtual uint32_t ReadValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                               RegistryValue& value) = 0;
    // The key must exist (kErrorFileNotFound otherwise); the value is created or replaced.
    virtual uint32_t WriteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                                const RegistryValue& value) = 0;
    virtual uint32_t DeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName) = 0;

    // Names of the direct sub-keys (in case-insensitive name order), and the values of a key (in
    // the order they were first written).
    virtual uint32_t EnumerateSubKeys(RegistryRoot root, std::string_view keyPath, std::vector<std::string>& names) = 0;
    virtual uint32_t EnumerateValues(RegistryRoot root, std::string_view keyPath,
                                     std::vector<RegistryNamedValue>& values) = 0;

    // Whether writes to the root can succeed at all.
    virtual bool IsWritable(RegistryRoot root) = 0;

    // The root's file when it was refused for being larger than kRegistryMaxFileSize: its values
    // then read as missing and it is never written. Empty when it was not (or the store has no files).
    virtual std::string RefusedLargeFile(RegistryRoot /*root*/) { return {}; }

    // Makes all the changes as one: one read and one write of the file instead of one per change.
    // Either every change is made or none (the first failing change's code: 87 for an unusable
    // name, 2 for a value written to a key that neither exists nor is created earlier in the batch).
    // Deleting what is missing is no failure here.
    virtual uint32_t ApplyChanges(RegistryRoot root, const std::vector<RegistryChange>& changes) = 0;

    // See RegistryWriteHold. A store that keeps nothing in files needs no hold.
    virtual void BeginWriteHold() {}
    virtual uint32_t EndWriteHold() { return kErrorSuccess; }
    // Writes what is held now, once per file, and holds on; 0 when nothing is held.
    virtual uint32_t WriteHeldChanges() { return kErrorSuccess; }
};

// While one lives, the writes of this process to the store are kept in memory (and read back from
// there); when the outermost ends, each file changed is written once, merged under its lock with
// what other processes wrote meanwhile. Every write replaces the whole file: a close that saves
// many settings one by one would otherwise cost as many whole files. A writable root only; the
// writes of a file that cannot be written fail when it is written, with that file's code.
class RegistryWriteHold {
public:
    explicit RegistryWriteHold(std::shared_ptr<RegistryStore> store = nullptr);
    ~RegistryWriteHold();
    RegistryWriteHold(const RegistryWriteHold&) = delete;
    RegistryWriteHold& operator=(const RegistryWriteHold&) = delete;

    // Ends the hold now: the result of writing what was held (0 while an outer hold remains).
    uint32_t Release();

private:
    std::shared_ptr<RegistryStore> m_Store;
};

// Collects the many small writes of one moment (window layout, column widths) for one ApplyChanges.
class RegistryWriteBatch {
public:
    explicit RegistryWriteBatch(RegistryRoot root, std::shared_ptr<RegistryStore> store = nullptr);

    void CreateKey(std::string_view keyPath);
    void WriteValue(std::string_view keyPath, std::string_view valueName, const RegistryValue& value);
    void DeleteValue(std::string_view keyPath, std::string_view valueName);
    void DeleteKey(std::string_view keyPath);
    bool IsEmpty() const { return m_Changes.empty(); }
    // Applies what was collected and starts a new batch.
    uint32_t Commit();

private:
    RegistryRoot m_Root;
    std::shared_ptr<RegistryStore> m_Store;
    std::vector<RegistryChange> m_Changes;
};

// Where the registry says what went wrong with its files (damaged lines, a file that cannot be
// read or stays locked) once per file and process, even with tracing off: standard error by
// default, the user interface once it installs a handler. Every report also goes to the trace.
using RegistryProblemHandler = void (*)(const std::string& text);
RegistryProblemHandler SetRegistryProblemHandler(RegistryProblemHandler handler);
void ReportRegistryProblem(const std::string& text);

// A store that lives in memory only. Both roots are writable.
std::shared_ptr<RegistryStore> MakeMemoryRegistryStore();

// A registry file larger than this is not read (a settings file holds a few kilobytes; reading
// one of gigabytes would take the memory of the program that reads it).
inline constexpr size_t kRegistryMaxFileSize = size_t{8} << 20;

// Where the file store keeps its two files.
struct RegistryFilePaths {
    std::string currentUserFile;   // HKCU.reg
    std::string localMachineFile;  // HKLM.reg
    // How long a writer waits for another process's write before giving up (33).
    std::chrono::milliseconds lockWait{10000};
};

// $ZORVANTA_DNC_REGISTRY/HKCU.reg and .../HKLM.reg when that variable is set (not empty);
// else $XDG_CONFIG_HOME/zorvanta-dnc/HKCU.reg (default ~/.config) and /etc/zorvanta-dnc/HKLM.reg.
RegistryFilePaths DefaultRegistryFilePaths();

std::shared_ptr<RegistryStore> MakeFileRegistryStore(const RegistryFilePaths& paths);

// The process-wide store: a file store on DefaultRegistryFilePaths(), opened on first use.
std::shared_ptr<RegistryStore> DefaultRegistryStore();
// Drops the process-wide store so the next DefaultRegistryStore() opens it again from the
// environment (after ZORVANTA_DNC_REGISTRY changed).
void ResetDefaultRegistryStore();
// Installs `store` as the process-wide store (nullptr: back to opening from the environment);
// returns the previous one. Prefer ScopedDefaultRegistryStore.
std::shared_ptr<RegistryStore> SetDefaultRegistryStore(std::shared_ptr<RegistryStore> store);

class ScopedDefaultRegistryStore {
public:
    explicit ScopedDefaultRegistryStore(std::shared_ptr<RegistryStore> store)
        : m_Previous(SetDefaultRegistryStore(std::move(store))) {}
    ~ScopedDefaultRegistryStore() { SetDefaultRegistryStore(std::move(m_Previous)); }
    ScopedDefaultRegistryStore(const ScopedDefaultRegistryStore&) = delete;
    ScopedDefaultRegistryStore& operator=(const ScopedDefaultRegistryStore&) = delete;

private:
    std::shared_ptr<RegistryStore> m_Previous;
};

// An open key: the pairing of "open key" and "close key". It keeps its store alive while open.
class KeyScope {
public:
    // Opens an existing key of the default store (or of `store`); check IsOpen().
    KeyScope(RegistryRoot root, std::string_view keyPath, std::shared_ptr<RegistryStore> store = nullptr);
    // Creates the key when missing, then opens it.
    static KeyScope Create(RegistryRoot root, std::string_view keyPath, std::shared_ptr<RegistryStore> store = nullptr);

    bool IsOpen() const { return m_Store != nullptr; }
    // Why the key is not open (0 when open).
    uint32_t OpenResult() const { return m_OpenResult; }
    bool WasCreated() const { return m_Created; }
    RegistryRoot Root() const { return m_Root; }
    const std::string& Path() const { return m_Path; }

    uint32_t ReadValue(std::string_view valueName, RegistryValue& value) const;
    uint32_t WriteValue(std::string_view valueName, const RegistryValue& value) const;
    uint32_t DeleteValue(std::string_view valueName) const;
    uint32_t EnumerateSubKeys(std::vector<std::string>& names) const;
    uint32_t EnumerateValues(std::vector<RegistryNamedValue>& values) const;
    void Close() { m_Store.reset(); }

private:
    KeyScope() = default;

    std::shared_ptr<RegistryStore> m_Store;
    RegistryRoot m_Root = RegistryRoot::CurrentUser;
    std::string m_Path;
    uint32_t m_OpenResult = 0;
    bool m_Created = false;
};

}  // namespace platform
