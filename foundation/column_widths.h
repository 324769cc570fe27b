#pragma once
// The program-wide table of remembered list-view column widths: 5 rows of 10 widths, -1 meaning
// "automatic". Each list view reads its row when it builds its columns and writes the widths
// back when the user drags a header. Loading or saving the workspace sets every width back to
// automatic, so list views opened afterwards size their columns themselves.
//
// GUI thread only (the list views and the workspace use it).

#include <cstddef>

inline constexpr size_t kColumnWidthRows = 5;
inline constexpr size_t kColumnWidthColumns = 10;
inline constexpr int kAutomaticColumnWidth = -1;

// Rows of the table.
enum class ColumnWidthRow : size_t {
    CellListMode0 = 0,  // the cell list view, one row per display mode
    CellListMode1 = 1,
    CellListMode2 = 2,
    JobList = 3,
    ShopFloorMachines = 4,
};

// -1 (automatic) for a width never set and for a row or column outside the table.
int GetColumnWidth(ColumnWidthRow row, size_t column);
// Ignored outside the table.
void SetColumnWidth(ColumnWidthRow row, size_t column, int width);
// Every width back to automatic.
void ResetColumnWidths();

// The width of a column the user never sized: its share of the pane, never narrower than what it
// shows (its caption and its texts as the window measured them, margins included), so no text
// starts cut.
int AutomaticColumnWidth(int share, int contentWidth);
