#pragma once

#include "archive/VessaResourceRole.hpp"
#include "platform/json/BoundedJson.hpp"
#include "platform/time/Date.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

struct VessaVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool operator==(const VessaVersion&) const = default;
};

struct VessaLocation {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const VessaLocation&) const = default;
};

struct VessaAssetMetadata {
    std::optional<Date> creationDate;
    std::optional<VessaLocation> location;
    bool operator==(const VessaAssetMetadata&) const = default;
};

struct VessaManifestResource {
    VessaResourceRole role = VessaResourceRole::photo;
    std::string phAssetResourceType;
    std::string originalFilename;
    std::string uniformTypeIdentifier;
    // Counted from the first payload byte, not from the start of the file.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string sha256;
    bool operator==(const VessaManifestResource&) const = default;
};

// The JSON document between the fixed header and the payload.
struct VessaManifest {
    static constexpr const char* kFormatName = "Kestrune Vessa";
    // Neither the writer nor the reader accepts a longer manifest.
    static constexpr std::uint64_t kMaximumLength = 16 * 1024 * 1024;
    // What any reader of a manifest parses at most. A real one nests 3 levels and holds about 25
    // values; the room above that is for keys that later versions may add.
    static constexpr JsonLimits kJsonLimits{32, 10'000};

    std::string format;
    VessaVersion version;
    VessaAssetMetadata asset;
    std::vector<VessaManifestResource> resources;

    bool operator==(const VessaManifest&) const = default;
};

// The manifest cannot be written as JSON (a non-finite number, a date outside years 0-9999,
// text that is not UTF-8). what() describes the value.
class VessaManifestEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes that are not a manifest. what() names the first problem and where it is.
class VessaManifestDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the asset's creation date is written: ISO 8601 text in archives, a number of seconds since
// 2001-01-01T00:00:00Z where the manifest is kept inside a cache record.
enum class VessaDateStyle { iso8601, secondsSince2001 };

// JSON values with exactly the documented keys; absent optional fields are left out.
nlohmann::json toJson(const VessaManifest& manifest, VessaDateStyle dates = VessaDateStyle::iso8601);
// Strict: every required key present with the right JSON type, unsigned integers for offsets and
// lengths, 0-65535 for versions; a missing or null optional asset field is absent; unknown keys
// are ignored.
VessaManifest vessaManifestFromJson(const nlohmann::json& json, VessaDateStyle dates = VessaDateStyle::iso8601);

// Pretty-printed UTF-8 with sorted keys, slashes and non-ASCII text written as they are, dates in
// whole seconds with "Z". Throws VessaManifestEncodingError.
std::string encodeVessaManifest(const VessaManifest& manifest);
// Throws VessaManifestDecodingError, also for a text that goes past kJsonLimits.
VessaManifest decodeVessaManifest(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
