// The one way the platform layer reports what it noticed (damaged files, refused peers, exceptions
// caught at a thread boundary). The foundation trace log installs its writer here at start-up;
// until then reports go nowhere. Cheap when nothing is installed.
#pragma once

#include <string>

namespace platform {

// Receives one line of text, without a line end. Must be callable from any thread.
using TraceHook = void (*)(const char* line);

// Installs `hook` (nullptr removes it) and returns the previous one.
TraceHook SetTraceHook(TraceHook hook);
bool IsTraceHookSet();
void ReportTrace(const std::string& line);

}  // namespace platform
