#include "explorer/ui/cell_tab_parts.h"

#include <wx/window.h>

#include "celltree/cell_node_base.h"
#include "celltree/node_images.h"
#include "explorer/ui/node_pictures.h"

namespace cell_tab {

wxBitmap NodeIcon(const CCellNodeBase& node, int iconNumber) {
    static CNodePictures pictures(kIconSize);
    const int image = GetCellImageLists().GetImageIndex(node.GetNodeType(), 0, iconNumber);
    return pictures.GetImageList().GetBitmap(pictures.GetImageIndex(image, 0));
}

void PaintWhite(wxWindow* window) {
    window->SetBackgroundColour(*wxWHITE);
    window->SetForegroundColour(*wxBLACK);
}

}  // namespace cell_tab
