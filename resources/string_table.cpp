/*
 * Looks up a program text by binary search over the id-sorted table; on a miss the caller's text
 * stays untouched.
 */
#include "resources/string_table.h"

#include <algorithm>

bool FindProgramString(uint32_t id, std::string_view& text) {
    const auto table = ProgramStringTable();
    const auto it = std::lower_bound(table.begin(), table.end(), id,
                                     [](const StringTableEntry& e, uint32_t key) { return e.id < key; });
    if (it == table.end() || it->id != id)
        return false;
    text = it->text;
    return true;
}
