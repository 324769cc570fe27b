/*
 * Turns a packed bitmap, or a PNG from the current resource module, into something wx can draw.
 * DrawDibStretched has DibToImage decode header, colour table and rows into a wxImage, then crops
 * and stretches it; LoadPngResourceBitmap leaves the decoding to wx. Failures come back as values:
 * 0 rows or an invalid bitmap.
 */
#include "shell/ui/bitmap_drawing.h"

#include <wx/dc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "foundation/bitmap_resources.h"
#include "foundation/resource_strings.h"

namespace {

// The pixel rows of a plain bitmap as an image (bottom-up rows turned over).
wxImage DibToImage(std::span<const uint8_t> packed) {
    const std::optional<DibHeader> header = ReadDibHeader(packed);
    uint32_t tableSize = 0;
    const std::optional<DibPalette> palette = CreateDibPalette(packed, tableSize);
    if (!header || !palette || header->compression != 0 || header->width <= 0 || header->height == 0)
        return {};
    const int bits = header->bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return {};
    const int width = header->width;
    const int height = header->height < 0 ? -header->height : header->height;
    // Rows are padded to whole 32-bit units: 5 pixels of 4 bits are 20 bits and take 4 bytes, 3
    // pixels of 24 bits are 72 bits and take 12.
    const size_t stride = ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
    const size_t offset = header->headerSize + tableSize;
    // The pixel loop reads without checks of its own, so the last padded row must lie within the
    // data too.
    if (offset + stride * static_cast<size_t>(height) > packed.size())
        return {};
    wxImage image(width, height, false);
    for (int row = 0; row < height; ++row) {
        // A positive height stores the bottom row first: with height 10, row 0 lands at y 9.
        const int y = header->height < 0 ? row : height - 1 - row;
        const uint8_t* line = packed.data() + offset + stride * static_cast<size_t>(row);
        for (int x = 0; x < width; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            if (bits >= 24) {
                const uint8_t* p = line + static_cast<size_t>(x) * static_cast<size_t>(bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            } else {
                const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
                // Pixels are packed from the high bit down: at 4 bits, x 0 shifts by 4 and x 1 by
                // 0. An index beyond the colour table leaves the pixel black.
                const unsigned index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < palette->entries.size()) {
                    r = palette->entries[index].red;
                    g = palette->entries[index].green;
                    b = palette->entries[index].blue;
                }
            }
            image.SetRGB(x, y, r, g, b);
        }
    }
    return image;
}

}  // namespace

int DrawDibStretched(wxDC& dc, std::span<const uint8_t> packed, int left, int top, int right, int bottom,
                     int sourceWidth, int sourceHeight) {
    wxImage image = DibToImage(packed);
    if (!image.IsOk() || right <= left || bottom <= top)
        return 0;
    if (sourceWidth > 0 && sourceHeight > 0 && (sourceWidth < image.GetWidth() || sourceHeight < image.GetHeight()))
        image = image.GetSubImage(
            wxRect(0, 0, std::min(sourceWidth, image.GetWidth()), std::min(sourceHeight, image.GetHeight())));
    // Taken before the stretch: the answer counts source rows, not the height of the target.
    const int rows = image.GetHeight();
    // Colour-on-colour stretching: nearest pixel, no blending.
    image.Rescale(right - left, bottom - top, wxIMAGE_QUALITY_NEAREST);
    dc.DrawBitmap(wxBitmap(image), left, top, false);
    return rows;
}

wxBitmap LoadPngResourceBitmap(uint32_t id) {
    const ResourceModule* module = GetCurrentResourceModule();
    if (module == nullptr)
        return {};
    std::span<const uint8_t> data = module->FindBinaryResource(ResourceType::Png, id);
    if (data.empty())
        data = module->FindBinaryResource(ResourceType::RcData, id);
    if (data.empty())
        return {};
    wxMemoryInputStream stream(data.data(), data.size());
    wxImage image;
    wxLogNull quiet;  // a picture that does not decode is a null result, not a message
    // Needs wx's PNG handler registered beforehand; without it every load fails.
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG))
        return {};
    return wxBitmap(image);
}
