#include "platform/malloc_arenas.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

bool BoundMallocArenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr)
        return false;
    if (const char* tunables = std::getenv("GLIBC_TUNABLES"); tunables && std::strstr(tunables, "arena_max"))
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
