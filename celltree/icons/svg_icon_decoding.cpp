#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "celltree/icon_files.h"
#include "celltree/icons/icon_decoding.h"

// The published parser and rasteriser, compiled here once (they are header-only libraries).
#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#define NANOSVG_ALL_COLOR_KEYWORDS
#include <nanosvg.h>
#include <nanosvgrast.h>

namespace {

struct SvgImageDelete {
    void operator()(NSVGimage* image) const { nsvgDelete(image); }
};
struct SvgRasterizerDelete {
    void operator()(NSVGrasterizer* rasterizer) const { nsvgDeleteRasterizer(rasterizer); }
};

}  // namespace

namespace {

int DecodeSvg(std::string_view svg, int side, DecodedIcon& picture) {
    if (side <= 0)
        return kIconNotDecoded;
    // The parser writes into its text, which must end in a null.
    std::string text(svg);
    const std::unique_ptr<NSVGimage, SvgImageDelete> image(nsvgParse(text.data(), "px", 96.0f));
    // Text that is no SVG at all parses to an empty picture without a size.
    if (!image || (image->width == 0 && image->height == 0 && image->shapes == nullptr))
        return kIconNotDecoded;
    if (!(image->width > 0) || !(image->height > 0) || !std::isfinite(image->width) || !std::isfinite(image->height))
        return kIconNotDecoded;
    const std::unique_ptr<NSVGrasterizer, SvgRasterizerDelete> rasterizer(nsvgCreateRasterizer());
    if (!rasterizer)
        return kIconNotDecoded;
    const float scale = std::fmin(static_cast<float>(side) / image->width, static_cast<float>(side) / image->height);
    picture.width = side;
    picture.height = side;
    picture.rgba.assign(static_cast<size_t>(side) * side * 4, 0);
    nsvgRasterize(rasterizer.get(), image.get(), 0, 0, scale, picture.rgba.data(), side, side, side * 4);
    // The rasteriser leaves colour in fully transparent pixels; a picture says black there.
    for (size_t at = 0; at < picture.rgba.size(); at += 4) {
        if (picture.rgba[at + 3] == 0)
            std::memset(&picture.rgba[at], 0, 3);
    }
    return kIconDecoded;
}

}  // namespace

int DecodeSvgIcon(std::string_view svg, int side, DecodedIcon& picture) {
    picture = {};
    try {
        return DecodeSvg(svg, side, picture);
    } catch (const std::bad_alloc&) {
        picture = {};
        return kIconDrawerOutOfMemory;
    }
}
