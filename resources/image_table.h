#pragma once
// The program's own images (SVG texts from resources/images, compiled in), by the command or
// resource id they belong to. The window layer renders them at any size.

#include <cstdint>
#include <span>

struct EmbeddedImage {
    uint32_t id;
    const char* name;
    const char* svg;
};

// Every image, in ascending id order.
std::span<const EmbeddedImage> ProgramImages();
// The image of that id; null when there is none.
const EmbeddedImage* FindProgramImage(uint32_t id);
