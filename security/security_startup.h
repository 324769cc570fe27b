// The start-up security state: run at start-up and again after the security administrator
// program has ended.
#pragma once

// Sets the security flags and the login state of the settings object:
// - no security data file, or a file without users: flags 4 (everything allowed), no login
//   state, answers true;
// - users present: the login dialog; accepted gives flags 1 and the login state, answers true;
//   cancelled drops the login state and answers false (the program ends);
// - until one of those answers the flags are kSecurityLoginPending: nothing is allowed, so a
//   cancelled or refused login never leaves the program running with everything allowed;
// - a data file that exists but cannot be read, is damaged or is newer than this program: the
//   user is told, no login state is kept and the answer is false, as for a cancelled login, so
//   that a broken file never switches the permissions off.
// The file is read afresh on every run, so changes of the security administrator count at once.
bool InitializeSecurity();
