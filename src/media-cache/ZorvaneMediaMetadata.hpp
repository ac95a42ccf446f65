#pragma once

#include "archive/VessaManifest.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

// The detailed metadata of one remote library item: from the server's metadata endpoint, or read
// from at most 1 MiB of the original.
struct ZorvaneMediaMetadata {
    std::optional<double> durationSeconds;
    std::optional<std::string> cameraMake;
    std::optional<std::string> cameraModel;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<VessaManifest> vessaManifest;
    std::optional<std::string> lensModel;
    std::optional<double> iso;
    std::optional<double> exposureSeconds;
    std::optional<double> aperture;
    std::optional<double> focalLengthMM;
    std::optional<std::string> captureTime;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> altitude;
    // How long the metadata cache may serve this record; absent means the cache's own maximum.
    std::optional<std::int64_t> cacheMaxAgeSeconds;
    // Bytes of the original requested to build the record (0 for the endpoint's records).
    std::int64_t bytesRead = 0;

    bool operator==(const ZorvaneMediaMetadata&) const = default;
};

// The record does not decode: a wrong type, a missing "bytesRead", or a damaged manifest.
class ZorvaneMediaMetadataDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JSON with the field names as keys; absent fields are left out. Dates (the manifest's creation
// date) are numbers of seconds since 2001, as every record the caches keep. A manifest that
// cannot be written throws VessaManifestEncodingError.
nlohmann::json toJson(const ZorvaneMediaMetadata& metadata);
// Strict: a present field must have its type (null counts as absent), integers must fit in
// 64 signed bits, "bytesRead" is required. Throws ZorvaneMediaMetadataDecodingError.
ZorvaneMediaMetadata zorvaneMediaMetadataFromJson(const nlohmann::json& json);

}  // namespace kestrune
