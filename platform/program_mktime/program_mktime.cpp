// The program's mktime: libraries loaded with the program (libzip) reach this one instead of the
// C library's. Linked into the window program and the tests that need it, never into a library:
// every other program keeps the C library's mktime untouched.
#include <dlfcn.h>

#include <atomic>
#include <ctime>

#include "platform/local_time_zone.h"

namespace {

platform::MakeTimeFunction CLibraryMakeTime() {
    static std::atomic<platform::MakeTimeFunction> next{nullptr};
    platform::MakeTimeFunction found = next.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = reinterpret_cast<platform::MakeTimeFunction>(::dlsym(RTLD_NEXT, "mktime"));
        next.store(found, std::memory_order_release);
    }
    return found;
}

}  // namespace

// Converts with the thread's zone while a ScopedThreadMakeTimeZone lives, and is the C library's
// otherwise.
extern "C" __attribute__((visibility("default"))) std::time_t mktime(std::tm* local) noexcept {
    return platform::ProgramMakeTime(local, CLibraryMakeTime());
}
