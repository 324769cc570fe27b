#include "glib_criticals.h"

#include <atomic>
#include <cstddef>

#include "foundation/ui/gtk_call.h"

namespace glib_log {
namespace {

// GLib's own layout of a structured log field and its writer's signature.
struct LogField {
    const char* key;
    const void* value;
    std::ptrdiff_t length;
};
using Writer = int (*)(int level, const LogField* fields, std::size_t count, void* data);
using SetWriter = void (*)(Writer writer, void* data, void (*release)(void*));

constexpr int kLevelCritical = 1 << 3;

std::atomic<int> g_Criticals{-1};
Writer g_DefaultWriter = nullptr;

int CountingWriter(int level, const LogField* fields, std::size_t count, void* data) {
    if ((level & kLevelCritical) != 0)
        ++g_Criticals;
    return g_DefaultWriter(level, fields, count, data);
}

}  // namespace

void InstallCriticalCounter() {
    const auto setWriter = GtkCall<SetWriter>("g_log_set_writer_func");
    g_DefaultWriter = GtkCall<Writer>("g_log_writer_default");
    if (setWriter == nullptr || g_DefaultWriter == nullptr)
        return;
    g_Criticals = 0;
    setWriter(&CountingWriter, nullptr, nullptr);
}

int CriticalCount() { return g_Criticals.load(); }

}  // namespace glib_log
