/*
 * Checks how a colour palette is read out of a packed bitmap and where bitmap bytes are looked up.
 * PackedDib builds the input in memory, so each test can choose the bit depth, the used-colour
 * count and the real table length separately, even when they contradict each other.
 * CreateDibPalette answers twice: with the palette, and through its reference argument with the
 * colour table's size in bytes. The last test swaps the thread's resource module for a map-backed
 * one and puts it back.
 */
#include "foundation/bitmap_resources.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/resource_strings.h"

namespace {

// A packed bitmap: 40-byte header, `tableEntries` colour-table entries (blue, green, red, 0).
std::vector<uint8_t> PackedDib(int width, int height, uint16_t bits, uint32_t used, uint32_t tableEntries) {
    std::vector<uint8_t> data(40, 0);
    // Writes a 32-bit value lowest byte first, as the header stores it: 300 becomes 2C 01 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(height));
    data[12] = 1;
    data[14] = static_cast<uint8_t>(bits);
    put32(32, used);
    // The three colours of an entry differ by one so that a mix-up of their order shows. The
    // values wrap above 255, which matters just for the 300-entry table.
    for (uint32_t i = 0; i < tableEntries; ++i) {
        data.push_back(static_cast<uint8_t>(i));      // blue
        data.push_back(static_cast<uint8_t>(i + 1));  // green
        data.push_back(static_cast<uint8_t>(i + 2));  // red
        data.push_back(0);
    }
    data.resize(data.size() + 64, 0);  // some pixel bytes
    return data;
}

TEST(BitmapResources, PaletteSizeFollowsTheUsedCountOrTheBitsPerPixel) {
    struct Case {
        uint16_t bits;
        uint32_t used;
        size_t entries;
        uint32_t table;
    };
    // A used count of 0 means the full table for the depth: 8 bits give 2^8 = 256 entries of 4
    // bytes, so 1024. A count of 16 overrides that and gives 64 bytes. At 24 and 32 bits there is
    // no table, yet an empty palette is still returned.
    for (const Case& c : {Case{8, 0, 256, 1024}, Case{8, 16, 16, 64}, Case{4, 0, 16, 64}, Case{1, 0, 2, 8},
                          Case{24, 0, 0, 0}, Case{32, 0, 0, 0}}) {
        const auto dib = PackedDib(2, 2, c.bits, c.used, c.table / 4);
        // Starts at a value no case expects, so the 0 of the 24-bit and 32-bit cases must have
        // been written by the call.
        uint32_t table = 99;
        const auto palette = CreateDibPalette(dib, table);
        ASSERT_TRUE(palette) << c.bits << "/" << c.used;
        EXPECT_EQ(palette->version, 0x300);
        EXPECT_EQ(palette->entries.size(), c.entries) << c.bits << "/" << c.used;
        EXPECT_EQ(table, c.table) << c.bits << "/" << c.used;
    }
    // Entries take red, green and blue from the table's blue, green, red order.
    uint32_t table = 0;
    const auto palette = CreateDibPalette(PackedDib(2, 2, 8, 3, 3), table);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->entries[1].red, 3);
    EXPECT_EQ(palette->entries[1].green, 2);
    EXPECT_EQ(palette->entries[1].blue, 1);
}

TEST(BitmapResources, DamagedDataGivesNoPalette) {
    // Non-zero at the start, to show that a failed call also clears the size.
    uint32_t table = 7;
    EXPECT_FALSE(CreateDibPalette({}, table));
    EXPECT_EQ(table, 0u);
    // A used-colour count whose table runs past the data, and more colours than a palette holds.
    auto dib = PackedDib(2, 2, 8, 100000, 0);
    // 100000 entries would need 400000 bytes, while just 64 follow the header.
    EXPECT_FALSE(CreateDibPalette(dib, table));
    dib = PackedDib(2, 2, 8, 300, 300);
    const auto big = CreateDibPalette(dib, table);
    ASSERT_TRUE(big);
    // The palette stops at 256 entries, but the size still covers all 300 (300 * 4 = 1200),
    // because the pixels begin after the whole table.
    EXPECT_EQ(big->entries.size(), 256u);
    EXPECT_EQ(table, 1200u);
}

class BinaryModule : public ResourceModule {
public:
    std::optional<std::string> FindString(uint32_t) const override { return std::nullopt; }
    std::span<const uint8_t> FindBinaryResource(ResourceType type, uint32_t id) const override {
        const auto it = resources.find({type, id});
        // The span points into the map's vector and owns nothing, so the entry must stay unchanged
        // while a caller reads it.
        return it == resources.end() ? std::span<const uint8_t>() : std::span<const uint8_t>(it->second);
    }
    std::map<std::pair<ResourceType, uint32_t>, std::vector<uint8_t>> resources;
};

TEST(BitmapResources, BitmapsComeFromTheCurrentModuleOnly) {
    BinaryModule language;
    const std::vector<uint8_t> banner = PackedDib(1, 1, 24, 0, 0);
    language.resources[std::make_pair(ResourceType::Bitmap, 285u)] = banner;
    EXPECT_TRUE(LoadBitmapResourceData(285).empty());  // the program module holds no bitmaps
    SetThreadResourceModule(&language);
    EXPECT_EQ(LoadBitmapResourceData(285).size(), banner.size());
    EXPECT_TRUE(LoadBitmapResourceData(293).empty());
    // The module is a local variable, so the thread's pointer to it has to be cleared before the
    // test returns.
    SetThreadResourceModule(nullptr);
}

}  // namespace
