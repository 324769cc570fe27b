#pragma once
// Decodes the icon files of the icon libraries into pictures. Only the icon drawer process calls
// these (a short file may cost seconds and gigabytes to decode, so the drawer runs each under its
// own limits); they link no window toolkit, so a drawer starts in a few milliseconds.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Pictures are held in memory from malloc, whose refusal at the drawer's memory limit throws
// std::bad_alloc here and becomes kIconDrawerOutOfMemory: new ends the process under a sanitizer's
// allocator instead of failing.
template <typename T>
struct IconMemory {
    using value_type = T;
    IconMemory() = default;
    template <typename U>
    IconMemory(const IconMemory<U>&) {}
    T* allocate(size_t count) {
        void* memory = count <= SIZE_MAX / sizeof(T) ? std::malloc(count * sizeof(T)) : nullptr;
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t) { std::free(memory); }
    friend bool operator==(const IconMemory&, const IconMemory&) { return true; }
};
template <typename T>
using IconBuffer = std::vector<T, IconMemory<T>>;

// A picture: width x height pixels of red, green, blue and alpha bytes, the colour not multiplied
// by the alpha (fully transparent pixels black).
struct DecodedIcon {
    int width = 0;
    int height = 0;
    IconBuffer<uint8_t> rgba;
};

// The outcome of a decoding: 0 when decoded, else a code of celltree/icon_files.h (1: not a picture
// this decoder takes; kIconDrawerOutOfMemory: its memory was refused).
inline constexpr int kIconDecoded = 0;
inline constexpr int kIconNotDecoded = 1;

// Draws an SVG at side x side pixels, scaled to fit as a whole from the top left.
int DecodeSvgIcon(std::string_view svg, int side, DecodedIcon& picture);

// Decodes a PNG at its own size (side 0), or scaled to side x side pixels. A PNG whose compressed
// data inflates beyond what its rows need is refused (kIconDrawerExpandsTooFar) before decoding.
int DecodePngIcon(std::string_view png, int side, DecodedIcon& picture);

// A picture scaled to width x height: each pixel the average of the source area it covers when
// shrinking, read between the four nearest pixels when growing. Throws std::bad_alloc.
DecodedIcon ScaleIcon(const DecodedIcon& picture, int width, int height);
