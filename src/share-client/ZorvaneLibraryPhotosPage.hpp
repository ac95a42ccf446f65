#pragma once

#include "share-client/ZorvaneShareEnvelopes.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// One answer of the photos grid; the whole library arrives at once.
struct ZorvaneLibraryPhotosPage {
    // In the server's order.
    std::vector<ZorvaneShareItem> items;
    // The album ids the server says it filtered by; absent when the answer does not say.
    std::optional<std::set<std::string>> appliedAlbums;

    static ZorvaneLibraryPhotosPage fromEnvelope(ZorvaneShareEnvelopes::LibraryPhotosEnvelope envelope);
};

}  // namespace kestrune
