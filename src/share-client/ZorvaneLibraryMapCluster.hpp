#pragma once

#include "share-client/ZorvaneShareItem.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace kestrune {

// One cluster of the library map, with the item that stands for it.
struct ZorvaneLibraryMapCluster {
    std::string id;
    double latitude = 0;
    double longitude = 0;
    std::int64_t count = 0;
    ZorvaneShareItem item;

    // Throws WireDecodingError.
    static ZorvaneLibraryMapCluster fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvaneLibraryMapCluster&) const = default;
};

}  // namespace kestrune
