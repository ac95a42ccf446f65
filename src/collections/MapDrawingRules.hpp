#pragma once

#include <cstddef>

namespace kestrune {

// What a map view draws for the region it shows: which level of the world outline, and how dense
// a grid of latitudes and longitudes.
struct MapDrawingRules {
    // 0 crude (a span of 60° or more), 1 low (8° or more), 2 intermediate. The finer levels cost
    // many times as much to draw, and show nothing more at a large span.
    static std::size_t outlineLevel(double latitudeSpan);

    // Grid steps in degrees, coarsest first.
    static constexpr double graticuleSteps[] = {30, 10, 5, 1, 0.5, 0.1, 0.05, 0.01};
    static constexpr double minimumGraticuleGap = 48;
    // The densest step whose lines stay at least 48 px apart, given the pixels per degree along the
    // axis where degrees are shortest; 30° when even its lines come closer.
    static double graticuleStep(double pixelsPerDegree);
};

}  // namespace kestrune
