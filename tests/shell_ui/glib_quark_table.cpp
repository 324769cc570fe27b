#include "glib_quark_table.h"

#if defined(__SANITIZE_ADDRESS__)
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/ui/gtk_call.h"

// The sanitizer runtime's allocator queries (GCC ships no header for them).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace glib_quarks {

#if defined(__SANITIZE_ADDRESS__)
namespace {

using QuarkToString = const char* (*)(unsigned quark);

// The quarks compared: enough to tell the table from any other block.
constexpr unsigned kCompared = 32;

// Whether the heap block at address is the quark table: entry 0 is empty, entry n the string of
// quark n.
bool IsQuarkTable(std::uintptr_t address, QuarkToString toString) {
    const void* block = reinterpret_cast<const void*>(address);
    if (address == 0 || address % alignof(const char*) != 0 || __sanitizer_get_ownership(block) == 0)
        return false;
    const std::size_t entries = __sanitizer_get_allocated_size(block) / sizeof(const char*);
    const auto* table = static_cast<const char* const*>(block);
    if (entries < 2 || table[0] != nullptr)
        return false;
    unsigned quark = 1;
    for (; quark < kCompared && quark < entries; ++quark) {
        const char* text = toString(quark);
        if (text == nullptr)
            break;
        if (table[quark] != text)
            return false;
    }
    return quark > 1;
}

struct Search {
    QuarkToString toString = nullptr;
    const void* found = nullptr;
};

// GLib holds the table's address in its own writable data.
int SearchGlib(dl_phdr_info* info, std::size_t, void* data) {
    auto& search = *static_cast<Search*>(data);
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libglib-2.0.so") == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && search.found == nullptr; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0)
            continue;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        for (std::uintptr_t at = (begin + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t) * sizeof(std::uintptr_t);
             at + sizeof(std::uintptr_t) <= end; at += sizeof(std::uintptr_t)) {
            const std::uintptr_t value = *reinterpret_cast<const std::uintptr_t*>(at);
            if (IsQuarkTable(value, search.toString)) {
                search.found = reinterpret_cast<const void*>(value);
                break;
            }
        }
    }
    return 1;
}

}  // namespace

bool KeepFirstTable() {
    Search search;
    search.toString = GtkCall<QuarkToString>("g_quark_to_string");
    if (search.toString == nullptr)
        return false;
    dl_iterate_phdr(&SearchGlib, &search);
    if (search.found == nullptr)
        return false;
    __lsan_ignore_object(search.found);
    return true;
}
#else
bool KeepFirstTable() { return false; }
#endif

}  // namespace glib_quarks
