#pragma once

#include "collections/MapRegion.hpp"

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

    // A picture of the map: the region it shows at its size in pixels.
    struct Picture {
        MapRegion region;
        double width = 0;
        double height = 0;
        bool operator==(const Picture&) const = default;
    };
    // The picture of a width × height view of `region` made pictureWidth × pictureHeight: the same
    // centre and scale, so that the view is the middle of it. The region itself when the view has
    // no projection.
    static Picture around(const MapRegion& region, double width, double height, double pictureWidth,
                          double pictureHeight);

    // How a picture painted earlier serves a view that moved since, shown moved and stretched to
    // where its places are now.
    enum class Fit {
        // It covers the view, with at least half of `margin` to spare on every side.
        Covers,
        // It covers the view, but a little more of a drag shows its edge: a new one is wanted.
        NearItsEdge,
        // Part of the view lies beyond it, or it would be stretched by more than `stretch` (a
        // fraction; 0 for none at all): it no longer serves.
        Leaves,
    };
    static Fit fit(const Picture& painted, const MapRegion& region, double width, double height, double margin,
                   double stretch);
};

}  // namespace kestrune
