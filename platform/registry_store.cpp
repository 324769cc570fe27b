/*
 * Builds typed registry values, and carries out key and value operations for two roots over
 * tree-shaped stores. The operations of TreeRegistryStore normalize the path, then go through
 * ReadNow for reading or Change for writing, which end in the backend's Read and Modify unless a
 * write hold is active. During a hold, changes go to an in-memory copy of the root and are also
 * logged; the log is replayed on the backend's current tree when the hold ends or WriteHeldChanges
 * is called. RegistryWriteHold, RegistryWriteBatch and KeyScope are thin front ends that fall back
 * to one process-wide default store, created on first use.
 */
#include "platform/registry_store.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/registry_tree_store.h"
#include "platform/result_codes.h"
#include "platform/runtime_dir.h"

namespace platform {

const char* RegistryRootName(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// ---- values

RegistryValue RegistryValue::String(std::string_view text) {
    // Sets no type, so it relies on a fresh value being a String. The text is cut at its first NUL
    // and exactly one terminator is stored: "ab\0cd" becomes the bytes 61 62 00, and empty text
    // becomes a single 00.
    RegistryValue value;
    const size_t end = text.find('\0');
    const std::string_view kept = text.substr(0, end);
    value.m_Bytes.assign(kept.begin(), kept.end());
    value.m_Bytes.push_back(0);
    return value;
}

// Stores the number least significant byte first whatever the machine's byte order, so 0x12345678
// becomes 78 56 34 12. AsDword expects this order.
RegistryValue RegistryValue::Dword(uint32_t number) {
    RegistryValue value;
    value.m_Type = RegistryValueType::Dword;
    // The loop below appends, so bytes a fresh value may already hold must go first; otherwise the
    // size would not be 4 and AsDword would refuse the value.
    value.m_Bytes.clear();
    for (int i = 0; i < 4; ++i)
        value.m_Bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return value;
}

// Same layout as Dword with eight bytes: 1 becomes 01 followed by seven 00 bytes.
RegistryValue RegistryValue::Qword(uint64_t number) {
    RegistryValue value;
    value.m_Type = RegistryValueType::Qword;
    value.m_Bytes.clear();
    for (int i = 0; i < 8; ++i)
        value.m_Bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return value;
}

RegistryValue RegistryValue::Binary(std::vector<uint8_t> bytes) {
    RegistryValue value;
    value.m_Type = RegistryValueType::Binary;
    value.m_Bytes = std::move(bytes);
    return value;
}

// Gives nothing for another type instead of converting. The text ends at the first NUL, but bytes
// without a terminator are accepted too and returned whole.
std::optional<std::string> RegistryValue::AsString() const {
    if (m_Type != RegistryValueType::String)
        return std::nullopt;
    std::string text(m_Bytes.begin(), m_Bytes.end());
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

// Needs both the type and exactly four bytes, since a value's type alone does not guarantee its
// length.
std::optional<uint32_t> RegistryValue::AsDword() const {
    if (m_Type != RegistryValueType::Dword || m_Bytes.size() != 4)
        return std::nullopt;
    uint32_t number = 0;
    // Runs from the last byte down because the most significant one is stored last: 78 56 34 12
    // builds up 0x12, 0x1234, 0x123456, 0x12345678.
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | m_Bytes[static_cast<size_t>(i)];
    return number;
}

std::optional<uint64_t> RegistryValue::AsQword() const {
    if (m_Type != RegistryValueType::Qword || m_Bytes.size() != 8)
        return std::nullopt;
    uint64_t number = 0;
    for (int i = 7; i >= 0; --i)
        number = (number << 8) | m_Bytes[static_cast<size_t>(i)];
    return number;
}

// ---- operations over a tree

namespace {

// Makes one change of a normalized path; false for a value written to a missing key.
bool ApplyRegistryChange(RegistryTree& tree, const RegistryChange& change, bool& changed) {
    // `changed` is only ever raised here, never reset, so it adds up over a batch. Creating an
    // existing key or deleting something missing counts as success without a change.
    switch (change.kind) {
    case RegistryChange::Kind::kCreateKey: changed |= tree.CreateKey(change.keyPath); break;
    case RegistryChange::Kind::kWriteValue: {
        const RegistryValue* old = tree.FindValue(change.keyPath, change.valueName);
        // Writing the value already there is no change. If nothing else in the batch differs, the
        // backend's Modify then leaves its stored version alone.
        if (old != nullptr && *old == change.value)
            break;
        if (!tree.SetValue(change.keyPath, change.valueName, change.value))
            return false;
        changed = true;
        break;
    }
    case RegistryChange::Kind::kDeleteValue: changed |= tree.RemoveValue(change.keyPath, change.valueName); break;
    case RegistryChange::Kind::kDeleteKey: changed |= tree.DeleteKey(change.keyPath); break;
    }
    return true;
}

// All the changes, or kErrorFileNotFound at the first that cannot be made (the tree is then
// partly changed: the caller drops it).
uint32_t ApplyRegistryChanges(RegistryTree& tree, const std::vector<RegistryChange>& changes, bool& changed) {
    // Applied in order, so a batch may create a key and then write values to it.
    for (const RegistryChange& change : changes) {
        if (!ApplyRegistryChange(tree, change, changed)) {
            // Earlier changes of the batch may have raised the flag; it is cleared because none of
            // them will be kept.
            changed = false;
            return kErrorFileNotFound;
        }
    }
    return kErrorSuccess;
}

// Packs one change for Change(). It does not normalize anything: the caller must pass a path that
// NormalizeRegistryKeyPath has already accepted.
RegistryChange NormalizedChange(RegistryChange::Kind kind, std::string path, std::string_view valueName = {},
                                const RegistryValue& value = {}) {
    return RegistryChange{kind, std::move(path), std::string(valueName), value};
}

}  // namespace

// Reads see this process's held changes before they reach the backend. The reader runs under
// m_HoldMutex in that case, because the held tree may otherwise be altered or dropped by another
// thread. Once a held tree exists, changes made by other processes stay invisible until it is
// dropped.
uint32_t TreeRegistryStore::ReadNow(RegistryRoot root, const Reader& reader) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_HoldMutex);
        if (const Held& held = HeldOf(root); held.tree)
            return reader(*held.tree);
    }
    // Reached with m_HoldMutex released, so a slow backend read does not block threads that use
    // held trees.
    return Read(root, reader);
}

// Applies the batch as a whole or not at all, either to the held tree or directly through Modify.
// `changedOut` may be null; it receives true only if the batch succeeded and altered something.
uint32_t TreeRegistryStore::Change(RegistryRoot root, const std::vector<RegistryChange>& changes, bool* changedOut) {
    bool changed = false;
    {
        // Read below may report damage to a hook that itself reads the registry on this thread.
        // That would take this mutex again, which is why it is recursive.
        std::lock_guard<std::recursive_mutex> lock(m_HoldMutex);
        Held& held = HeldOf(root);
        // A root that is not writable gets no held tree, so the change goes on to Modify and its
        // refusal is returned now, not when the hold ends.
        if (m_HoldDepth > 0 && !held.tree && IsWritable(root)) {
            // One copy at the first change: the hold's changes are made on it from then on.
            RegistryTree current;
            Read(root, [&current](const RegistryTree& tree) {
                current = tree;
                return kErrorSuccess;
            });
            held.tree = std::move(current);
        }
        // Tests the tree and not the depth: while EndWriteHold is writing, the depth is already 0
        // but the held tree is still what readers see, so changes must still go there.
        if (held.tree) {
            const uint32_t result = ApplyRegistryChanges(*held.tree, changes, changed);
            // A batch that altered nothing in the held tree is not logged, so it cannot later
            // overwrite what another process wrote. If one change in it did alter something, the
            // whole batch is logged.
            if (result == kErrorSuccess && changed)
                held.changes.insert(held.changes.end(), changes.begin(), changes.end());
            // The failed batch may have left part of its work in the held tree. If the log holds
            // "create A" and the batch wrote a value to A and then one to the missing B, the
            // rebuilt tree has A without that value.
            if (result != kErrorSuccess) {
                // Made again without the failed batch (rare: a batch writing to a missing key).
                RegistryTree current;
                Read(root, [&current](const RegistryTree& tree) {
                    current = tree;
                    return kErrorSuccess;
                });
                bool ignored = false;
                for (const RegistryChange& change : held.changes)
                    ApplyRegistryChange(current, change, ignored);
                held.tree = std::move(current);
            }
            if (changedOut)
                *changedOut = changed;
            return result;
        }
    }
    // Without a held tree the batch runs inside the backend's own lock on its current version. An
    // error from the modifier makes the backend drop its copy, which undoes a half-applied batch.
    const uint32_t result = Modify(root, [&](RegistryTree& tree, bool& made) {
        const uint32_t applied = ApplyRegistryChanges(tree, changes, made);
        changed = made;
        return applied;
    });
    // The result is checked as well because `changed` may be true although the backend then failed
    // to store the tree.
    if (changedOut)
        *changedOut = result == kErrorSuccess && changed;
    return result;
}

// Replays the logged changes of both roots on the backend. The caller holds m_HeldWriteMutex, and
// m_HoldMutex through `holdLock`, locked once by this thread, or the unlock below would not let
// others in. A failure on one root does not stop the other; the first error is returned.
uint32_t TreeRegistryStore::WriteHeld(std::unique_lock<std::recursive_mutex>& holdLock) {
    uint32_t result = kErrorSuccess;
    for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        Held& held = HeldOf(root);
        // Changes made by other threads while the file is written are written after them.
        while (!held.changes.empty()) {
            const std::vector<RegistryChange> changes = std::move(held.changes);
            // A moved-from vector has no guaranteed contents. It must be empty before the lock is
            // released, so that changes added meanwhile are told apart from those being written
            // and the loop can end.
            held.changes.clear();
            // Readers of this process read the held tree meanwhile and never wait for the file.
            holdLock.unlock();
            // On the file's current version: what another process wrote meanwhile stays, and a
            // value whose key it deleted meanwhile is dropped as a write to a missing key would be.
            const uint32_t written = Modify(root, [&](RegistryTree& tree, bool& changed) {
                // Results are ignored one by one, unlike in ApplyRegistryChanges: a single value
                // whose key is gone must not cost the other held changes.
                for (const RegistryChange& change : changes)
                    ApplyRegistryChange(tree, change, changed);
                return kErrorSuccess;
            });
            holdLock.lock();
            if (written != kErrorSuccess && result == kErrorSuccess)
                result = written;
        }
    }
    return result;
}

// Only counts. The tree is copied at the first change, so a hold that changes nothing costs no
// copy. Each call needs a matching EndWriteHold.
void TreeRegistryStore::BeginWriteHold() {
    std::lock_guard<std::recursive_mutex> lock(m_HoldMutex);
    ++m_HoldDepth;
}

// Writes what has been logged so far without ending the hold; the held trees stay and go on
// serving readers.
uint32_t TreeRegistryStore::WriteHeldChanges() {
    // Taken before m_HoldMutex here and in EndWriteHold; the opposite order could deadlock.
    // WriteHeld releases m_HoldMutex during the write, so this one keeps a second thread from
    // writing newer changes ahead of older ones.
    std::lock_guard<std::recursive_mutex> writing(m_HeldWriteMutex);
    std::unique_lock<std::recursive_mutex> lock(m_HoldMutex);
    return WriteHeld(lock);
}

uint32_t TreeRegistryStore::EndWriteHold() {
    std::lock_guard<std::recursive_mutex> writing(m_HeldWriteMutex);
    std::unique_lock<std::recursive_mutex> lock(m_HoldMutex);
    // An unmatched call returns before the decrement, so the depth cannot go below zero. With two
    // nested holds, the first end takes it from 2 to 1 and writes nothing; the second reaches 0
    // and writes.
    if (m_HoldDepth == 0 || --m_HoldDepth > 0)
        return kErrorSuccess;
    const uint32_t result = WriteHeld(lock);
    // The depth is read again because WriteHeld released the lock in between. Dropping the trees
    // sends later reads back to the backend.
    if (m_HoldDepth == 0) {  // else a new hold began while the file was written, and goes on
        m_HeldUser = Held{};
        m_HeldMachine = Held{};
    }
    return result;
}

// A path that cannot be normalized reads as a missing key, as does any failed read.
bool TreeRegistryStore::KeyExists(RegistryRoot root, std::string_view keyPath) {
    std::string path;
    if (!NormalizeRegistryKeyPath(keyPath, path))
        return false;
    return ReadNow(root, [&](const RegistryTree& tree) {
               return tree.KeyExists(path) ? kErrorSuccess : kErrorFileNotFound;
           }) == kErrorSuccess;
}

uint32_t TreeRegistryStore::CreateKey(RegistryRoot root, std::string_view keyPath, bool* created) {
    if (created)
        *created = false;
    std::string path;
    if (!NormalizeRegistryKeyPath(keyPath, path))
        return kErrorInvalidParameter;
    // An existing key is a success without taking the write path, so this also works on a root
    // that cannot be written. KeyExists normalizes the path again, so normalizing must leave an
    // already normalized path as it is.
    if (KeyExists(root, path))
        return kErrorSuccess;
    bool madeNew = false;
    const uint32_t result = Change(root, {NormalizedChange(RegistryChange::Kind::kCreateKey, path)}, &madeNew);
    // Uses what the change itself found, not the check above: another process may have created the
    // key in between, and then `created` stays false.
    if (result == kErrorSuccess && created)
        *created = madeNew;
    return result;
}

uint32_t TreeRegistryStore::DeleteKey(RegistryRoot root, std::string_view keyPath) {
    std::string path;
    // An empty normalized path is refused, so this cannot be used to delete a whole root.
    if (!NormalizeRegistryKeyPath(keyPath, path) || path.empty())
        return kErrorInvalidParameter;
    if (!KeyExists(root, path))
        return kErrorFileNotFound;
    return Change(root, {NormalizedChange(RegistryChange::Kind::kDeleteKey, path)}, nullptr);
}

// `value` is assigned only on success; on any error the caller's old contents remain.
uint32_t TreeRegistryStore::ReadValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                                      RegistryValue& value) {
    std::string path;
    if (!NormalizeRegistryKeyPath(keyPath, path))
        return kErrorInvalidParameter;
    return ReadNow(root, [&](const RegistryTree& tree) {
        const RegistryValue* found = tree.FindValue(path, valueName);
        if (found == nullptr)
            return kErrorFileNotFound;
        value = *found;
        return kErrorSuccess;
    });
}

uint32_t TreeRegistryStore::WriteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                                       const RegistryValue& value) {
    std::string path;
    // Size and name limits are checked before anything is changed, and a violation gives the same
    // error as a bad path.
    if (!NormalizeRegistryKeyPath(keyPath, path) || !RegistryValueLimitProblem(valueName, value).empty())
        return kErrorInvalidParameter;
    // Values do not create their key. The key may still vanish after this check;
    // ApplyRegistryChange then fails the write with the same error.
    if (!KeyExists(root, path))
        return kErrorFileNotFound;
    return Change(root, {NormalizedChange(RegistryChange::Kind::kWriteValue, path, valueName, value)}, nullptr);
}

uint32_t TreeRegistryStore::DeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName) {
    std::string path;
    if (!NormalizeRegistryKeyPath(keyPath, path))
        return kErrorInvalidParameter;
    RegistryValue ignored;
    // Any failure to read counts as not found, so deleting a missing value never reaches the write
    // path.
    if (ReadValue(root, path, valueName, ignored) != kErrorSuccess)
        return kErrorFileNotFound;
    return Change(root, {NormalizedChange(RegistryChange::Kind::kDeleteValue, path, valueName)}, nullptr);
}

uint32_t TreeRegistryStore::EnumerateSubKeys(RegistryRoot root, std::string_view keyPath,
                                             std::vector<std::string>& names) {
    // Cleared first, so the caller gets an empty list on every error, not the names of an earlier
    // call.
    names.clear();
    std::string path;
    if (!NormalizeRegistryKeyPath(keyPath, path))
        return kErrorInvalidParameter;
    return ReadNow(root, [&](const RegistryTree& tree) {
        if (!tree.KeyExists(path))
            return kErrorFileNotFound;
        names = tree.SubKeyNames(path);
        return kErrorSuccess;
    });
}

uint32_t TreeRegistryStore::EnumerateValues(RegistryRoot root, std::string_view keyPath,
                                            std::vector<RegistryNamedValue>& values) {
    values.clear();
    std::string path;
    if (!NormalizeRegistryKeyPath(keyPath, path))
        return kErrorInvalidParameter;
    return ReadNow(root, [&](const RegistryTree& tree) {
        // The key is looked up once and its values are copied inside the reader, since the pointer
        // is only good while the tree is locked.
        const RegistryTree::Key* key = tree.FindKey(path);
        if (key == nullptr)
            return kErrorFileNotFound;
        values = key->Values();
        return kErrorSuccess;
    });
}

// Checks every change before applying the first, so one bad path or oversized value rejects the
// batch with nothing done. Whether keys exist is not checked here, because an earlier change of
// the same batch may create them.
uint32_t TreeRegistryStore::ApplyChanges(RegistryRoot root, const std::vector<RegistryChange>& changes) {
    std::vector<RegistryChange> normalized;
    normalized.reserve(changes.size());
    for (const RegistryChange& change : changes) {
        std::string path;
        if (!NormalizeRegistryKeyPath(change.keyPath, path))
            return kErrorInvalidParameter;
        if (change.kind == RegistryChange::Kind::kDeleteKey && path.empty())
            return kErrorInvalidParameter;
        if (change.kind == RegistryChange::Kind::kWriteValue &&
            !RegistryValueLimitProblem(change.valueName, change.value).empty())
            return kErrorInvalidParameter;
        normalized.push_back(RegistryChange{change.kind, std::move(path), change.valueName, change.value});
    }
    // Nothing to do, so no lock is taken and a root that cannot be written gives no error.
    if (normalized.empty())
        return kErrorSuccess;
    return Change(root, normalized, nullptr);
}

RegistryWriteHold::RegistryWriteHold(std::shared_ptr<RegistryStore> store)
    : m_Store(store ? std::move(store) : DefaultRegistryStore()) {
    m_Store->BeginWriteHold();
}

RegistryWriteHold::~RegistryWriteHold() {
    try {
        Release();
    } catch (...) {
        // Out of memory while writing: the held changes are lost, as a failed write loses them.
    }
}

// Ends the hold at most once and returns the write's result, which the destructor discards; call
// this to learn of a failure.
uint32_t RegistryWriteHold::Release() {
    if (!m_Store)
        return kErrorSuccess;
    // The member is emptied before the write, so a later Release or the destructor does nothing
    // even if EndWriteHold throws. The local pointer keeps the store alive until the call returns.
    const std::shared_ptr<RegistryStore> store = std::move(m_Store);
    m_Store.reset();
    return store->EndWriteHold();
}

RegistryWriteBatch::RegistryWriteBatch(RegistryRoot root, std::shared_ptr<RegistryStore> store)
    : m_Root(root), m_Store(store ? std::move(store) : DefaultRegistryStore()) {}

// Like the other methods that record a change, this copies its arguments and checks nothing; a bad
// path shows up only as the result of Commit.
void RegistryWriteBatch::CreateKey(std::string_view keyPath) {
    m_Changes.push_back({RegistryChange::Kind::kCreateKey, std::string(keyPath), {}, {}});
}

void RegistryWriteBatch::WriteValue(std::string_view keyPath, std::string_view valueName, const RegistryValue& value) {
    m_Changes.push_back({RegistryChange::Kind::kWriteValue, std::string(keyPath), std::string(valueName), value});
}

void RegistryWriteBatch::DeleteValue(std::string_view keyPath, std::string_view valueName) {
    m_Changes.push_back({RegistryChange::Kind::kDeleteValue, std::string(keyPath), std::string(valueName), {}});
}

void RegistryWriteBatch::DeleteKey(std::string_view keyPath) {
    m_Changes.push_back({RegistryChange::Kind::kDeleteKey, std::string(keyPath), {}, {}});
}

uint32_t RegistryWriteBatch::Commit() {
    std::vector<RegistryChange> changes;
    // The swap leaves the batch empty whether or not the changes succeed, so it can be filled
    // again, but a failed Commit cannot simply be repeated.
    changes.swap(m_Changes);
    return m_Store->ApplyChanges(m_Root, changes);
}

// ---- problems with the files

namespace {

void WriteProblemToStandardError(const std::string& text) {
    // Joined into one string so the line goes out in a single write and is less likely to be mixed
    // with output of other threads. A failed write is ignored: there is no further place to report
    // it.
    const std::string line = "zorvanta-dnc: " + text + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    }
}

// Atomic because reports can come from any thread while the handler is being replaced. It never
// holds null, so ReportRegistryProblem calls it unchecked.
std::atomic<RegistryProblemHandler> g_problemHandler{&WriteProblemToStandardError};

}  // namespace

// Null restores the standard error handler. Returns the previous handler, so a caller can put it
// back; a report already under way in another thread may still be using it.
RegistryProblemHandler SetRegistryProblemHandler(RegistryProblemHandler handler) {
    return g_problemHandler.exchange(handler ? handler : &WriteProblemToStandardError);
}

// No lock is held around the call, so a handler may run in several threads at once.
void ReportRegistryProblem(const std::string& text) { g_problemHandler.load()(text); }

// ---- the in-memory backend

namespace {

// Keeps both roots in memory for the life of the object, with one mutex for both. Readers and
// modifiers run under that mutex, which is not recursive, so they must not call back into this
// store.
class MemoryRegistryStore final : public TreeRegistryStore {
public:
    bool IsWritable(RegistryRoot) override { return true; }

protected:
    uint32_t Read(RegistryRoot root, const Reader& reader) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return reader(Tree(root));
    }
    uint32_t Modify(RegistryRoot root, const Modifier& modifier) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The modifier works on a copy because it may fail halfway through a batch; the stored
        // tree is replaced only by a complete, changed one.
        RegistryTree copy = Tree(root);
        bool changed = false;
        const uint32_t result = modifier(copy, changed);
        if (result == kErrorSuccess && changed)
            Tree(root) = std::move(copy);
        return result;
    }

private:
    RegistryTree& Tree(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? m_CurrentUser : m_LocalMachine; }

    std::mutex m_Mutex;
    RegistryTree m_CurrentUser;
    RegistryTree m_LocalMachine;
};

}  // namespace

std::shared_ptr<RegistryStore> MakeMemoryRegistryStore() { return std::make_shared<MemoryRegistryStore>(); }

// ---- where the files are, and the process-wide store

RegistryFilePaths DefaultRegistryFilePaths() {
    RegistryFilePaths paths;
    // A set but empty variable counts as unset. With the value /tmp/r, both roots live in that
    // folder as /tmp/r/HKCU.reg and /tmp/r/HKLM.reg, and the usual places are not used.
    if (const char* folder = getenv("ZORVANTA_DNC_REGISTRY"); folder && *folder) {
        paths.currentUserFile = std::string(folder) + "/HKCU.reg";
        paths.localMachineFile = std::string(folder) + "/HKLM.reg";
        return paths;
    }
    paths.currentUserFile = ConfigFolder() + "/HKCU.reg";
    paths.localMachineFile = "/etc/zorvanta-dnc/HKLM.reg";
    return paths;
}

namespace {

// Guards the pointer only, not the use of the store it points to.
std::mutex g_defaultStoreMutex;
std::shared_ptr<RegistryStore> g_defaultStore;

}  // namespace

std::shared_ptr<RegistryStore> DefaultRegistryStore() {
    std::lock_guard<std::mutex> lock(g_defaultStoreMutex);
    // Created on first use, so the environment is read then; a later change to it has no effect
    // until the store is reset.
    if (!g_defaultStore)
        g_defaultStore = MakeFileRegistryStore(DefaultRegistryFilePaths());
    return g_defaultStore;
}

void ResetDefaultRegistryStore() {
    // Declared before the lock so that it is destroyed after it: the old store, if this was its
    // last owner, is torn down with the mutex already free. Those still holding it keep using it.
    std::shared_ptr<RegistryStore> old;
    std::lock_guard<std::mutex> lock(g_defaultStoreMutex);
    old.swap(g_defaultStore);
}

std::shared_ptr<RegistryStore> SetDefaultRegistryStore(std::shared_ptr<RegistryStore> store) {
    std::lock_guard<std::mutex> lock(g_defaultStoreMutex);
    // Hands back the previous store, which may be null. Setting null makes the next
    // DefaultRegistryStore call create a file store.
    std::swap(store, g_defaultStore);
    return store;
}

// ---- KeyScope

KeyScope::KeyScope(RegistryRoot root, std::string_view keyPath, std::shared_ptr<RegistryStore> store) : m_Root(root) {
    if (!store)
        store = DefaultRegistryStore();
    // On either failure m_Store stays null, which is how the other methods recognise a scope that
    // is not open; m_OpenResult tells why.
    if (!NormalizeRegistryKeyPath(keyPath, m_Path)) {
        m_OpenResult = kErrorInvalidParameter;
        return;
    }
    if (!store->KeyExists(root, m_Path)) {
        m_OpenResult = kErrorFileNotFound;
        return;
    }
    // Nothing pins the key: if it is deleted later, the scope still counts as open and its calls
    // return kErrorFileNotFound.
    m_Store = std::move(store);
}

KeyScope KeyScope::Create(RegistryRoot root, std::string_view keyPath, std::shared_ptr<RegistryStore> store) {
    if (!store)
        store = DefaultRegistryStore();
    KeyScope scope;
    scope.m_Root = root;
    if (!NormalizeRegistryKeyPath(keyPath, scope.m_Path)) {
        scope.m_OpenResult = kErrorInvalidParameter;
        return scope;
    }
    // An existing key is opened as well; m_Created tells the two cases apart. The path is kept
    // normalized for all later calls.
    scope.m_OpenResult = store->CreateKey(root, scope.m_Path, &scope.m_Created);
    if (scope.m_OpenResult == kErrorSuccess)
        scope.m_Store = std::move(store);
    return scope;
}

uint32_t KeyScope::ReadValue(std::string_view valueName, RegistryValue& value) const {
    return m_Store ? m_Store->ReadValue(m_Root, m_Path, valueName, value) : kErrorInvalidHandle;
}

uint32_t KeyScope::WriteValue(std::string_view valueName, const RegistryValue& value) const {
    return m_Store ? m_Store->WriteValue(m_Root, m_Path, valueName, value) : kErrorInvalidHandle;
}

uint32_t KeyScope::DeleteValue(std::string_view valueName) const {
    return m_Store ? m_Store->DeleteValue(m_Root, m_Path, valueName) : kErrorInvalidHandle;
}

uint32_t KeyScope::EnumerateSubKeys(std::vector<std::string>& names) const {
    // Cleared here too, because a scope that is not open never reaches the store's own clearing.
    names.clear();
    return m_Store ? m_Store->EnumerateSubKeys(m_Root, m_Path, names) : kErrorInvalidHandle;
}

uint32_t KeyScope::EnumerateValues(std::vector<RegistryNamedValue>& values) const {
    values.clear();
    return m_Store ? m_Store->EnumerateValues(m_Root, m_Path, values) : kErrorInvalidHandle;
}

}  // namespace platform
