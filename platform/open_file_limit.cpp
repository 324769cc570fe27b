/*
 * Raises the process's soft descriptor limit to its hard one and keeps the earlier value in an
 * atomic, which stays zero unless setrlimit succeeded.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <atomic>

namespace platform {

namespace {

// The soft limit before the raise (0: not raised).
std::atomic<uint64_t> gSoftLimitBeforeRaise{0};

uint64_t AsLimit(rlim_t value) { return value == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(value); }

}  // namespace

bool RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    // A repeated call returns here while the limits still match, so the remembered value is not
    // overwritten with the raised one.
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    const rlim_t found = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    gSoftLimitBeforeRaise.store(AsLimit(found));
    return true;
}

uint64_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return AsLimit(limit.rlim_cur);
}

uint64_t StartedProgramOpenFileLimit() { return gSoftLimitBeforeRaise.load(); }

}  // namespace platform
