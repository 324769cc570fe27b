#pragma once
// The image readers the program decodes its pictures with (node icons, machine picture strips,
// resource pictures), registered once at start, before any window draws.

#include <wx/image.h>

#include <cstdint>
#include <vector>

// Registers the PNG reader unless it is there already.
void RegisterImageReaders();

// A picture of width x height from rows of red, green, blue and alpha bytes (what the icon drawer
// hands back), with its alpha kept.
wxImage ImageOfRgba(int width, int height, const std::vector<uint8_t>& rgba);
