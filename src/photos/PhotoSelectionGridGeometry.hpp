#pragma once

#include "photos/PhotoPoint.hpp"

#include <cstddef>
#include <optional>

namespace kestrune {

// The square-cell layout a drag hit-tests against, in points.
struct PhotoSelectionGridGeometry {
    int columns = 0;
    double cellWidth = 0;  // width and height of one cell
    double spacing = 0;    // gap between cells, both ways
    std::ptrdiff_t itemCount = 0;
    double width = 0;  // width of the grid's content
    // Empty slots before the first item; absent means as many as make the last row full.
    std::optional<std::ptrdiff_t> leadingPlaceholders;

    // The item at `point` (grid content coordinates: origin at the top leading corner of the
    // first row). Each cell owns half the gutter on each side. With `clamped`, the empty leading
    // slots count as the first item and the empty trailing slots of the last row as the last.
    std::optional<std::ptrdiff_t> index(PhotoPoint point, bool clamped) const;

    bool operator==(const PhotoSelectionGridGeometry&) const = default;
};

}  // namespace kestrune
