#pragma once
// The program's own pictures (resources/images) for the windows that show them by resource id.

#include <wx/bmpbndl.h>

#include <cstdint>

// The picture of that id at the given default size (the toolkit scales it for the display); an
// empty bundle when the program has no picture of that id.
wxBitmapBundle ProgramImageBundle(uint32_t id, const wxSize& size);
