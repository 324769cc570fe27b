#pragma once
// Pieces the node tabs share: the ids of their common controls, the node's icon as the tabs show
// it, and the white read-only look of the information tabs.

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/colour.h>

#include <array>
#include <cstdint>
#include <functional>

class CCellNodeBase;
class CTextEdit;
class wxRadioButton;
class wxSizer;
class wxStaticText;
class wxStaticBitmap;
class wxWindow;

namespace cell_tab {

inline constexpr int kIconId = 1164;
inline constexpr int kNameId = 1148;
// The title icon of the information tabs: the small icon size for the desktop.
inline constexpr int kIconBase = 32;

// The path bar and viewer buttons of the tabs with a viewer (command and file tabs).
inline constexpr int kPathBoxId = 1205;
inline constexpr int kPathId = 1190;
inline constexpr int kZoomInId = 2020;
inline constexpr int kZoomOutId = 2022;
inline constexpr int kTextModeId = 2024;
inline constexpr int kBinaryModeId = 2026;
inline constexpr int kLogModeId = 2027;
inline constexpr uint32_t kZoomInImage = 334;
inline constexpr uint32_t kZoomOutImage = 335;

// Icon iconNumber of the node's type (its first image), drawn at the scaled kIconBase.
wxBitmap NodeIcon(const CCellNodeBase& node, int iconNumber);
// Shows the node's current icon in a tab's title (a Properties sheet may have changed it).
void ShowNodeIcon(wxStaticBitmap* icon, const CCellNodeBase* node);
// Black text on white, as the information tabs show their texts.
void PaintWhite(wxWindow* window);

// The program image id at 16 pixels (empty when there is none).
wxBitmapBundle ButtonImage(uint32_t id);
// A button as wide as its caption plus twice the text height.
void SizeToCaption(wxWindow* button, const wxString& caption);

// The path line in its frame followed by the zoom buttons ("A+", "A-") and the Text, Binary and
// Log buttons, in one row of panel (wrapped onto more lines where the row is narrow).
struct ViewerBar {
    wxSizer* row = nullptr;
    wxStaticText* path = nullptr;
    std::array<wxRadioButton*, 3> modes{};
};
ViewerBar CreateViewerBar(wxWindow* panel);
// The body of a tab with a viewer: infoBox on the left; on the right the viewer bar (made into
// bar) over the viewer, created with viewerId.
wxSizer* CreateViewerBody(wxWindow* panel, wxSizer* infoBox, CTextEdit& viewer, int viewerId, ViewerBar& bar);
// Checks the button of the viewer's mode; the three check states.
std::array<int, 3> ShowViewerMode(const ViewerBar& bar, const CTextEdit& viewer);
// The mode of button id for the viewer and its button alone checked; the three check states.
std::array<int, 3> SetViewerMode(const ViewerBar& bar, CTextEdit& viewer, int id);
// The zoom and mode buttons of panel act on viewer; guard (may be empty) wraps every action.
void BindViewerBar(wxWindow* panel, const ViewerBar& bar, CTextEdit& viewer, std::array<int, 3>& checks,
                   const std::function<void(const std::function<void()>&)>& guard);

}  // namespace cell_tab
