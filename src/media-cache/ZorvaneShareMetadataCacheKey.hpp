#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kestrune {

// What a metadata cache entry belongs to: the signed-in account, the remote item, and a
// caller-defined revision of what the metadata describes. The cache treats all three as opaque.
struct ZorvaneShareMetadataCacheKey {
    std::string accountID;
    std::string itemID;
    std::string revision;

    bool operator==(const ZorvaneShareMetadataCacheKey&) const = default;
    auto operator<=>(const ZorvaneShareMetadataCacheKey&) const = default;

    // The JSON whose SHA-256 names the entry's file: sorted keys, no white space, non-ASCII text
    // as UTF-8, and every "/" written as "\/".
    std::string fileNameJson() const;
};

nlohmann::json toJson(const ZorvaneShareMetadataCacheKey& key);
// Exactly the three string members; throws std::invalid_argument otherwise.
ZorvaneShareMetadataCacheKey zorvaneShareMetadataCacheKeyFromJson(const nlohmann::json& json);

}  // namespace kestrune
