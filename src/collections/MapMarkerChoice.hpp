#pragma once

#include "collections/MapRegion.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include <cstddef>
#include <vector>

namespace kestrune {

// Which clusters get a marker in a width × height view of a region. The server decides how many
// clusters it answers; the window draws a bounded number of markers whatever that is, so memory
// and the time spent making markers stay flat.
struct MapMarkerChoice {
    struct Place {
        std::size_t cluster = 0;  // index into the clusters given
        double x = 0;             // the marker's centre in the view
        double y = 0;
    };

    // The clusters within `margin` of the view, at most `most` of them: the largest by count,
    // ties to the one earlier in the answer; a repeated id only once. Largest first.
    static std::vector<Place> largestInView(const std::vector<ZorvaneLibraryMapCluster>& clusters,
                                            const MapRegion& region, double width, double height, double margin,
                                            std::size_t most);
};

}  // namespace kestrune
