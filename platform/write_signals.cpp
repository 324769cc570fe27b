/*
 * Turns fatal write signals into ordinary errno failures.
 */
#include "platform/write_signals.h"

#include <signal.h>

namespace platform {

// SIG_IGN survives exec, so a started program inherits it unless reset.
void IgnoreWriteSignals() noexcept {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
