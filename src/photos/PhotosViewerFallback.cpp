/*
 * Works out one centred square from the content size and the column count, replacing values that
 * are not finite.
 */
#include "photos/PhotosViewerFallback.hpp"

#include "restoration/SceneSnapshot.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

PhotoRect PhotosViewerFallback::square(double contentWidth, double contentHeight, double settledColumns) {
    if (!std::isfinite(settledColumns)) settledColumns = SceneSnapshot::defaultPhotoColumns;
    // Counts of 2 or less, zero included, never become the divisor; a width of 1000 gives 250 at 4
    // columns, but 48 at 40.
    const double column = settledColumns <= 2 ? contentWidth / 2 : contentWidth / settledColumns;
    const double side = std::isfinite(column) ? std::max(column, minimumSide) : minimumSide;
    return {(contentWidth - side) / 2, (contentHeight - side) / 2, side, side};
}

}  // namespace kestrune
