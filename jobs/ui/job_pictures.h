#pragma once
// The pictures of the job views, drawn at any size: 0 folder, 1 open folder, 2 file, 3 selected
// file, 4 missing file (the numbering both job views use).

#include <wx/imaglist.h>

#include <memory>

// Base sizes the job views scale from (small and large pictures).
inline constexpr int kJobSmallIconBase = 32;
inline constexpr int kJobLargeIconBase = 48;

std::unique_ptr<wxImageList> MakeJobImageList(int size);
