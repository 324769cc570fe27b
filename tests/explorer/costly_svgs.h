#pragma once
// Icons that cost the icon drawer more than an icon may, shared by its tests.

#include <zlib.h>

#include <cstdint>
#include <string>

// 165 bytes: a line dashed into 200,000 pieces per unit of its width (processor time).
inline const std::string kDashedLineSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<line x1=\"0\" y1=\"8\" x2=\"2000\" y2=\"8\" stroke=\"#000\" stroke-dasharray=\"0.01\"/></svg>";

// A line of thousands of round joins as wide as a million units: each join a thousand edges, more
// than the drawer's memory holds.
inline std::string RoundJoinsSvg() {
    std::string points;
    for (int i = 0; i < 12000; ++i)
        points += std::to_string(i % 16) + "," + std::to_string(i * 7 % 16) + " ";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\"><polyline "
           "points=\"" +
           points + "\" fill=\"none\" stroke=\"#000\" stroke-linejoin=\"round\" stroke-width=\"1e6\"/></svg>";
}

// A PNG that says it is 16384 pixels square: the decoder asks for its 768 MB of pixels at once,
// before it reads a row, so the drawer reaches its memory limit at once on any machine, with no
// processor time spent on the way (as an SVG that fills the memory edge by edge spends).
inline std::string PngOfHugeDeclaredSize() {
    const auto bigEndian = [](uint32_t value) {
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>(value >> shift & 0xff));
        return bytes;
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        return bigEndian(static_cast<uint32_t>(data.size())) + typed +
               bigEndian(static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    };
    // 8 bits, RGB, deflate, no filter method, not interlaced; a first row of zeros as its data.
    const std::string header = bigEndian(16384) + bigEndian(16384) + std::string("\x08\x02\0\0\0", 5);
    const std::string row(1 + 16384 * 3, '\0');
    std::string packed(compressBound(static_cast<uLong>(row.size())), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.data()),
              static_cast<uLong>(row.size()), 9);
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}
