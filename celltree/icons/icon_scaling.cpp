#include <algorithm>
#include <cmath>
#include <vector>

#include "celltree/icons/icon_decoding.h"

namespace {

// The source pixels one target pixel along an axis is made of, and their weights (summing to 1).
struct Taps {
    std::vector<int> first;  // per target pixel: where its taps start in at/weight
    std::vector<int> at;
    std::vector<float> weight;
};

Taps TapsFor(int from, int to) {
    Taps taps;
    const double step = static_cast<double>(from) / to;
    for (int target = 0; target < to; ++target) {
        taps.first.push_back(static_cast<int>(taps.at.size()));
        if (to < from) {
            // Shrinking: the average of the source span the pixel covers, edge pixels in part.
            const double begin = target * step;
            const double end = std::min<double>(from, begin + step);
            for (int source = static_cast<int>(begin); source < from && source < end; ++source) {
                const double covered = std::min<double>(source + 1, end) - std::max<double>(source, begin);
                if (covered > 0) {
                    taps.at.push_back(source);
                    taps.weight.push_back(static_cast<float>(covered / step));
                }
            }
        } else {
            // Growing: between the two source pixels whose centres surround the pixel's centre.
            const double centre = std::clamp((target + 0.5) * step - 0.5, 0.0, static_cast<double>(from - 1));
            const int left = static_cast<int>(centre);
            const double right = centre - left;
            taps.at.push_back(left);
            taps.weight.push_back(static_cast<float>(1 - right));
            taps.at.push_back(std::min(left + 1, from - 1));
            taps.weight.push_back(static_cast<float>(right));
        }
    }
    taps.first.push_back(static_cast<int>(taps.at.size()));
    return taps;
}

}  // namespace

DecodedIcon ScaleIcon(const DecodedIcon& picture, int width, int height) {
    DecodedIcon scaled;
    if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4)
        return scaled;
    // Colours are mixed weighted by their alpha, so a transparent pixel's colour does not bleed in.
    const size_t sourcePixels = static_cast<size_t>(picture.width) * picture.height;
    IconBuffer<float> source(sourcePixels * 4);
    for (size_t pixel = 0; pixel < sourcePixels; ++pixel) {
        const float alpha = picture.rgba[pixel * 4 + 3] / 255.0f;
        for (int c = 0; c < 3; ++c)
            source[pixel * 4 + c] = picture.rgba[pixel * 4 + c] * alpha;
        source[pixel * 4 + 3] = picture.rgba[pixel * 4 + 3];
    }
    const Taps across = TapsFor(picture.width, width);
    const Taps down = TapsFor(picture.height, height);
    // Across each source row first, then down each column of that.
    IconBuffer<float> rows(static_cast<size_t>(width) * picture.height * 4, 0.0f);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* out = &rows[(static_cast<size_t>(y) * width + x) * 4];
            for (int tap = across.first[x]; tap < across.first[x + 1]; ++tap) {
                const float* in = &source[(static_cast<size_t>(y) * picture.width + across.at[tap]) * 4];
                for (int c = 0; c < 4; ++c)
                    out[c] += in[c] * across.weight[tap];
            }
        }
    }
    scaled.width = width;
    scaled.height = height;
    scaled.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float mixed[4] = {};
            for (int tap = down.first[y]; tap < down.first[y + 1]; ++tap) {
                const float* in = &rows[(static_cast<size_t>(down.at[tap]) * width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    mixed[c] += in[c] * down.weight[tap];
            }
            uint8_t* out = &scaled.rgba[(static_cast<size_t>(y) * width + x) * 4];
            const float alpha = std::clamp(mixed[3], 0.0f, 255.0f);
            out[3] = static_cast<uint8_t>(std::lround(alpha));
            for (int c = 0; c < 3; ++c)
                out[c] = out[3] == 0
                             ? 0
                             : static_cast<uint8_t>(std::lround(std::clamp(mixed[c] * 255.0f / alpha, 0.0f, 255.0f)));
        }
    }
    return scaled;
}
