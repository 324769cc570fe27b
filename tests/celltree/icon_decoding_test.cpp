/*
 * Feeds small pictures built in memory to the SVG and PNG decoders and compares the status and the
 * RGBA pixels they return. The SVG inputs are short literals. The PNG inputs are encoded with
 * libpng from lists of pixels, and one is then taken apart and given a new data chunk made with
 * zlib, so that it is well formed but inflates far beyond its stated size.
 */
#include "celltree/icons/icon_decoding.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "celltree/icon_files.h"

namespace {

using Rgba = std::array<int, 4>;

// Encodes pixels given row by row, four channels each. libpng is called twice: with a null buffer
// it only reports the size needed, then it writes into a string of that size. The final resize
// cuts the string to the bytes really written.
std::string PngOf(int width, int height, const std::vector<Rgba>& pixels) {
    std::vector<uint8_t> rows;
    for (const Rgba& pixel : pixels)
        for (const int channel : pixel)
            rows.push_back(static_cast<uint8_t>(channel));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr));
    std::string png(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rows.data(), 0, nullptr));
    png.resize(size);
    return png;
}

// Four bytes per pixel, rows from the top without padding: in a picture 24 wide, pixel (12, 3)
// starts at (3 * 24 + 12) * 4 = 336.
Rgba PixelAt(const DecodedIcon& picture, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * picture.width + x) * 4;
    return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2], picture.rgba[at + 3]};
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kNone{0, 0, 0, 0};

// SVG: drawn at the side asked, the whole picture fitted from the top left; text that is no
// picture, or an empty one, is refused.
TEST(IconDecodingTest, AnSvgIsDrawnWholeAtTheSideAskedOrRefused) {
    DecodedIcon picture;
    // The 48 x 24 drawing is scaled by one half to fit the side of 24, so it covers 24 x 12
    // pixels: row 3 is red, row 20 lies below it.
    ASSERT_EQ(DecodeSvgIcon("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"24\">"
                            "<rect width=\"48\" height=\"24\" fill=\"#f00\"/></svg>",
                            24, picture),
              kIconDecoded);
    ASSERT_EQ(picture.width, 24);
    ASSERT_EQ(picture.height, 24);
    EXPECT_EQ(PixelAt(picture, 12, 3), kRed);    // half as high as wide: the top half
    EXPECT_EQ(PixelAt(picture, 12, 20), kNone);  // and nothing under it, black where transparent

    // The second text is well-formed SVG with nothing to draw. The picture still holds the red
    // drawing from above, so its empty pixels show that a refusal also clears an earlier result.
    for (const char* notDrawn : {"not a picture at all", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"}) {
        SCOPED_TRACE(notDrawn);
        EXPECT_EQ(DecodeSvgIcon(notDrawn, 24, picture), kIconNotDecoded);
        EXPECT_TRUE(picture.rgba.empty());
    }
}

// PNG: at its own size pixel for pixel; scaled, each colour mixed by how opaque it is, so a
// transparent pixel's colour never tints its neighbours.
TEST(IconDecodingTest, APngIsDecodedAtItsOwnSizeOrScaledWithoutBleeding) {
    // Decoding at the PNG's own size turns this into kNone: a fully transparent pixel loses its
    // colour.
    const Rgba transparentWhite{255, 255, 255, 0};
    struct Case {
        const char* what;
        int width, height;
        std::vector<Rgba> pixels;
        int side;
        std::vector<Rgba> expected;  // side x side (or the PNG's own size at side 0), row by row
    };
    // In the transparent case two red and two invisible white pixels become one: the alpha is 2 *
    // 255 / 4 = 127.5, rounded to 128, and the colour stays pure red because white has no weight.
    // A plain average would give pink.
    const Case cases[] = {
        {"its own size", 2, 2, {kRed, kBlue, transparentWhite, kRed}, 0, {kRed, kBlue, kNone, kRed}},
        {"halved", 4, 2, {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue}, 2, {kRed, kBlue, kRed, kBlue}},
        {"halved beside a transparent pixel",
         2,
         2,
         {kRed, transparentWhite, kRed, transparentWhite},
         1,
         {{255, 0, 0, 128}}},
        {"grown", 1, 1, {kBlue}, 3, std::vector<Rgba>(9, kBlue)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedIcon picture;
        ASSERT_EQ(DecodePngIcon(PngOf(c.width, c.height, c.pixels), c.side, picture), kIconDecoded);
        // Side 0 keeps the PNG's own width and height. Any other side gives a square that the
        // picture fills, so 4 x 2 becomes 2 x 2.
        const int side = c.side > 0 ? c.side : c.width;
        ASSERT_EQ(picture.width, side);
        ASSERT_EQ(picture.height, c.side > 0 ? c.side : c.height);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                EXPECT_EQ(PixelAt(picture, x, y), c.expected[static_cast<size_t>(y * picture.width + x)])
                    << "at " << x << "," << y;
    }
}

TEST(IconDecodingTest, ADamagedOrOverExpandingPngIsRefused) {
    std::string damaged = PngOf(2, 2, {kRed, kRed, kRed, kRed});
    // Removes the closing IEND chunk, which is 12 bytes long, and 8 more bytes from the end of the
    // chunk before it.
    damaged.resize(damaged.size() - 20);
    DecodedIcon picture;
    EXPECT_EQ(DecodePngIcon(damaged, 0, picture), kIconNotDecoded);
    // Only the eight signature bytes, with no chunk after them.
    EXPECT_EQ(DecodePngIcon("\x89PNG\r\n\x1a\n", 0, picture), kIconNotDecoded);

    // A 1 x 1 picture whose data inflates to 64 KiB: the rows need two bytes.
    const std::string tooMuch(64 * 1024, '\0');
    // compressBound gives the largest size the packed data can need; compress2 then sets the real
    // one, to which the string is cut.
    std::string packed(compressBound(static_cast<uLong>(tooMuch.size())), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(tooMuch.data()), static_cast<uLong>(tooMuch.size()), 9),
              Z_OK);
    packed.resize(packedSize);
    std::string png = PngOf(1, 1, {kRed});
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the chunk starts 4
    // bytes before its type name.
    const size_t idat = png.find("IDAT") - 4;
    // PNG stores lengths and CRCs with the highest byte first: 258 becomes 0, 0, 1, 2.
    const auto bigEndian = [](size_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // The CRC covers the type and the data but not the length, so the two are joined before it is
    // computed.
    const std::string typed = "IDAT" + packed;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    // The header before the data chunk is kept, so the picture still claims to be 1 x 1. With
    // length and CRC correct, only the amount of data is left as a reason to refuse it.
    png = png.substr(0, idat) + bigEndian(packed.size()) + typed + bigEndian(crc) + png.substr(png.find("IEND") - 4);
    EXPECT_EQ(DecodePngIcon(png, 0, picture), kIconDrawerExpandsTooFar);
}

}  // namespace
