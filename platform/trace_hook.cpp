/*
 * Keeps one process-wide hook in an atomic pointer, without a lock.
 */
#include "platform/trace_hook.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<TraceHook> g_traceHook{nullptr};
}  // namespace

TraceHook SetTraceHook(TraceHook hook) { return g_traceHook.exchange(hook); }

bool IsTraceHookSet() { return g_traceHook.load(std::memory_order_relaxed) != nullptr; }

void ReportTrace(const std::string& line) {
    // Loaded once, so the pointer cannot become null between test and call.
    if (TraceHook hook = g_traceHook.load()) {
        hook(line.c_str());
    }
}

}  // namespace platform
