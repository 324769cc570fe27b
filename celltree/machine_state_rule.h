#pragma once
// A machine's picture follows the states of its children: the greatest child state replaces the
// machine's own, except that a colour (1..3) or several runs (9) stays while children still run.
// The document applies it as it delivers a state hint, so every view only reads the result.

class CCellNodeBase;

// Whether a machine showing state m follows its children's greatest state c.
bool ShouldUpdateMachineState(int m, int c);

// Gives machine its children's greatest state when the rule above says so. True when it changed.
bool FollowChildStates(CCellNodeBase& machine);
