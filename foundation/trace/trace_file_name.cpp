// Where the trace file lives: the folder an administrator stored under HKLM "Paths", else the
// user's state folder.

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/trace/trace_state.h"
#include "platform/registry_store.h"
#include "platform/runtime_dir.h"

namespace trace_internal {
namespace {

constexpr const char kTraceFileName[] = "DNC_TRACE.TXT";
constexpr const char* kPathsKeys[] = {"SOFTWARE\\WOW6432Node\\Zorvanta\\Paths", "SOFTWARE\\Zorvanta\\Paths"};
constexpr const char kPathsValue[] = "Paths";
constexpr size_t kPathsValueLimit = 511;  // what the 512-byte read buffer holds

// The registry name once found; kept (never freed) for the rest of the process.
std::atomic<const std::string*> g_cachedName{nullptr};
std::mutex g_lookupLock;
// Set while this thread reads the registry, and while it writes a line the platform reported: such
// a line takes the cached or default name instead of looking up (again).
thread_local bool t_skipLookup = false;

std::string DefaultTraceFileName() { return platform::StateFolder() + "/" + kTraceFileName; }

// The folder text of the "Paths" value: the raw bytes of any type up to the first NUL.
bool ReadPathsFolder(std::string& folder) {
    auto store = platform::DefaultRegistryStore();
    if (!store)
        return false;
    for (const char* key : kPathsKeys) {
        if (!store->KeyExists(platform::RegistryRoot::LocalMachine, key))
            continue;
        platform::RegistryValue value;
        if (store->ReadValue(platform::RegistryRoot::LocalMachine, key, kPathsValue, value) != 0)
            return false;
        const auto& bytes = value.RawBytes();
        if (bytes.size() > kPathsValueLimit + 1)
            return false;  // larger than the read buffer
        folder.assign(bytes.begin(), bytes.end());
        folder = folder.c_str();
        return true;
    }
    return false;
}

void LookUpTraceFileName() {
    if (g_cachedName.load() != nullptr || t_skipLookup)
        return;
    std::lock_guard<std::mutex> guard(g_lookupLock);
    if (g_cachedName.load() != nullptr)
        return;
    std::string folder;
    bool found = false;
    {
        ScopedNoRegistryLookup reading;
        try {
            found = ReadPathsFolder(folder);
        } catch (...) {
            found = false;
        }
    }
    // An empty folder names no place: keep using the default and look again next time.
    if (!found || folder.empty())
        return;
    // The stored folder is meant to end with a separator; one is added when it does not.
    if (folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    g_cachedName.store(new std::string(folder + kTraceFileName));
}

}  // namespace

ScopedNoRegistryLookup::ScopedNoRegistryLookup() : m_Previous(t_skipLookup) { t_skipLookup = true; }

ScopedNoRegistryLookup::~ScopedNoRegistryLookup() { t_skipLookup = m_Previous; }

std::string TraceFileName() {
    LookUpTraceFileName();
    if (const std::string* cached = g_cachedName.load())
        return *cached;
    return DefaultTraceFileName();
}

void ForgetTraceFileName() {
    std::lock_guard<std::mutex> guard(g_lookupLock);
    delete g_cachedName.exchange(nullptr);  // tests only: no writer runs meanwhile
}

void PrepareDefaultTraceFolder(const std::string& fileName) {
    if (g_cachedName.load() != nullptr)
        return;
    if (fileName != DefaultTraceFileName())
        return;
    platform::CreateFolders(platform::StateFolder(), 0700);
}

}  // namespace trace_internal
