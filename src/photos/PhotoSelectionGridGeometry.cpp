/*
 * Turns a point in the grid's content into an item index by division: it rejects points outside
 * the grid, finds the column and row, then subtracts the leading empty cells.
 */
#include "photos/PhotoSelectionGridGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrune {

std::optional<std::ptrdiff_t> PhotoSelectionGridGeometry::index(PhotoPoint point, bool clamped) const {
    const double x = point.x;
    const double y = point.y;
    if (columns < 1 || !(cellWidth > 0) || itemCount < 1 || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    if (!(x >= 0 && x < width) || y < 0) return std::nullopt;
    const double pitch = cellWidth + spacing;
    if (!(pitch > 0)) return std::nullopt;

    // 64-bit throughout: counts and placeholders come from outside and must not overflow.
    const std::int64_t cols = columns;
    const std::int64_t count = itemCount;
    // With 4 columns and 10 items this gives (4 - 2) % 4 = 2; the outer remainder turns 4 into 0
    // when the last row is already full.
    const std::int64_t placeholders = leadingPlaceholders ? *leadingPlaceholders : (cols - count % cols) % cols;
    const std::int64_t rows = (placeholders + count + cols - 1) / cols;
    if (!(y < pitch * static_cast<double>(rows) - spacing)) return std::nullopt;

    // Truncated in floating point before converting, so a huge width cannot overflow the cast.
    const auto column = static_cast<std::int64_t>(std::min(double(cols - 1), std::trunc((x + spacing / 2) / pitch)));
    // Half the spacing shifts the border to mid-gutter: with cells of 100 and spacing 2, y 100.5
    // is row 0 and y 101 is row 1.
    const auto rawRow = static_cast<std::int64_t>(std::min(double(rows), std::trunc((y + spacing / 2) / pitch)));
    const std::int64_t row = std::min(rows - 1, rawRow);
    std::int64_t index = row * cols + column - placeholders;
    if (clamped) {
        if (index < 0 && row == 0) index = 0;
        if (index >= count && rawRow >= rows - 1) index = count - 1;
    }
    if (index < 0 || index >= count) return std::nullopt;
    return static_cast<std::ptrdiff_t>(index);
}

}  // namespace kestrune
