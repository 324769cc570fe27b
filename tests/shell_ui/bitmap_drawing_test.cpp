/*
 * Tests two ways a picture reaches the screen, with the input bytes built in memory. The drawing
 * test stretches a small packed bitmap onto a memory DC, then reads pixels back from the target.
 * The loading test fills a map-backed module and makes it the thread's resource module, which has
 * to happen before pictures are looked up by number.
 */
#include "shell/ui/bitmap_drawing.h"

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <map>

#include "foundation/resource_strings.h"
#include "gui_test_support.h"

namespace {

class BinaryModule : public ResourceModule {
public:
    std::optional<std::string> FindString(uint32_t) const override { return std::nullopt; }
    // The span points into the vector held by the map, so it stays valid only while that entry is
    // neither changed nor erased.
    std::span<const uint8_t> FindBinaryResource(ResourceType type, uint32_t id) const override {
        const auto it = resources.find({type, id});
        return it == resources.end() ? std::span<const uint8_t>() : std::span<const uint8_t>(it->second);
    }
    std::map<std::pair<ResourceType, uint32_t>, std::vector<uint8_t>> resources;
};

// A 2x2 bitmap, 8 bits per pixel, two colours: red on the bottom row, blue on the top row.
std::vector<uint8_t> TwoColourDib() {
    // Header fields are little-endian and their values fit the low byte, so the zero fill supplies
    // the rest. The whole is 40 + 8 + 8 = 56 bytes.
    std::vector<uint8_t> data(40, 0);
    data[0] = 40;
    data[4] = 2;
    data[8] = 2;
    data[12] = 1;
    data[14] = 8;
    data[32] = 2;                                          // two used colours
    const uint8_t table[] = {0, 0, 255, 0, 255, 0, 0, 0};  // 0: red, 1: blue (stored B, G, R)
    data.insert(data.end(), std::begin(table), std::end(table));
    const uint8_t rows[] = {0, 0, 0, 0, 1, 1, 0, 0};  // bottom-up, 4-byte aligned rows
    data.insert(data.end(), std::begin(rows), std::end(rows));
    return data;
}

TEST(BitmapDrawing, APackedBitmapIsDrawnStretchedWithItsOwnColours) {
    wxBitmap target(8, 8, 24);
    wxMemoryDC dc(target);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    EXPECT_EQ(DrawDibStretched(dc, TwoColourDib(), 0, 0, 8, 8, 2, 2), 2);
    // The bitmap must leave the DC before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    const wxImage drawn = target.ConvertToImage();
    // Stretching 2x2 to 8x8 turns each source pixel into a 4x4 block: (1, 1) lies in the top left
    // one, (6, 6) in the bottom right.
    EXPECT_EQ(wxColour(drawn.GetRed(1, 1), drawn.GetGreen(1, 1), drawn.GetBlue(1, 1)), *wxBLUE);
    EXPECT_EQ(wxColour(drawn.GetRed(6, 6), drawn.GetGreen(6, 6), drawn.GetBlue(6, 6)), *wxRED);

    std::vector<uint8_t> compressed = TwoColourDib();
    compressed[16] = 1;  // run-length compressed: not drawn
    wxBitmap other(4, 4, 24);
    wxMemoryDC otherDc(other);
    EXPECT_EQ(DrawDibStretched(otherDc, compressed, 0, 0, 4, 4, 2, 2), 0);
}

TEST(BitmapDrawing, APictureIsFoundAsPngElseAsRawData) {
    wxInitAllImageHandlers();
    wxImage picture(3, 2);
    picture.SetRGB(wxRect(0, 0, 3, 2), 10, 20, 30);
    wxMemoryOutputStream out;
    ASSERT_TRUE(picture.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<uint8_t> png(out.GetSize());
    out.CopyTo(png.data(), png.size());

    BinaryModule module;
    // Number 380 exists only as RcData, so loading it proves the fallback.
    module.resources[std::make_pair(ResourceType::RcData, 380u)] = png;
    module.resources[std::make_pair(ResourceType::Png, 383u)] = png;
    module.resources[std::make_pair(ResourceType::Png, 384u)] = {1, 2, 3};
    SetThreadResourceModule(&module);
    const wxBitmap fromRaw = LoadPngResourceBitmap(380);
    ASSERT_TRUE(fromRaw.IsOk());
    EXPECT_EQ(fromRaw.GetSize(), wxSize(3, 2));
    EXPECT_TRUE(LoadPngResourceBitmap(383).IsOk());
    EXPECT_FALSE(LoadPngResourceBitmap(384).IsOk());  // does not decode
    EXPECT_FALSE(LoadPngResourceBitmap(999).IsOk());
    SetThreadResourceModule(nullptr);
}

}  // namespace
