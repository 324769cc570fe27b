#pragma once
// The program's string table, generated at build time from resources/strings.tsv.

#include <cstdint>
#include <span>
#include <string_view>

struct StringTableEntry {
    uint32_t id;
    std::string_view text;
};

// Every entry, sorted by id, each id once.
std::span<const StringTableEntry> ProgramStringTable();
// The text of id; false when the table has no such id.
bool FindProgramString(uint32_t id, std::string_view& text);
