#pragma once

#include "photos/PhotoRect.hpp"

#include <optional>

namespace kestrune {

// Where the viewer's opening animation starts, in window coordinates. The zero rectangle means
// no origin: the viewer appears without flying out of a cell.
struct PhotosOpeningRect {
    static constexpr double minimumFallbackSide = 48;

    // The zero rectangle for a viewer reopened by restoration; otherwise the cell's last reported
    // frame when it is more than 1 by 1, else a square centred in the window's content area, as
    // wide as one column (half the width up to two columns), at least 48.
    static PhotoRect choose(bool fromRestoration, const std::optional<PhotoRect>& cellFrame,
                            double contentWidth, double contentHeight, double settledColumns);
};

}  // namespace kestrune
