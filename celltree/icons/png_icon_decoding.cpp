#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "celltree/icon_files.h"
#include "celltree/icons/icon_decoding.h"

namespace {

uint32_t PngBigEndian(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The bytes a PNG's rows take once inflated (a filter byte before each row), 0 when its header is
// not one a decoder takes.
uint64_t PngRowBytes(uint32_t width, uint32_t height, unsigned depth, unsigned colourType, bool interlaced) {
    unsigned channels = 0;
    switch (colourType) {
    case 0:
    case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return 0;
    }
    const uint64_t bits = uint64_t{channels} * depth;
    const auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
    if (!interlaced)
        return rows(width, height);
    // The seven passes of an interlaced picture: their first column and row, and their steps.
    static constexpr unsigned kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto& pass : kPasses)
        total += rows((width + pass[2] - 1 - pass[0]) / pass[2], (height + pass[3] - 1 - pass[1]) / pass[3]);
    return total;
}

// False when the compressed picture data inflates to more than the rows need: a decoder inflates
// all of it, and a megabyte may hold a gigabyte. Inflating up to the rows' size costs what the
// picture itself costs.
bool PngDataFitsItsRows(std::string_view bytes) {
    if (bytes.size() < 33 || PngBigEndian(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
        return true;  // the decoder refuses it
    const uint64_t needed =
        PngRowBytes(PngBigEndian(bytes, 16), PngBigEndian(bytes, 20), static_cast<unsigned char>(bytes[24]),
                    static_cast<unsigned char>(bytes[25]), bytes[28] != 0);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::vector<unsigned char> scratch(64 * 1024);
    uint64_t inflated = 0;
    bool fits = true;
    bool ended = false;
    for (size_t at = 8; !ended && fits && at + 12 <= bytes.size();) {
        const uint32_t length = PngBigEndian(bytes, at);
        if (length > bytes.size() - at - 12)
            break;
        if (bytes.substr(at + 4, 4) == "IDAT") {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 8));
            stream.avail_in = length;
            while (stream.avail_in > 0 && fits && !ended) {
                stream.next_out = scratch.data();
                stream.avail_out = static_cast<uInt>(scratch.size());
                const int result = inflate(&stream, Z_NO_FLUSH);
                inflated += scratch.size() - stream.avail_out;
                fits = inflated <= needed;
                if (result == Z_STREAM_END)
                    ended = true;
                else if (result != Z_OK)
                    break;  // damaged: the decoder says so
            }
        }
        at += 12 + length;
    }
    inflateEnd(&stream);
    return fits;
}

// Frees what the reader holds however decoding ends.
struct PngImageEnd {
    png_image* image;
    ~PngImageEnd() { png_image_free(image); }
};

int DecodePng(std::string_view png, int side, DecodedIcon& picture) {
    if (side < 0)
        return kIconNotDecoded;
    if (!PngDataFitsItsRows(png))
        return kIconDrawerExpandsTooFar;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const PngImageEnd end{&image};
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return kIconNotDecoded;
    // The reader takes no buffer size: the rows' size is counted here, wide enough not to wrap (it
    // refuses more than 4 GiB itself). A picture too large for the drawer's memory is refused at
    // its allocation; the window program refuses such files before, by what their headers claim.
    const uint64_t bytes = uint64_t{image.width} * image.height * 4;
    if (bytes == 0 || bytes > UINT32_MAX)
        return kIconNotDecoded;
    image.format = PNG_FORMAT_RGBA;
    DecodedIcon decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    decoded.rgba.resize(static_cast<size_t>(bytes));
    if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr))
        return kIconNotDecoded;
    for (size_t at = 0; at < decoded.rgba.size(); at += 4) {
        if (decoded.rgba[at + 3] == 0)
            std::memset(&decoded.rgba[at], 0, 3);
    }
    if (side > 0 && (decoded.width != side || decoded.height != side))
        decoded = ScaleIcon(decoded, side, side);
    picture = std::move(decoded);
    return kIconDecoded;
}

}  // namespace

int DecodePngIcon(std::string_view png, int side, DecodedIcon& picture) {
    picture = {};
    try {
        return DecodePng(png, side, picture);
    } catch (const std::bad_alloc&) {
        picture = {};
        return kIconDrawerOutOfMemory;
    }
}
