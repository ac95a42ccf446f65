#pragma once

#include "photos/PhotoRect.hpp"

namespace kestrune {

// Where the viewer opens from when a Collections grid's cell reported no frame: a square a quarter
// of the window's content width wide, at least 48, centred in the content area.
struct CollectionsViewerFallback {
    static constexpr double minimumSide = 48;

    static PhotoRect square(double contentWidth, double contentHeight);
};

}  // namespace kestrune
