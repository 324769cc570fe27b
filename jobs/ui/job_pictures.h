#pragma once
// The pictures of the job views, drawn at any size: 0 folder, 1 open folder, 2 file, 3 selected
// file, 4 missing file (the numbering both job views use).

#include <wx/imaglist.h>

#include <memory>

// The views take their sizes from GetViewIconSize (celltree/node_images.h), as the cell views do.
std::unique_ptr<wxImageList> MakeJobImageList(int size);
