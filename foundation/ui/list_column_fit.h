#pragma once
// What the columns of a report list need to show their caption and texts whole, as the window's
// font measures them: the input of the column-width rule (AutomaticColumnWidth).

#include <vector>

class wxListCtrl;

// One width a column: the caption with the header's padding, and the texts of the rows from the
// top (a bounded number, so a long list costs no more) with the list's cell margins, the first
// column's with its row picture.
std::vector<int> ListColumnContentWidths(const wxListCtrl& list);
// Widens widths (one a column) to what the texts of one row need; true when one grew.
bool WidenForListRow(const wxListCtrl& list, long row, std::vector<int>& widths);
