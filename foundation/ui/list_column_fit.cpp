#include "foundation/ui/list_column_fit.h"

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <algorithm>

namespace {

// Rows measured from the top: a list of thousands costs no more than one screen and a little.
constexpr long kMeasuredRows = 200;
// The header button's padding on both sides of its caption.
constexpr int kHeaderPadding = 24;
// The list draws a cell's text within its width less 8 pixels, and the first column's text after
// its picture and 5 more; a few pixels beyond those keep the text clear of the next column.
constexpr int kCellMargin = 8 + 4;
constexpr int kPictureMargin = 5 + 1;

}  // namespace

std::vector<int> ListColumnContentWidths(const wxListCtrl& list) {
    const int columns = list.GetColumnCount();
    std::vector<int> widths(static_cast<size_t>(std::max(columns, 0)), 0);
    for (int column = 0; column < columns; ++column) {
        wxListItem header;
        header.SetMask(wxLIST_MASK_TEXT);
        if (list.GetColumn(column, header) && !header.GetText().empty())
            widths[static_cast<size_t>(column)] = list.GetTextExtent(header.GetText()).x + list.FromDIP(kHeaderPadding);
    }
    for (long row = 0; row < std::min<long>(list.GetItemCount(), kMeasuredRows); ++row)
        WidenForListRow(list, row, widths);
    return widths;
}

bool WidenForListRow(const wxListCtrl& list, long row, std::vector<int>& widths) {
    int picture = 0;
    if (const wxImageList* images = list.GetImageList(wxIMAGE_LIST_SMALL);
        images != nullptr && images->GetImageCount() > 0) {
        int width = 0, height = 0;
        if (images->GetSize(0, width, height))
            picture = width + kPictureMargin;
    }
    bool grew = false;
    const int columns = std::min(list.GetColumnCount(), static_cast<int>(widths.size()));
    for (int column = 0; column < columns; ++column) {
        const wxString text = list.GetItemText(row, column);
        if (text.empty())
            continue;
        const int need = list.GetTextExtent(text).x + kCellMargin + (column == 0 ? picture : 0);
        if (need > widths[static_cast<size_t>(column)]) {
            widths[static_cast<size_t>(column)] = need;
            grew = true;
        }
    }
    return grew;
}
