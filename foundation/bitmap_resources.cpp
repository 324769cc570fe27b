/*
 * Finds a bitmap resource in the current module and decodes the front of a packed DIB: the info
 * header, then the colour table that follows it. CreateDibPalette relies on ReadDibHeader for the
 * header checks. Missing data shows up as an empty span, which ReadDibHeader answers with nullopt.
 */
#include "foundation/bitmap_resources.h"

#include <algorithm>

#include "foundation/resource_strings.h"

namespace {

uint32_t Read32(std::span<const uint8_t> data, size_t offset) {
    // Little-endian: bytes 28 00 00 00 give 40. The span does not check its index, so the caller
    // must make sure four bytes exist at offset.
    return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
           static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
}

constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxPaletteEntries = 256;

}  // namespace

std::span<const uint8_t> LoadBitmapResourceData(uint32_t id) {
    const ResourceModule* module = GetCurrentResourceModule();
    return module != nullptr ? module->FindBinaryResource(ResourceType::Bitmap, id) : std::span<const uint8_t>();
}

std::optional<DibHeader> ReadDibHeader(std::span<const uint8_t> packed) {
    if (packed.size() < kInfoHeaderSize)
        return std::nullopt;
    DibHeader header;
    header.headerSize = Read32(packed, 0);
    // Longer headers are accepted because only their first 40 bytes are read; the stated size
    // still matters, as the colour table starts right after it.
    if (header.headerSize < kInfoHeaderSize || header.headerSize > packed.size())
        return std::nullopt;
    // Read as signed: a negative height marks a DIB stored top row first.
    header.width = static_cast<int32_t>(Read32(packed, 4));
    header.height = static_cast<int32_t>(Read32(packed, 8));
    header.bitCount = static_cast<uint16_t>(packed[14] | packed[15] << 8);
    header.compression = Read32(packed, 16);
    header.usedColours = Read32(packed, 32);
    return header;
}

std::optional<DibPalette> CreateDibPalette(std::span<const uint8_t> packed, uint32_t& tableSize) {
    // Cleared first, so the caller sees 0 when the header is refused.
    tableSize = 0;
    const std::optional<DibHeader> header = ReadDibHeader(packed);
    if (!header)
        return std::nullopt;
    uint32_t entries = 0;
    // A stated colour count wins over the bit depth. With a count of 0, 4 bits give 16 entries and
    // 4 << 4 = 64 bytes, while 24 bits give an empty palette rather than nullopt.
    if (header->usedColours != 0) {
        entries = header->usedColours;
        tableSize = 4 * entries;
    } else if (header->bitCount <= 8) {
        switch (header->bitCount) {
        case 1: entries = 2; break;
        case 2: entries = 4; break;
        case 4: entries = 16; break;
        case 8: entries = 256; break;
        default: break;
        }
        tableSize = 4u << header->bitCount;
    }
    // A table that runs past the data is refused (a forged count cannot make us read beyond it).
    if (static_cast<uint64_t>(header->headerSize) + tableSize > packed.size()) {
        tableSize = 0;
        return std::nullopt;
    }
    // A count above 256 exceeds the palette: the palette keeps the first 256.
    DibPalette palette;
    const size_t table = header->headerSize;
    // tableSize keeps the full table length: a count of 300 gives 1200 bytes but 256 palette
    // entries.
    for (uint32_t i = 0; i < std::min(entries, kMaxPaletteEntries); ++i) {
        const size_t at = table + 4 * i;
        // The table stores blue, green, red: bytes 10 20 30 00 become {30, 20, 10, 0}.
        palette.entries.push_back({packed[at + 2], packed[at + 1], packed[at], 0});
    }
    return palette;
}
