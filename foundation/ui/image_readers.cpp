#include "foundation/ui/image_readers.h"

#include <wx/image.h>

void RegisterImageReaders() {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
}
