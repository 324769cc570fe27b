/*
 * Registers wx's PNG handler and turns interleaved RGBA bytes into a wxImage.
 */
#include "foundation/ui/image_readers.h"

#include <wx/image.h>

void RegisterImageReaders() {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
}

wxImage ImageOfRgba(int width, int height, const std::vector<uint8_t>& rgba) {
    wxImage image(width, height, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    // wxImage keeps colour and alpha in separate arrays; rgba must hold at least 4 * width *
    // height bytes, without row padding.
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        rgb[3 * i] = rgba[4 * i];
        rgb[3 * i + 1] = rgba[4 * i + 1];
        rgb[3 * i + 2] = rgba[4 * i + 2];
        alpha[i] = rgba[4 * i + 3];
    }
    return image;
}
