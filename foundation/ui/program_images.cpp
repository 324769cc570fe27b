/*
 * Looks up a picture's SVG by id and wraps it in a bitmap bundle.
 */
#include "foundation/ui/program_images.h"

#include "resources/image_table.h"

wxBitmapBundle ProgramImageBundle(uint32_t id, const wxSize& size) {
    const EmbeddedImage* image = FindProgramImage(id);
    return image != nullptr ? wxBitmapBundle::FromSVG(image->svg, size) : wxBitmapBundle();
}
