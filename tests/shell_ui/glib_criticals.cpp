/*
 * Puts a counting step in front of GLib's default log writer, with both GLib functions looked up
 * by name at run time. A message reaching the step has its level tested, is counted and its text
 * kept if critical or warning, and then goes on to the default writer. Logging threads and readers
 * share two atomic counts and a text under a mutex.
 */
#include "glib_criticals.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/ui/gtk_call.h"

namespace glib_log {
namespace {

// GLib's own layout of a structured log field and its writer's signature.
struct LogField {
    const char* key;
    const void* value;
    // Negative when the value is a null-terminated string, otherwise its size in bytes.
    std::ptrdiff_t length;
};
using Writer = int (*)(int level, const LogField* fields, std::size_t count, void* data);
using SetWriter = void (*)(Writer writer, void* data, void (*release)(void*));

constexpr int kLevelCritical = 1 << 3;
constexpr int kLevelWarning = 1 << 4;

std::atomic<int> g_Criticals{-1};
std::atomic<int> g_Problems{-1};
// Written by whichever thread logs; read by the test thread once the windows have settled.
std::mutex g_LastLock;
std::string g_Last;
Writer g_DefaultWriter = nullptr;

int CountingWriter(int level, const LogField* fields, std::size_t count, void* data) {
    if ((level & kLevelCritical) != 0)
        ++g_Criticals;
    // A critical raises both counts, a warning only this one: one of each gives 1 and 2.
    if ((level & (kLevelCritical | kLevelWarning)) != 0) {
        ++g_Problems;
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].value != nullptr)
                text = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                            : std::string(static_cast<const char*>(fields[i].value),
                                                          static_cast<std::size_t>(fields[i].length));
        const std::lock_guard<std::mutex> lock(g_LastLock);
        // Without a MESSAGE field this clears the earlier text.
        g_Last = std::move(text);
    }
    return g_DefaultWriter(level, fields, count, data);
}

}  // namespace

void InstallCriticalCounter() {
    const auto setWriter = GtkCall<SetWriter>("g_log_set_writer_func");
    // Set before the writer is installed, as CountingWriter calls it unchecked.
    g_DefaultWriter = GtkCall<Writer>("g_log_writer_default");
    if (setWriter == nullptr || g_DefaultWriter == nullptr)
        return;
    // Zeroed before installation, so no counted message is wiped.
    g_Criticals = 0;
    g_Problems = 0;
    setWriter(&CountingWriter, nullptr, nullptr);
}

int CriticalCount() { return g_Criticals.load(); }

int CriticalOrWarningCount() { return g_Problems.load(); }

std::string LastCriticalOrWarning() {
    const std::lock_guard<std::mutex> lock(g_LastLock);
    return g_Last;
}

}  // namespace glib_log
