#pragma once

#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include <vector>

namespace kestrune {

// The clusters that lie on the globe: a latitude within −90…90 and a longitude within −180…180
// (a NaN is neither). The server's JSON can hold any number, and one cluster at latitude 1e308
// would centre a map outside the world or make its fitted region infinite.
std::vector<ZorvaneLibraryMapCluster> validMapClusters(std::vector<ZorvaneLibraryMapCluster> clusters);

}  // namespace kestrune
