/*
 * Turns map regions from one form into another: a stored list of four numbers, the bounds of a
 * server request, a fit around clusters, and the region left after a drag or a zoom. A stored
 * record outside the ranges is refused, while computed regions are pulled into them by limited().
 * shown(), panned() and zoomed() measure through a MapProjection for the view's size; without one
 * they fall back on the region they were given, which shown() has limited first. Nothing is kept
 * between calls, and only persist() writes anywhere.
 */
#include "collections/LibraryMapRegion.hpp"

#include "collections/MapProjection.hpp"
#include "restoration/SceneRestoration.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// NaN compares false with everything, so it would slip through the range checks in stored() and
// through std::clamp in limited(). Both test here first.
bool finite(const MapRegion& region) {
    return std::isfinite(region.latitude) && std::isfinite(region.longitude) && std::isfinite(region.latitudeSpan) &&
           std::isfinite(region.longitudeSpan);
}

// A span the projection gave back within rounding of the one asked for is the one asked for, so
// that showing a shown region changes nothing, not even its last bit.
double settledSpan(double asked, double shown) {
    // The tolerance is relative: for 10° asked, a difference of up to 0.00000001° still counts as
    // equal.
    return std::abs(shown - asked) <= asked * 1e-9 ? asked : shown;
}

}  // namespace

std::optional<MapRegion> LibraryMapRegion::stored(const std::optional<std::vector<double>>& record) {
    if (!record || record->size() != 4) return std::nullopt;
    const MapRegion region{(*record)[0], (*record)[1], (*record)[2], (*record)[3]};
    if (!finite(region)) return std::nullopt;
    if (std::abs(region.latitude) > 90 || std::abs(region.longitude) > 180) return std::nullopt;
    if (region.latitudeSpan < minimumSpan || region.latitudeSpan > maximumLatitudeSpan) return std::nullopt;
    if (region.longitudeSpan < minimumSpan || region.longitudeSpan > maximumLongitudeSpan) return std::nullopt;
    return region;
}

// The order must stay the one stored() reads by index. No range is checked here.
std::vector<double> LibraryMapRegion::record(const MapRegion& region) {
    return {region.latitude, region.longitude, region.latitudeSpan, region.longitudeSpan};
}

LibraryMapRegion::Request LibraryMapRegion::request(const MapRegion& region) {
    Request request;
    // Near a pole the bounds cover less than the span: latitude 80 with a span of 40 gives north
    // 100, cut to 90, and south 60.
    request.north = std::min(region.latitude + region.latitudeSpan / 2, 90.0);
    request.south = std::max(region.latitude - region.latitudeSpan / 2, -90.0);
    request.east = std::min(region.longitude + region.longitudeSpan / 2, 180.0);
    request.west = std::max(region.longitude - region.longitudeSpan / 2, -180.0);
    // Each halving of the span adds one level: 360° gives 0, raised to 1, and 45° gives 3. The
    // inner max keeps a zero span from being divided by.
    request.zoom = std::max(std::min(std::log2(360 / std::max(region.longitudeSpan, minimumSpan)), 21.0), 1.0);
    return request;
}

std::optional<MapRegion> LibraryMapRegion::fit(const std::vector<ZorvaneLibraryMapCluster>& clusters) {
    if (clusters.empty()) return std::nullopt;
    // Seeded from the first cluster, not from zero, which would stretch every fit to reach 0, 0.
    auto [minLat, maxLat] = std::pair(clusters.front().latitude, clusters.front().latitude);
    auto [minLon, maxLon] = std::pair(clusters.front().longitude, clusters.front().longitude);
    for (const auto& cluster : clusters) {
        minLat = std::min(minLat, cluster.latitude);
        maxLat = std::max(maxLat, cluster.latitude);
        minLon = std::min(minLon, cluster.longitude);
        maxLon = std::max(maxLon, cluster.longitude);
    }
    // The negated test also turns away a NaN difference. Longitudes are compared as plain numbers,
    // so 179 and -179 count as 358 apart.
    if (!(maxLon - minLon < 300)) return std::nullopt;
    // A range of 10 becomes 13.52. A single place has range 0 and gets 0.04, so the region always
    // has an area.
    const auto span = [](double range, double most) { return std::max(std::min(range * 1.35 + 0.02, most), 0.04); };
    return MapRegion{(minLat + maxLat) / 2, (minLon + maxLon) / 2, span(maxLat - minLat, maximumLatitudeSpan),
                     span(maxLon - minLon, maximumLongitudeSpan)};
}

std::optional<MapRegion> LibraryMapRegion::limited(const MapRegion& region) {
    if (!finite(region)) return std::nullopt;
    // Each value is clamped by itself: a span is not shortened because the centre lies near a
    // pole.
    return MapRegion{std::clamp(region.latitude, -90.0, 90.0), std::clamp(region.longitude, -180.0, 180.0),
                     std::clamp(region.latitudeSpan, minimumSpan, maximumLatitudeSpan),
                     std::clamp(region.longitudeSpan, minimumSpan, maximumLongitudeSpan)};
}

MapRegion LibraryMapRegion::shown(const MapRegion& region, double width, double height) {
    const auto valid = limited(region);
    if (!valid) return world;
    const auto projection = MapProjection::make(*valid, width, height);
    if (!projection) return *valid;
    MapRegion shown = *valid;
    // A 10° × 10° region on the equator in a 400 × 200 view has a scale of 20, so the latitude
    // span stays 10 and the longitude span grows to 20.
    shown.latitudeSpan = settledSpan(valid->latitudeSpan, height / projection->scale());
    shown.longitudeSpan =
        settledSpan(valid->longitudeSpan, width / (projection->scale() * projection->lonFactor()));
    // The span that grew can pass its limit: the world in a square view would need 360° of
    // latitude, which is cut to 180.
    return *limited(shown);
}

MapRegion LibraryMapRegion::panned(const MapRegion& region, double width, double height, double dx, double dy) {
    const auto projection = MapProjection::make(region, width, height);
    if (!projection || !std::isfinite(dx) || !std::isfinite(dy)) return region;
    MapRegion moved = region;
    // Content dragged down by dy brings to the centre what was dy above it. At a scale of 20, a dy
    // of 100 moves the centre 5° north; the spans stay.
    moved.latitude = projection->latitudeAt(height / 2 - dy);
    moved.longitude = projection->longitudeAt(width / 2 - dx);
    return limited(moved).value_or(region);
}

MapRegion LibraryMapRegion::zoomed(const MapRegion& region, double width, double height, double factor, double x,
                                      double y) {
    const auto before = MapProjection::make(region, width, height);
    if (!before || !std::isfinite(factor) || factor <= 0 || !std::isfinite(x) || !std::isfinite(y)) return region;
    // Only coming closer is limited. A span of 0.004 with factor 0.1 gets 0.25 and ends at 0.001;
    // a region already closer than that gets 1 and stays, instead of being pushed out.
    if (factor < 1) factor = std::min(1.0, std::max(factor, closestLatitudeSpan / region.latitudeSpan));
    if (factor == 1) return region;
    // The place under the pointer, before the spans change.
    const double latitude = before->latitudeAt(y);
    const double longitude = before->longitudeAt(x);
    MapRegion zoomed = *limited({region.latitude, region.longitude, region.latitudeSpan * factor,
                                 region.longitudeSpan * factor});
    // The new scale is not simply the old one divided by the factor, since limited() may have cut
    // a span, so it is measured again.
    const auto after = MapProjection::make(zoomed, width, height);
    if (!after) return region;
    // Solves latitudeAt() and longitudeAt() for the centre, given the held place and its pixel.
    // With the pointer at the view's middle both offsets are zero.
    zoomed.latitude = latitude - (height / 2 - y) / after->scale();
    zoomed.longitude = longitude - (x - width / 2) / (after->scale() * after->lonFactor());
    return limited(zoomed).value_or(region);
}

// The comparison is exact, so even a last-bit difference counts as a move; settledSpan() keeps
// such differences out of a region shown again.
bool LibraryMapRegion::movesLoad(const MapRegion& before, const MapRegion& after) {
    return before.latitudeSpan != after.latitudeSpan || before.latitude != after.latitude ||
           before.longitude != after.longitude;
}

void LibraryMapRegion::persist(SceneRestoration& restoration, const std::optional<std::string>& accountID,
                                  const MapRegion& region) {
    restoration.update(accountID, [&](SceneSnapshot& snapshot) { snapshot.mapRegion = record(region); });
}

}  // namespace kestrune
