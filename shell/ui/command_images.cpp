/*
 * Looks an id up in the embedded image table and renders the SVG found there, as a scalable bundle
 * or as one bitmap of fixed size.
 */
#include "shell/ui/command_images.h"

#include "resources/image_table.h"

wxBitmapBundle GetCommandImage(uint32_t id, int size) {
    const EmbeddedImage* image = FindProgramImage(id);
    if (image == nullptr)
        return {};
    return wxBitmapBundle::FromSVG(image->svg, wxSize(size, size));
}

bool HasCommandImage(uint32_t id) { return FindProgramImage(id) != nullptr; }

wxBitmap GetPictureImage(uint32_t id, const wxSize& size) {
    const EmbeddedImage* image = FindProgramImage(id);
    if (image == nullptr)
        return {};
    return wxBitmapBundle::FromSVG(image->svg, size).GetBitmap(size);
}
