#pragma once

#include <cstddef>
#include <optional>

namespace kestrune {

// The Photos grid's layout for one width: between 2 and 10 square cells per row, one point
// apart, with empty slots before the first item so that the last row (the newest) is full.
struct PhotoGridMetrics {
    static constexpr int minColumns = 2;
    static constexpr int maxColumns = 10;
    static constexpr double spacingPoints = 1;
    static constexpr double minCellSide = 30;
    // Below this magnification a pinch counts as this much, so columns stay finite.
    static constexpr double minPinchScale = 0.2;

    double displayColumns = 5;  // fractional while a pinch or settle runs
    int columns = 5;
    double cellSide = 0;
    double spacing = spacingPoints;
    std::size_t leadingPlaceholders = 0;

    // What the grid shows: the settle's value while one runs, else the committed count divided
    // by the live pinch scale; limited to 2...10 (a NaN shows 10 columns).
    static double displayValue(double settledColumns, std::optional<double> settlingColumns, double pinchScale);
    // The layout of `width` points at a display value. Cells size by the fractional value, so
    // they grow and shrink continuously while rows wrap at the whole count.
    static PhotoGridMetrics forDisplayValue(double displayColumns, double width, std::size_t itemCount);

    bool operator==(const PhotoGridMetrics&) const = default;
};

}  // namespace kestrune
