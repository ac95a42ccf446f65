/*
 * Converts between degrees and view pixels by a linear rule around the region's centre. make()
 * checks the input and derives the two factors once; project() multiplies by them and the inverses
 * divide, relying on those checks.
 */
#include "collections/MapProjection.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune {

std::optional<MapProjection> MapProjection::make(const MapRegion& region, double width, double height) {
    for (double value : {region.latitude, region.longitude, region.latitudeSpan, region.longitudeSpan, width, height}) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    if (!(width > 0 && height > 0 && region.latitudeSpan > 0 && region.longitudeSpan > 0)) return std::nullopt;
    MapProjection projection;
    projection.region_ = region;
    projection.width_ = width;
    projection.height_ = height;
    // From 60° on the factor stays 0.5, so longitudes do not shrink to nothing at the poles.
    projection.lonFactor_ = std::max(std::cos(region.latitude * std::numbers::pi / 180.0), 0.5);
    // The smaller ratio lets both spans fit. At 60°, 20° × 20° in a 300 × 200 view gives 10
    // against 30, so 10 is used and 60° of longitude show.
    projection.scale_ = std::min(height / region.latitudeSpan, width / (region.longitudeSpan * projection.lonFactor_));
    return projection;
}

MapProjection::Point MapProjection::project(double latitude, double longitude) const {
    return {width_ / 2 + (longitude - region_.longitude) * scale_ * lonFactor_,
            height_ / 2 - (latitude - region_.latitude) * scale_};
}

double MapProjection::latitudeAt(double y) const { return region_.latitude + (height_ / 2 - y) / scale_; }

double MapProjection::longitudeAt(double x) const {
    return region_.longitude + (x - width_ / 2) / (scale_ * lonFactor_);
}

}  // namespace kestrune
