/*
 * Translates manifests between C++ structs and JSON, in both directions. Decoding parses bytes
 * under fixed limits and then walks the JSON with small require helpers, each of which is given
 * the path of the value it looks at, so that the first problem is reported with its place.
 * Encoding builds a JSON value and then dumps it, refusing what JSON or the date format cannot
 * express. The two value-level functions also take a date style, which must be the same when
 * writing and when reading back; the byte-level ones use ISO 8601.
 */
#include "archive/VessaManifest.hpp"

#include <cmath>
#include <limits>

namespace kestrune {

using nlohmann::json;

namespace {

// ---- decoding ----

[[noreturn]] void failDecoding(const std::string& path, const std::string& problem) {
    // An empty path stands for the document itself, so the place is left out. With a path the text
    // reads, for example, "Expected a string at resources[0].role."
    throw VessaManifestDecodingError(path.empty() ? problem + "." : problem + " at " + path + ".");
}

std::string childPath(const std::string& path, const char* key) {
    // Keys below the top level are joined with a dot: "asset.location" and "latitude" give
    // "asset.location.latitude".
    return path.empty() ? std::string(key) : path + "." + key;
}

const json& requireObject(const json& value, const std::string& path) {
    if (!value.is_object()) failDecoding(path, "Expected an object");
    return value;
}

// The value under `key`; a missing key or null fails unless `optional` is set (then nullptr).
const json* member(const json& object, const char* key, const std::string& path, bool optional = false) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        if (optional) return nullptr;
        if (found == object.end()) failDecoding(path, "No value for the key \"" + std::string(key) + "\"");
        failDecoding(childPath(path, key), "Expected a value but found null");
    }
    // Points into the caller's JSON value, so the result must not outlive it.
    return &*found;
}

std::string requireString(const json& object, const char* key, const std::string& path) {
    // Can be dereferenced without a test: when the key is not optional, member throws instead of
    // returning nullptr.
    const json& value = *member(object, key, path);
    if (!value.is_string()) failDecoding(childPath(path, key), "Expected a string");
    return value.get<std::string>();
}

// The maximum is inclusive. Callers that store the result in a narrower type pass that type's
// largest value, so their cast loses nothing.
std::uint64_t requireUnsigned(const json& object, const char* key, const std::string& path,
                              std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max()) {
    const json& value = *member(object, key, path);
    // A negative number parses as a signed integer and anything with a fraction or exponent as a
    // float: neither is an unsigned integer.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > maximum) {
        failDecoding(childPath(path, key), "Expected an unsigned integer up to " + std::to_string(maximum));
    }
    return value.get<std::uint64_t>();
}

double requireNumber(const json& object, const char* key, const std::string& path) {
    const json& value = *member(object, key, path);
    // Whole numbers are accepted too, so a latitude written as 52 is read as 52.0.
    if (!value.is_number()) failDecoding(childPath(path, key), "Expected a number");
    return value.get<double>();
}

// Declared ahead because assetFromJson finishes here in both date styles.
VessaAssetMetadata assetLocation(const json& value, const std::string& path, VessaAssetMetadata asset);

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

VessaAssetMetadata assetFromJson(const json& value, const std::string& path, VessaDateStyle dates) {
    requireObject(value, path);
    VessaAssetMetadata asset;
    if (const json* date = member(value, "creationDate", path, true)) {
        const std::string datePath = childPath(path, "creationDate");
        if (dates == VessaDateStyle::secondsSince2001) {
            if (!date->is_number()) failDecoding(datePath, "Expected a number of seconds");
            // Shifts the cache record's epoch to the one Date uses: a stored 0 becomes 978307200,
            // the start of 2001. toJson subtracts the same constant.
            asset.creationDate = Date{date->get<double>() + kSecondsFrom1970To2001};
            // This function also serves JSON values built in memory, which can hold an infinity or
            // NaN that JSON text cannot express.
            if (!std::isfinite(asset.creationDate->secondsSince1970)) failDecoding(datePath, "Expected a finite date");
            return assetLocation(value, path, asset);
        }
        if (!date->is_string()) failDecoding(datePath, "Expected an ISO 8601 date-time string");
        const auto parsed = parseIso8601(date->get_ref<const std::string&>());
        if (!parsed) failDecoding(datePath, "Expected an ISO 8601 date-time string");
        asset.creationDate = *parsed;
    }
    return assetLocation(value, path, asset);
}

// Takes the asset with its date already set and returns it with the location added. Once a
// location object is present, both coordinates are required.
VessaAssetMetadata assetLocation(const json& value, const std::string& path, VessaAssetMetadata asset) {
    if (const json* location = member(value, "location", path, true)) {
        const std::string locationPath = childPath(path, "location");
        requireObject(*location, locationPath);
        asset.location = VessaLocation{requireNumber(*location, "latitude", locationPath),
                                       requireNumber(*location, "longitude", locationPath)};
    }
    return asset;
}

VessaManifestResource resourceFromJson(const json& value, const std::string& path) {
    requireObject(value, path);
    VessaManifestResource resource;
    const std::string roleText = requireString(value, "role", path);
    // The role is converted before the other keys are read, so an entry with an unknown role is
    // reported for that, whatever else is wrong with it.
    const auto role = vessaResourceRoleFromRawValue(roleText);
    if (!role) failDecoding(childPath(path, "role"), "Expected \"photo\" or \"pairedVideo\"");
    resource.role = *role;
    resource.phAssetResourceType = requireString(value, "phAssetResourceType", path);
    resource.originalFilename = requireString(value, "originalFilename", path);
    resource.uniformTypeIdentifier = requireString(value, "uniformTypeIdentifier", path);
    resource.offset = requireUnsigned(value, "offset", path);
    resource.length = requireUnsigned(value, "length", path);
    resource.sha256 = requireString(value, "sha256", path);
    return resource;
}

// The parser's text names the fault and where it is, but also quotes the bytes it last read:
// those come from the file, may be megabytes long and need not be UTF-8, so they are left out
// of a message that is shown to the user.
std::string describeParseError(const json::exception& error) {
    constexpr std::size_t kLongest = 200;
    std::string text = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest describes the fault.
    if (const auto end = text.find("] "); text.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
        text.erase(0, end + 2);
    }
    if (const auto quoted = text.find("; last read:"); quoted != std::string::npos) text.erase(quoted);
    // Anything outside printable ASCII becomes a question mark. This also means that the cut by
    // length below cannot split a multi-byte character.
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
    return text;
}

// ---- encoding ----

json dateToJson(Date date) {
    // Years 0000 to 9999 are all the fixed-width form can hold.
    static const double earliest = static_cast<double>(daysFromCivil(0, 1, 1)) * 86400.0;
    // The upper bound is exclusive: the last fraction of a second of the year 9999 still passes,
    // and the first instant of 10000 does not.
    static const double pastLatest = static_cast<double>(daysFromCivil(10000, 1, 1)) * 86400.0;
    const double seconds = date.secondsSince1970;
    // The finite test is needed on its own, because NaN makes both range comparisons false and
    // would pass them.
    if (!std::isfinite(seconds) || seconds < earliest || seconds >= pastLatest) {
        throw VessaManifestEncodingError("The creation date cannot be written as an ISO 8601 date-time.");
    }
    return formatIso8601(date);
}

json numberToJson(double value, const char* name) {
    // nlohmann writes a non-finite number as null, so without this check the value would be lost
    // silently instead of being reported.
    if (!std::isfinite(value)) {
        throw VessaManifestEncodingError(std::string("The ") + name + " is not a finite number.");
    }
    return value;
}

}  // namespace

json toJson(const VessaManifest& manifest, VessaDateStyle dates) {
    // Starts as an empty object rather than null: an asset with neither date nor location is
    // written as {}, and the decoder requires the key to hold an object.
    json asset = json::object();
    if (manifest.asset.creationDate) {
        asset["creationDate"] = dates == VessaDateStyle::iso8601
                                    ? dateToJson(*manifest.asset.creationDate)
                                    : numberToJson(manifest.asset.creationDate->secondsSince1970 - kSecondsFrom1970To2001,
                                                   "creation date");
    }
    if (manifest.asset.location) {
        asset["location"] = {{"latitude", numberToJson(manifest.asset.location->latitude, "latitude")},
                             {"longitude", numberToJson(manifest.asset.location->longitude, "longitude")}};
    }
    json resources = json::array();
    for (const auto& resource : manifest.resources) {
        // nlohmann turns a braced list made up only of string-keyed pairs into an object. An
        // element that is not such a pair would turn the whole list into an array.
        resources.push_back({
            {"role", toRawValue(resource.role)},
            {"phAssetResourceType", resource.phAssetResourceType},
            {"originalFilename", resource.originalFilename},
            {"uniformTypeIdentifier", resource.uniformTypeIdentifier},
            {"offset", resource.offset},
            {"length", resource.length},
            {"sha256", resource.sha256},
        });
    }
    return {
        {"format", manifest.format},
        {"version", {{"major", manifest.version.major}, {"minor", manifest.version.minor}}},
        {"asset", std::move(asset)},
        {"resources", std::move(resources)},
    };
}

// Reads keys in a fixed order and stops at the first problem. The format name and version numbers
// are stored as found, without comparing them to expected values.
VessaManifest vessaManifestFromJson(const json& value, VessaDateStyle dates) {
    requireObject(value, "");
    VessaManifest manifest;
    manifest.format = requireString(value, "format", "");
    const json& version = requireObject(*member(value, "version", ""), "version");
    // The limit of 65535 makes the cast to 16 bits lossless; a major of 65536 is refused instead
    // of wrapping to 0.
    manifest.version.major = static_cast<std::uint16_t>(requireUnsigned(version, "major", "version", 65535));
    manifest.version.minor = static_cast<std::uint16_t>(requireUnsigned(version, "minor", "version", 65535));
    manifest.asset = assetFromJson(*member(value, "asset", ""), "asset", dates);
    const json& resources = *member(value, "resources", "");
    if (!resources.is_array()) failDecoding("resources", "Expected an array");
    for (std::size_t i = 0; i < resources.size(); ++i) {
        // The index becomes part of the path, so a fault in the second entry is reported under
        // "resources[1]". An empty array is accepted and yields no resources.
        manifest.resources.push_back(resourceFromJson(resources[i], "resources[" + std::to_string(i) + "]"));
    }
    return manifest;
}

std::string encodeVessaManifest(const VessaManifest& manifest) {
    // Stays outside the try block: toJson already throws the encoding error with its own text for
    // a bad date or coordinate.
    const json value = toJson(manifest);
    try {
        // nlohmann keeps object keys sorted, never escapes "/", and with ensure_ascii off writes
        // non-ASCII text as UTF-8; the strict handler refuses text that is not UTF-8.
        return value.dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error&) {
        throw VessaManifestEncodingError("A text of the manifest is not valid UTF-8.");
    }
}

VessaManifest decodeVessaManifest(std::span<const std::uint8_t> bytes) {
    json value;
    try {
        value = parseBoundedJson(bytes, VessaManifest::kJsonLimits);
    } catch (const json::exception& error) {
        // Syntax errors, and numbers too large for a double (out_of_range), both end up here.
        throw VessaManifestDecodingError("The data is not valid JSON: " + describeParseError(error));
    } catch (const JsonLimitError& error) {
        throw VessaManifestDecodingError(error.what());
    }
    // By now the syntax is known to be good. Wrong types and missing keys are reported from here
    // with their paths, already as VessaManifestDecodingError.
    return vessaManifestFromJson(value);
}

}  // namespace kestrune
