#pragma once
// Bitmap resources: packed device-independent bitmaps (a BITMAPINFOHEADER, its colour table,
// then the pixel rows) found in the current resource module, and the palette of such a bitmap.
// Drawing and PNG decoding belong to the window layer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The bitmap resource of that id in the calling thread's current resource module (no fallback
// to the program's own module); empty when there is none.
std::span<const uint8_t> LoadBitmapResourceData(uint32_t id);

// The fields of a packed bitmap's header that drawing needs.
struct DibHeader {
    int32_t width = 0;
    int32_t height = 0;  // negative: rows top-down
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0: plain RGB rows (the only kind drawn)
    uint32_t usedColours = 0;
    uint32_t headerSize = 0;
};

// Reads the header; nothing when the data is too short or the header size is not plausible.
std::optional<DibHeader> ReadDibHeader(std::span<const uint8_t> packed);

struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

struct DibPalette {
    uint16_t version = 0x300;
    std::vector<PaletteEntry> entries;  // at most 256
};

// The palette of the bitmap's colour table: the used-colour count when not 0, else 2, 4, 16 or
// 256 entries for 1, 2, 4 or 8 bits per pixel and none above; the table's size in bytes goes to
// tableSize (4 per used colour, or 4 << bits up to 8 bits, else 0). Nothing for data that holds
// no header or is shorter than its table.
std::optional<DibPalette> CreateDibPalette(std::span<const uint8_t> packed, uint32_t& tableSize);
