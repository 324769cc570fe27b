#pragma once
// The status the window program ends with where it is not the toolkit's: 0 after a normal end,
// kExitNoLogin when nobody is logged in (the login at the start or the one after the security
// administrator was cancelled or refused). The toolkit's own 255 stays for a start that could
// not reach the display or ended at another step.

inline constexpr int kExitNoLogin = 3;

// Recorded by the step that ends the program; 0 until then. Window thread only.
void SetProgramExitStatus(int status);
int ProgramExitStatus();
