#include "explorer/ui/cell_tab_parts.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/weakref.h>
#include <wx/window.h>
#include <wx/wrapsizer.h>

#include <memory>
#include <vector>

#include "celltree/cell_node_base.h"
#include "celltree/node_images.h"
#include "explorer/ui/node_pictures.h"
#include "explorer/ui/text_edit.h"
#include "resources/image_table.h"

namespace cell_tab {

namespace {

// The tabs' icons shown with the picture of their image: a library picture that arrives later
// replaces the stand-in in each of them.
struct ShownNodeIcon {
    wxWeakRef<wxStaticBitmap> icon;
    int index;
};
std::vector<ShownNodeIcon> g_ShownNodeIcons;

CNodePictures& TabPictures() {
    // Drawn again when the desktop's icon size is another than the last one's.
    static std::unique_ptr<CNodePictures> pictures;
    const int size = GetScaledIconSize(kIconBase);
    if (pictures == nullptr || pictures->GetSize() != size || pictures->GetScale() != GetDesktopScale()) {
        pictures = std::make_unique<CNodePictures>(size);
        g_ShownNodeIcons.clear();
        pictures->SetOnChanged([] {
            for (const ShownNodeIcon& shown : g_ShownNodeIcons)
                if (wxStaticBitmap* icon = shown.icon.get()) {
                    icon->SetBitmap(pictures->GetImageList().GetBitmap(shown.index));
                    icon->Refresh();
                }
        });
    }
    return *pictures;
}

int NodeIconIndex(const CCellNodeBase& node, int iconNumber) {
    return TabPictures().GetImageIndex(GetCellImageLists().GetImageIndex(node.GetNodeType(), 0, iconNumber), 0);
}

}  // namespace

wxBitmap NodeIcon(const CCellNodeBase& node, int iconNumber) {
    const int index = NodeIconIndex(node, iconNumber);
    return TabPictures().GetImageList().GetBitmap(index);
}

void ShowNodeIcon(wxStaticBitmap* icon, const CCellNodeBase* node) {
    if (icon == nullptr || node == nullptr)
        return;
    const int index = NodeIconIndex(*node, node->GetIconNumber());
    std::erase_if(g_ShownNodeIcons, [icon](const ShownNodeIcon& shown) {
        return shown.icon.get() == nullptr || shown.icon.get() == icon;
    });
    g_ShownNodeIcons.push_back({icon, index});
    icon->SetBitmap(TabPictures().GetImageList().GetBitmap(index));
    icon->Refresh();
}

void PaintWhite(wxWindow* window) {
    window->SetBackgroundColour(*wxWHITE);
    window->SetForegroundColour(*wxBLACK);
}

wxBitmapBundle ButtonImage(uint32_t id) {
    const EmbeddedImage* image = FindProgramImage(id);
    return image != nullptr ? wxBitmapBundle::FromSVG(image->svg, wxSize(16, 16)) : wxBitmapBundle();
}

void SizeToCaption(wxWindow* button, const wxString& caption) {
    const wxSize extent = button->GetTextExtent(caption);
    button->SetMinSize(wxSize(extent.x + 2 * extent.y, -1));
}

ViewerBar CreateViewerBar(wxWindow* panel) {
    ViewerBar bar;
    auto* pathBox = new wxStaticBoxSizer(new wxStaticBox(panel, kPathBoxId, wxString()), wxHORIZONTAL);
    bar.path = new wxStaticText(pathBox->GetStaticBox(), kPathId, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_START);
    // The pane's width decides, not the path's: a long one is cut at its start. It keeps room for
    // a dozen characters.
    bar.path->SetMinSize(wxSize(bar.path->GetTextExtent(wxString('M', 12)).x, -1));
    pathBox->Add(bar.path, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);

    auto* zoomIn = new wxButton(panel, kZoomInId, "A+", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    auto* zoomOut = new wxButton(panel, kZoomOutId, "A-", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    zoomIn->SetBitmap(ButtonImage(kZoomInImage));
    zoomOut->SetBitmap(ButtonImage(kZoomOutImage));
    bar.modes[0] = new wxRadioButton(panel, kTextModeId, "Text", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    bar.modes[1] = new wxRadioButton(panel, kBinaryModeId, "Binary");
    bar.modes[2] = new wxRadioButton(panel, kLogModeId, "Log");
    // A pane too narrow for the path and the buttons side by side puts the buttons that do not fit
    // on the lines below, never squeezing the path's frame below what it needs.
    auto* row = new wxWrapSizer(wxHORIZONTAL);
    row->Add(pathBox, 1, wxEXPAND);
    for (wxButton* button : {zoomIn, zoomOut}) {
        SizeToCaption(button, "A+");
        row->Add(button, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);
    }
    for (wxRadioButton* button : bar.modes) {
        SizeToCaption(button, button->GetLabel());
        row->Add(button, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);
    }
    bar.row = row;
    return bar;
}

namespace {

// The information frame beside the viewer, or above it in a pane too narrow for both side by side
// (the tab would otherwise be cut at the pane's edge, the viewer bar with it).
class ViewerBodySizer : public wxBoxSizer {
public:
    ViewerBodySizer() : wxBoxSizer(wxHORIZONTAL) {}
    bool InformFirstDirection(int direction, int size, int availableOtherDir) override {
        if (direction == wxHORIZONTAL && size > 0) {
            int sideBySide = 0;
            for (wxSizerItem* item : GetChildren())
                if (item->IsShown())
                    sideBySide += item->CalcMin().x;
            SetOrientation(size < sideBySide ? wxVERTICAL : wxHORIZONTAL);
        }
        return wxBoxSizer::InformFirstDirection(direction, size, availableOtherDir);
    }
};

}  // namespace

wxSizer* CreateViewerBody(wxWindow* panel, wxSizer* infoBox, CTextEdit& viewer, int viewerId, ViewerBar& bar) {
    bar = CreateViewerBar(panel);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(bar.row, 0, wxEXPAND | wxBOTTOM, 5);
    if (wxWindow* control = viewer.Create(panel, viewerId))
        right->Add(control, 1, wxEXPAND);
    auto* body = new ViewerBodySizer;
    body->Add(infoBox, 0, wxEXPAND | wxRIGHT, 5);
    body->Add(right, 1, wxEXPAND);
    return body;
}

std::array<int, 3> ShowViewerMode(const ViewerBar& bar, const CTextEdit& viewer) {
    const std::array<int, 3> checks = {viewer.IsTextMode() ? 1 : 0, viewer.IsBinaryMode() ? 1 : 0,
                                       viewer.IsLogMode() ? 1 : 0};
    for (size_t i = 0; i < bar.modes.size(); ++i)
        if (bar.modes[i] != nullptr)
            bar.modes[i]->SetValue(checks[i] != 0);
    return checks;
}

std::array<int, 3> SetViewerMode(const ViewerBar& bar, CTextEdit& viewer, int id) {
    const int ids[] = {kTextModeId, kBinaryModeId, kLogModeId};
    std::array<int, 3> checks{};
    for (size_t i = 0; i < bar.modes.size(); ++i) {
        checks[i] = ids[i] == id ? 1 : 0;
        if (bar.modes[i] != nullptr)
            bar.modes[i]->SetValue(checks[i] != 0);
    }
    if (id == kTextModeId)
        viewer.SetTextMode();
    else if (id == kBinaryModeId)
        viewer.SetBinaryMode();
    else
        viewer.SetLogMode();
    return checks;
}

void BindViewerBar(wxWindow* panel, const ViewerBar& bar, CTextEdit& viewer, std::array<int, 3>& checks,
                   const std::function<void(const std::function<void()>&)>& guard) {
    auto run = [guard](const std::function<void()>& action) {
        if (guard)
            guard(action);
        else
            action();
    };
    panel->Bind(
        wxEVT_BUTTON, [run, &viewer](wxCommandEvent&) { run([&viewer] { viewer.ZoomIn(); }); }, kZoomInId);
    panel->Bind(
        wxEVT_BUTTON, [run, &viewer](wxCommandEvent&) { run([&viewer] { viewer.ZoomOut(); }); }, kZoomOutId);
    for (int id : {kTextModeId, kBinaryModeId, kLogModeId})
        panel->Bind(
            wxEVT_RADIOBUTTON,
            [bar, &viewer, &checks, id](wxCommandEvent&) { checks = SetViewerMode(bar, viewer, id); }, id);
    // The t, b and l keys of the viewer move the buttons too.
    viewer.SetModeKeyHandler([bar, &viewer, &checks] { checks = ShowViewerMode(bar, viewer); });
}

}  // namespace cell_tab
