/*
 * Converts a media metadata record to and from JSON. Writing omits empty fields, and reading
 * treats a missing or null key as empty, so a partly filled record survives the round trip. The
 * small helpers hold the type rules, and the two public functions apply them field by field with
 * the same key names. A field added to one function must be added to the other, or its value is
 * lost.
 */
#include "media-cache/ZorvaneMediaMetadata.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kestrune {

using nlohmann::json;

namespace {

// Gives messages such as "Expected a number at iso."; it never returns, so callers need no value
// after it.
[[noreturn]] void fail(const char* key, const char* expected) {
    throw ZorvaneMediaMetadataDecodingError(std::string("Expected ") + expected + " at " + key + ".");
}

// The pointer refers into the object, so it is valid only while that object lives unchanged.
const json* present(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// The JSON library reports unsigned values as integers too, so they are told apart first and
// range-checked: 9223372036854775807 passes, 9223372036854775808 fails. A fraction form such as
// 3.0 also fails. The result is never empty, since every other path throws.
std::optional<std::int64_t> integer(const json& value, const char* key) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    fail(key, "an integer");
}

void readDouble(const json& object, const char* key, std::optional<double>& field) {
    if (const json* value = present(object, key)) {
        // Whole numbers are accepted too: an iso of 100 is read as 100.0.
        if (!value->is_number()) fail(key, "a number");
        field = value->get<double>();
    }
}
void readText(const json& object, const char* key, std::optional<std::string>& field) {
    if (const json* value = present(object, key)) {
        if (!value->is_string()) fail(key, "a string");
        field = value->get<std::string>();
    }
}
void readInteger(const json& object, const char* key, std::optional<std::int64_t>& field) {
    if (const json* value = present(object, key)) field = integer(*value, key);
}

// JSON has no infinity or NaN; such a value is left out rather than written as null.
template <class T>
void put(json& object, const char* key, const std::optional<T>& field) {
    if (!field) return;
    // Decided at compile time, because the finite check does not apply to the text fields that
    // share this template.
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(*field)) return;
    }
    object[key] = *field;
}

}  // namespace

json toJson(const ZorvaneMediaMetadata& metadata) {
    json object = json::object();
    put(object, "durationSeconds", metadata.durationSeconds);
    put(object, "cameraMake", metadata.cameraMake);
    put(object, "cameraModel", metadata.cameraModel);
    put(object, "pixelWidth", metadata.pixelWidth);
    put(object, "pixelHeight", metadata.pixelHeight);
    // The date style must match the one used in zorvaneMediaMetadataFromJson, or the creation date
    // would shift.
    if (metadata.vessaManifest) object["vessaManifest"] = toJson(*metadata.vessaManifest, VessaDateStyle::secondsSince2001);
    put(object, "lensModel", metadata.lensModel);
    put(object, "iso", metadata.iso);
    put(object, "exposureSeconds", metadata.exposureSeconds);
    put(object, "aperture", metadata.aperture);
    put(object, "focalLengthMM", metadata.focalLengthMM);
    put(object, "captureTime", metadata.captureTime);
    put(object, "latitude", metadata.latitude);
    put(object, "longitude", metadata.longitude);
    put(object, "altitude", metadata.altitude);
    put(object, "cacheMaxAgeSeconds", metadata.cacheMaxAgeSeconds);
    // Written even when 0, because the reader rejects a record without it.
    object["bytesRead"] = metadata.bytesRead;
    return object;
}

// The first bad field throws, so a partly decoded record is never returned. Unknown keys are
// ignored.
ZorvaneMediaMetadata zorvaneMediaMetadataFromJson(const json& object) {
    if (!object.is_object()) throw ZorvaneMediaMetadataDecodingError("Expected an object.");
    ZorvaneMediaMetadata metadata;
    readDouble(object, "durationSeconds", metadata.durationSeconds);
    readText(object, "cameraMake", metadata.cameraMake);
    readText(object, "cameraModel", metadata.cameraModel);
    readInteger(object, "pixelWidth", metadata.pixelWidth);
    readInteger(object, "pixelHeight", metadata.pixelHeight);
    if (const json* manifest = present(object, "vessaManifest")) {
        try {
            metadata.vessaManifest = vessaManifestFromJson(*manifest, VessaDateStyle::secondsSince2001);
        } catch (const VessaManifestDecodingError& error) {
            // Rethrown as this file's own error type, so callers need not catch manifest decoding
            // errors separately.
            throw ZorvaneMediaMetadataDecodingError(std::string("vessaManifest: ") + error.what());
        }
    }
    readText(object, "lensModel", metadata.lensModel);
    readDouble(object, "iso", metadata.iso);
    readDouble(object, "exposureSeconds", metadata.exposureSeconds);
    readDouble(object, "aperture", metadata.aperture);
    readDouble(object, "focalLengthMM", metadata.focalLengthMM);
    readText(object, "captureTime", metadata.captureTime);
    readDouble(object, "latitude", metadata.latitude);
    readDouble(object, "longitude", metadata.longitude);
    readDouble(object, "altitude", metadata.altitude);
    readInteger(object, "cacheMaxAgeSeconds", metadata.cacheMaxAgeSeconds);
    const json* bytesRead = present(object, "bytesRead");
    if (!bytesRead) fail("bytesRead", "an integer");
    // Dereferencing is fine here: integer either returns a value or throws.
    metadata.bytesRead = *integer(*bytesRead, "bytesRead");
    return metadata;
}

}  // namespace kestrune
