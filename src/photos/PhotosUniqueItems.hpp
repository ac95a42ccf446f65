#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <cstddef>
#include <vector>

namespace kestrune {

// A page's items with each id once. Cells, the viewer's lookup and range selection all take an
// id to name one item, so a repeated id from the server keeps only its first occurrence.
struct PhotosUniqueItems {
    std::vector<ZorvaneShareItem> items;
    // How many were left out, for the log.
    std::size_t repeatedCount = 0;

    static PhotosUniqueItems of(std::vector<ZorvaneShareItem> items);
};

}  // namespace kestrune
