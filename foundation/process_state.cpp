/*
 * Keeps a mutex-guarded list of reset functions, filled by ProcessStateReset constructors and run
 * in order by ResetProcessState.
 */
#include "foundation/process_state.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Resets {
    std::mutex lock;
    std::vector<std::pair<const char*, void (*)()>> entries;
};

Resets& Registered() {
    // Never destroyed: registrations run during static initialisation in any order.
    static auto* resets = new Resets;
    return *resets;
}

}  // namespace

ProcessStateReset::ProcessStateReset(const char* what, void (*reset)()) {
    Resets& resets = Registered();
    std::lock_guard<std::mutex> lock(resets.lock);
    // Only the pointers are stored, so the text behind what must outlive the list.
    resets.entries.emplace_back(what, reset);
}

void ResetProcessState() {
    std::vector<std::pair<const char*, void (*)()>> entries;
    {
        Resets& resets = Registered();
        std::lock_guard<std::mutex> lock(resets.lock);
        // Copied so that the resets run without the lock; a reset that registered another one
        // would otherwise deadlock on this mutex.
        entries = resets.entries;
    }
    for (const auto& entry : entries)
        entry.second();
}
