#pragma once

#include "photos/PhotoRect.hpp"

#include <optional>

namespace kestrune {

// Where the viewer flies out of when a Collections grid opens it, in window coordinates: nowhere
// (the zero rectangle) when it reopens by restoration; else the cell's reported frame when both
// its sides exceed 1; else the fallback square of the window's content area.
struct CollectionsOpeningRect {
    static PhotoRect choose(bool fromRestoration, const std::optional<PhotoRect>& cellFrame, double contentWidth,
                            double contentHeight);
};

}  // namespace kestrune
