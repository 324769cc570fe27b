#pragma once
// How the Kestrun process ends. Every way out removes the socket file this host made (never one
// another host listens on) and leaves with _exit: connection threads may still be inside the
// plug-in, so neither static destructors nor the unloading of the plug-in may run under them.
// A fatal signal (a plug-in that crashes) is reported on the error pipe and to stderr (and the
// trace file while tracing is on) before the process ends the way the signal would end it.

#include <string>

class ErrorPipe;

// Records the socket file just made by this host (its device and inode) as the one to remove.
void ArmSocketFileRemoval(const std::string& path);

// Removes the armed socket file when it is still the one this host made. Async-signal-safe.
void RemoveSocketFile();

// Removes the socket file and ends the process with `code` at once.
[[noreturn]] void EndHostProcess(int code);

// Installs the fatal-signal report (once): the line goes to the error pipe the client handed
// over, if any, then to the process-wide fault report. A plug-in calling exit() still removes
// the socket file.
void InstallHostCrashReport(const ErrorPipe& errors);
