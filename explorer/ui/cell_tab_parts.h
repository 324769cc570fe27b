#pragma once
// Pieces the node tabs share: the ids of their common controls, the node's icon as the tabs show
// it, and the white read-only look of the information tabs.

#include <wx/bitmap.h>
#include <wx/colour.h>

class CCellNodeBase;
class wxWindow;

namespace cell_tab {

inline constexpr int kIconId = 1164;
inline constexpr int kNameId = 1148;
inline constexpr int kIconSize = 32;

// Icon iconNumber of the node's type (its first image), drawn at kIconSize.
wxBitmap NodeIcon(const CCellNodeBase& node, int iconNumber);
// Black text on white, as the information tabs show their texts.
void PaintWhite(wxWindow* window);

}  // namespace cell_tab
