/*
 * Keeps one static table, built on first use, that the getter and setter index after the same
 * bounds check and the reset overwrites whole.
 */
#include "foundation/column_widths.h"

#include <algorithm>
#include <array>

namespace {

using Table = std::array<std::array<int, kColumnWidthColumns>, kColumnWidthRows>;

Table MakeAutomatic() {
    Table table{};
    // Table{} starts with zeros, which would read as real widths of 0, so each cell is set to -1.
    for (auto& row : table)
        row.fill(kAutomaticColumnWidth);
    return table;
}

Table& Widths() {
    static Table table = MakeAutomatic();
    return table;
}

}  // namespace

int GetColumnWidth(ColumnWidthRow row, size_t column) {
    const auto r = static_cast<size_t>(row);
    if (r >= kColumnWidthRows || column >= kColumnWidthColumns)
        return kAutomaticColumnWidth;
    return Widths()[r][column];
}

void SetColumnWidth(ColumnWidthRow row, size_t column, int width) {
    const auto r = static_cast<size_t>(row);
    if (r < kColumnWidthRows && column < kColumnWidthColumns)
        Widths()[r][column] = width;
}

void ResetColumnWidths() { Widths() = MakeAutomatic(); }

// A share of 80 with content of 120 gives 120.
int AutomaticColumnWidth(int share, int contentWidth) { return std::max(share, contentWidth); }
