/*
 * Keeps at most one waiting close: Request merges later ones into it, and TakeDue hands it out
 * once.
 */
#include "shell/deferred_close.h"

bool CDeferredClose::Request(bool force, bool modalWorkRuns) {
    if (!modalWorkRuns)
        return true;
    m_Pending = force || m_Pending.value_or(false);
    return false;
}

std::optional<bool> CDeferredClose::TakeDue(bool modalWorkRuns) {
    if (modalWorkRuns || !m_Pending)
        return std::nullopt;
    // Copied before the reset, which would otherwise lose the force flag.
    const std::optional<bool> due = m_Pending;
    m_Pending.reset();
    return due;
}
