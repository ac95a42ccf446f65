#include "collections/CollectionsViewerFallback.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

PhotoRect CollectionsViewerFallback::square(double contentWidth, double contentHeight) {
    // A size not yet reported (or not a number) counts as none.
    const double width = std::isfinite(contentWidth) ? std::max(contentWidth, 0.0) : 0.0;
    const double height = std::isfinite(contentHeight) ? std::max(contentHeight, 0.0) : 0.0;
    const double side = std::max(width * 0.25, minimumSide);
    return {(width - side) / 2, (height - side) / 2, side, side};
}

}  // namespace kestrune
