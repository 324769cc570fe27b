#pragma once
// The trace state of this module (private to the trace library).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace trace_internal {

struct TraceState {
    // Lives for the whole process: switching tracing off never frees it under a writer that has
    // already seen the mode on.
    std::recursive_mutex lock;
    // 1 = on; writers act only when it is exactly 1.
    std::atomic<int> mode{0};
    std::atomic<int> headerWritten{0};
    // Nesting depth; changed only under the lock.
    int depth = 0;
    // The trace file, checked when it was opened and kept open for the next lines, under the
    // lock: its name, descriptor (-1: none) and identity.
    std::string openName;
    int openFd = -1;
    uint64_t openDevice = 0;
    uint64_t openInode = 0;
};

// Closes the kept trace file (under the lock).
void CloseKeptTraceFile(TraceState& state);

// This module's state; its address is the module's Log ID. Never destroyed, so threads that
// trace during process exit still find it.
TraceState& State();
uint32_t LogId();

// The trace file name: the cached registry name once found, else the default file in the
// per-user state folder. Looks the registry up again while nothing has been found.
std::string TraceFileName();
// While it lives, TraceFileName on this thread does not read the registry (cached or default
// name only). Lines the platform layer reports may come from inside the registry store, with its
// lock held: reading the registry there would wait for that lock.
class ScopedNoRegistryLookup {
public:
    ScopedNoRegistryLookup();
    ~ScopedNoRegistryLookup();
    ScopedNoRegistryLookup(const ScopedNoRegistryLookup&) = delete;
    ScopedNoRegistryLookup& operator=(const ScopedNoRegistryLookup&) = delete;

private:
    bool m_Previous;
};
// Forgets the cached registry name (tests).
void ForgetTraceFileName();
// Creates the folder of the default trace file when the name is the default one.
void PrepareDefaultTraceFolder(const std::string& fileName);

}  // namespace trace_internal
