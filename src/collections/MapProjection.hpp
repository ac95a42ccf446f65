#pragma once

#include "collections/MapRegion.hpp"

#include <optional>

namespace kestrune {

// Where a place of the world lands in a width × height view of a region: the region's centre at
// the view's centre, one scale for both axes (longitudes shortened by the cosine of the centre's
// latitude, at most by half), the whole region inside the view.
class MapProjection {
public:
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    // Nothing for a view or span without area or a value that is not finite.
    static std::optional<MapProjection> make(const MapRegion& region, double width, double height);

    Point project(double latitude, double longitude) const;
    // The inverse of project().
    double latitudeAt(double y) const;
    double longitudeAt(double x) const;
    // Pixels per degree of latitude; a degree of longitude is scale() × lonFactor() pixels.
    double scale() const { return scale_; }
    double lonFactor() const { return lonFactor_; }

private:
    MapRegion region_;
    double width_ = 0;
    double height_ = 0;
    double lonFactor_ = 1;
    double scale_ = 1;
};

}  // namespace kestrune
