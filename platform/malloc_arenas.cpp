#include "platform/malloc_arenas.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

namespace {

// A bound the C library takes: a whole number of at least one (decimal, 0x hexadecimal or 0 octal,
// as its own parser reads it). An empty or malformed value is ignored by the library.
bool IsArenaBound(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const std::string copy(text);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    return end != nullptr && *end == '\0' && value >= 1;
}

}  // namespace

bool MallocArenaBoundChosen(const char* arenaMax, const char* tunables) {
    if (arenaMax != nullptr && IsArenaBound(arenaMax))
        return true;
    if (tunables == nullptr)
        return false;
    // NAME=VALUE entries separated by colons.
    constexpr std::string_view kName = "glibc.malloc.arena_max=";
    std::string_view rest(tunables);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (entry.starts_with(kName) && IsArenaBound(entry.substr(kName.size())))
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

bool BoundMallocArenas() {
    if (MallocArenaBoundChosen(std::getenv("MALLOC_ARENA_MAX"), std::getenv("GLIBC_TUNABLES")))
        return false;
    return ::mallopt(M_ARENA_MAX, kMallocArenaLimit) == 1;
}

size_t MallocArenaCount() {
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = ::open_memstream(&text, &size);
    if (!stream)
        return 0;
    const bool written = ::malloc_info(0, stream) == 0;
    std::fclose(stream);
    size_t count = 0;
    if (written && text)
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
            ++count;
    std::free(text);
    return count;
}

}  // namespace platform
