#pragma once
// Drawing packed bitmaps and decoding PNG pictures from the current resource module.

#include <wx/bitmap.h>

#include <cstdint>
#include <span>

class wxDC;

// Paints the whole source bitmap (width x height of the packed bitmap's rows) stretched into
// the rectangle, with the bitmap's own colour table; answers the number of rows drawn (0 when
// the data is not a plain bitmap of 1, 4, 8, 24 or 32 bits per pixel).
int DrawDibStretched(wxDC& dc, std::span<const uint8_t> packed, int left, int top, int right, int bottom,
                     int sourceWidth, int sourceHeight);

// The picture of that id: the PNG resource, else the raw-data resource of that id, decoded;
// an invalid bitmap when neither exists or the data does not decode.
wxBitmap LoadPngResourceBitmap(uint32_t id);
