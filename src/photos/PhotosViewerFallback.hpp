#pragma once

#include "photos/PhotoRect.hpp"

namespace kestrune {

// Where the viewer opens from when the Photos grid's cell reported no frame, in window
// coordinates: a square centred in the window's content area, as wide as one column (half the
// width up to two columns), at least 48.
struct PhotosViewerFallback {
    static constexpr double minimumSide = 48;

    static PhotoRect square(double contentWidth, double contentHeight, double settledColumns);
};

}  // namespace kestrune
