#pragma once
// Process-wide state (the settings object, caches, loaded security data, the plug-in library,
// one-shot latches...) put back to its first-use condition in one call. The library that owns a
// piece of such state registers how to reset it, with a ProcessStateReset object at namespace
// scope in the file that holds the state: the reset is there exactly when the state is linked
// into the program.
//
// ResetProcessState is for tests (tests/support/scoped_process_state.h runs it around each test)
// and for nothing else: call it on the main thread while no other thread of ours runs.

// Registers a reset for the life of the process; order of registration is order of resetting.
class ProcessStateReset {
public:
    ProcessStateReset(const char* what, void (*reset)());
};

// Runs every registered reset.
void ResetProcessState();
