#pragma once
// The program's images as wx bitmap bundles (rendered from the embedded SVG at any size).

#include <wx/bmpbndl.h>

#include <cstdint>

// The image of a command or resource id at the given size; an empty bundle when there is none.
wxBitmapBundle GetCommandImage(uint32_t id, int size);
bool HasCommandImage(uint32_t id);

// A picture (About box, splash) rendered at the given size; an invalid bitmap when there is none.
wxBitmap GetPictureImage(uint32_t id, const wxSize& size);
