#pragma once
// Puts the process-wide state of every library linked into the test (the settings object,
// registry caches, security data, menu permissions, the plug-in library, latches...) back to its
// first-use condition when the scope begins and again when it ends. Make it the first member of
// a fixture, so the fixture's own set-up comes after the reset and its tear-down before it.
// Each library registers its own reset (foundation/process_state.h).

#include "foundation/process_state.h"

namespace test_support {

class ScopedProcessState {
public:
    ScopedProcessState() { ResetProcessState(); }
    ~ScopedProcessState() { ResetProcessState(); }
    ScopedProcessState(const ScopedProcessState&) = delete;
    ScopedProcessState& operator=(const ScopedProcessState&) = delete;
};

}  // namespace test_support
