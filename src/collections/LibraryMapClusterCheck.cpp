/*
 * Filters out map clusters whose coordinates are off the globe, keeping the order of the rest.
 */
#include "collections/LibraryMapClusterCheck.hpp"

#include <algorithm>

namespace kestrune {

std::vector<ZorvaneLibraryMapCluster> validMapClusters(std::vector<ZorvaneLibraryMapCluster> clusters) {
    std::erase_if(clusters, [](const ZorvaneLibraryMapCluster& cluster) {
        const bool onGlobe = cluster.latitude >= -90 && cluster.latitude <= 90 && cluster.longitude >= -180 &&
                             cluster.longitude <= 180;
        // Negating the range test also removes a NaN, for which every comparison is false.
        return !onGlobe;
    });
    return clusters;
}

}  // namespace kestrune
