#pragma once

#include "collections/MapRegion.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class SceneRestoration;

// The rules of the map screen's region: what a stored record may hold, what the server is asked
// for, the first fit to the clusters, what a view of a given size really shows, and how panning and
// zooming move it. Every region these give lies within the ranges a stored record may hold.
struct LibraryMapRegion {
    static constexpr MapRegion world{0, 0, 180, 360};
    static constexpr double minimumSpan = 0.0001;
    static constexpr double maximumLatitudeSpan = 180;
    static constexpr double maximumLongitudeSpan = 360;
    // Zooming in stops here: the outline has nothing finer to draw.
    static constexpr double closestLatitudeSpan = 0.001;

    // The bounds and zoom of a cluster request.
    struct Request {
        double north = 0;
        double south = 0;
        double east = 0;
        double west = 0;
        double zoom = 0;
        bool operator==(const Request&) const = default;
    };
    // What the screen asks for before it has a region of its own.
    static constexpr Request worldRequest{90, -90, 180, -180, 3};

    // The region of a stored record [latitude, longitude, latitude span, longitude span]; none unless
    // it has exactly those four finite numbers within their ranges.
    static std::optional<MapRegion> stored(const std::optional<std::vector<double>>& record);
    static std::vector<double> record(const MapRegion& region);

    // Bounds clamped at the poles and the antimeridian, never wrapped; the zoom from the longitude
    // span, within 1…21 and not rounded.
    static Request request(const MapRegion& region);

    // The region around the clusters, a little larger than their extremes; none for no cluster, or
    // for clusters spread over 300° of longitude or more, which only the whole world shows.
    static std::optional<MapRegion> fit(const std::vector<ZorvaneLibraryMapCluster>& clusters);

    // The region within the valid ranges: the centre inside ±90 / ±180, the spans in
    // [0.0001, 180] and [0.0001, 360]. None when a value is not finite.
    static std::optional<MapRegion> limited(const MapRegion& region);

    // What a width × height view asked for `region` really shows (the projection keeps one scale,
    // so one span grows), limited to the valid ranges. Showing what this gives gives it again: a view
    // that writes back what it shows settles at once.
    static MapRegion shown(const MapRegion& region, double width, double height);

    // The region after the content was dragged by (dx, dy) pixels in such a view.
    static MapRegion panned(const MapRegion& region, double width, double height, double dx, double dy);
    // The region after its spans were multiplied by `factor` (below 1 comes closer), keeping the
    // place under (x, y) where it is; nothing closer than closestLatitudeSpan.
    static MapRegion zoomed(const MapRegion& region, double width, double height, double factor, double x,
                            double y);

    // Whether a move asks for new clusters: a change of the latitude span or of the centre. A change
    // of the longitude span alone follows from the view's shape, not from the user.
    static bool movesLoad(const MapRegion& before, const MapRegion& after);

    // Keeps `region` in the window's snapshot, through the guarded write (only for the active
    // account, and only a change).
    static void persist(SceneRestoration& restoration, const std::optional<std::string>& accountID,
                        const MapRegion& region);
};

}  // namespace kestrune
