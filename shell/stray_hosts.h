#pragma once
// Ending protocol-host processes left over from an earlier run. Only processes of this user
// whose executable is our own Kestrun are touched: a program that merely shares the name, or
// another user's host, is never signalled.

#include <cstdint>
#include <string>

inline constexpr uint32_t kStrayHostWaitMs = 5000;

// Kills (SIGKILL) every process of the calling user, other than the calling process, whose
// executable is `kestrunPath` (compared after resolving links; a host whose file was replaced
// since it started counts too), and waits up to `waitMs` for each. Answers how many ended, or
// -1 when the process list cannot be read. An empty or missing path ends nothing.
int TerminateStrayHosts(const std::string& kestrunPath, uint32_t waitMs = kStrayHostWaitMs);

// True when the host mode value ("Kestrun.EXE mode") asks for hosts to be left running
// ("SINGLE" anywhere in it, any letter case).
bool IsSingleHostMode(const std::string& hostMode);
