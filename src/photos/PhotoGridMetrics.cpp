/*
 * Computes the grid's layout in two steps: displayValue picks the column value to show, and
 * forDisplayValue turns it into cell size, row length and leading gaps. Both limit the value to
 * the column range, so the division by it below never meets zero.
 */
#include "photos/PhotoGridMetrics.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

double PhotoGridMetrics::displayValue(double settledColumns, std::optional<double> settlingColumns,
                                         double pinchScale) {
    const double value =
        settlingColumns ? *settlingColumns : settledColumns / (pinchScale <= minPinchScale ? minPinchScale : pinchScale);
    // The comparison is false for NaN, which therefore takes the maximum.
    return value < maxColumns ? std::max(value, double(minColumns)) : double(maxColumns);
}

PhotoGridMetrics PhotoGridMetrics::forDisplayValue(double displayColumns, double width, std::size_t itemCount) {
    PhotoGridMetrics metrics;
    const double value = displayColumns < maxColumns ? std::max(displayColumns, double(minColumns)) : double(maxColumns);
    metrics.displayColumns = value;
    // A value a hair above a whole count (left by an animation) keeps that count.
    metrics.columns = std::clamp(static_cast<int>(std::ceil(value - 0.0001)), minColumns, maxColumns);
    // Four columns have three gaps: a width of 399 gives (399 - 3) / 4 = 99.
    const double side = (width - std::max(value - 1, 0.0) * spacingPoints) / value;
    metrics.cellSide = side >= minCellSide ? side : minCellSide;  // a NaN width also gives the minimum
    const auto columns = static_cast<std::size_t>(metrics.columns);
    // With 5 columns, 12 items need 5 - 2 = 3 empty slots; with 10 items the outer remainder turns
    // 5 into 0.
    metrics.leadingPlaceholders = itemCount == 0 ? 0 : (columns - itemCount % columns) % columns;
    return metrics;
}

}  // namespace kestrune
