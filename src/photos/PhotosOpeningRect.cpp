/*
 * Tries the restored case, then the cell's frame, then a centred square.
 */
#include "photos/PhotosOpeningRect.hpp"

#include "restoration/SceneSnapshot.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

PhotoRect PhotosOpeningRect::choose(bool fromRestoration, const std::optional<PhotoRect>& cellFrame,
                                       double contentWidth, double contentHeight, double settledColumns) {
    if (fromRestoration) return {};
    // Written so that a NaN size fails the test and falls back.
    if (cellFrame && cellFrame->width > 1 && cellFrame->height > 1) return *cellFrame;
    if (!std::isfinite(settledColumns)) settledColumns = SceneSnapshot::defaultPhotoColumns;
    // For a width of 400, one column gives 200, five give 80, and ten give 40, which is raised to
    // 48. Zero or negative columns also take half the width, avoiding a division by zero.
    const double column = settledColumns <= 2 ? contentWidth / 2 : contentWidth / settledColumns;
    const double side = std::isfinite(column) ? std::max(column, minimumFallbackSide) : minimumFallbackSide;
    return {(contentWidth - side) / 2, (contentHeight - side) / 2, side, side};
}

}  // namespace kestrune
