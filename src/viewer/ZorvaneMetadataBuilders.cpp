/*
 * Turns share items, file attributes, image property dictionaries, archive manifests and media
 * details into titled sections of label and value rows. Image property groups take the longest
 * path: nested dictionaries are flattened into dotted paths, their leaves become text, and the
 * pairs are sorted and turned into rows. Flattening and value formatting call each other for
 * dictionaries inside arrays, and pass along one depth count that ends the recursion. The
 * functions keep no state between calls.
 */
#include "viewer/ZorvaneMetadataBuilders.hpp"

#include "media-cache/ZorvaneMediaMetadataText.hpp"
#include "platform/text/LocalizedNumbers.hpp"
#include "platform/text/TextOrdering.hpp"
#include "platform/time/DateTextFormatter.hpp"
#include "platform/types/TypeIdentifier.hpp"
#include "viewer/ImmersiveLoadPlan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

std::string dateText(Date date) {
    return DateTextFormatter(DateTextStyle::mediumDateTime, TimeZone::current(), defaultLocaleName()).format(date);
}

// The exact count follows the localized one, so rounding in the readable form hides nothing.
std::string byteCountText(std::uint64_t bytes) {
    return localizedByteCount(bytes) + " (" + std::to_string(bytes) + " bytes)";
}

// Six decimals of a degree are about 0.11 m of latitude. A text too long for the buffer is cut by
// snprintf, not written past its end.
std::string locationText(double latitude, double longitude) {
    char text[96];
    std::snprintf(text, sizeof text, "%.6f, %.6f", latitude, longitude);
    return text;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// 0.1 stays "0.1" whatever the locale. Very large or small values may come out with an exponent.
// The shortest form of a double fits well within 64 characters, which is why the error code is not
// looked at.
std::string plainNumber(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// What the file system says of the local original. The content type comes from the name, as
// the rest of the application types files.
struct LocalValues {
    std::optional<std::string> contentType;
    std::optional<std::uint64_t> size;
    std::optional<Date> created;
    std::optional<Date> modified;
};

// Whole seconds plus the nanosecond part: 5 s and 250000000 ns give 5.25.
Date fromTimestamp(const struct statx_timestamp& stamp) {
    return Date{static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) / 1e9};
}

// With flags of 0, statx follows symbolic links, so the values describe the target. When the call
// fails there are no values at all, not even the content type, although that comes from the name
// alone.
std::optional<LocalValues> localValues(const fs::path& url) {
    struct statx info {};
    if (::statx(AT_FDCWD, url.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0) {
        return std::nullopt;
    }
    LocalValues values;
    if (const auto type = fileTypeForExtension(pathExtension(url.filename().string()))) {
        values.contentType = type->identifier;
    }
    // The mask tells which fields were really filled in. A file system that keeps no birth time
    // leaves its bit clear, and without this test the zeroed field would be shown as a date in
    // 1970.
    if ((info.stx_mask & STATX_SIZE) != 0) values.size = info.stx_size;
    if ((info.stx_mask & STATX_BTIME) != 0) values.created = fromTimestamp(info.stx_btime);
    if ((info.stx_mask & STATX_MTIME) != 0) values.modified = fromTimestamp(info.stx_mtime);
    return values;
}

// Declared ahead because arrays and single values format each other recursively.
std::string valueText(const ImagePropertyValue& value, std::size_t depth);

std::string joined(const ImagePropertyValue::Array& array, std::size_t depth) {
    std::string out;
    for (const auto& element : array) {
        if (!out.empty()) out += ", ";
        out += valueText(element, depth + 1);
    }
    return out;
}

// Formats one value according to the alternative it holds. The depth grows by one for each array
// or dictionary entered, and a value at the limit becomes an empty text, which bounds the
// recursion on deeply nested input.
std::string valueText(const ImagePropertyValue& value, std::size_t depth) {
    if (depth >= ImagePropertyDictionary::kMaxDepth) return {};
    if (const auto* integer = std::get_if<std::int64_t>(&value.value)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value.value)) return plainNumber(*real);
    if (const auto* text = std::get_if<std::string>(&value.value)) return cleanedMetadataText(*text).value_or("");
    if (const auto* array = std::get_if<ImagePropertyValue::Array>(&value.value)) return joined(*array, depth);
    if (const auto* data = std::get_if<ImagePropertyValue::ByteData>(&value.value)) {
        return std::to_string(data->byteCount) + " bytes";
    }
    // A dictionary inside an array: its pairs, flattened like a section's.
    std::vector<std::pair<std::string, std::string>> pairs;
    // The get relies on the tests above having taken every other alternative; a type added to the
    // variant needs its own test before this, or the call throws. The prefix is empty, so paths
    // start afresh inside the braces: an element with A = 1 and a dictionary B holding C = 2 reads
    // "{A = 1, B.C = 2}".
    flattenMetadataDictionary(std::get<ImagePropertyValue::Entries>(value.value), {}, pairs, depth + 1);
    std::string out = "{";
    for (const auto& [path, text] : pairs) {
        // The opening brace is already in the text, so a size of 1 means that no pair has been
        // written yet.
        if (out.size() > 1) out += ", ";
        out += path + " = " + text;
    }
    return out + "}";
}

// Strips braces from the two ends only, however many there are; those in the middle stay, so
// "{A}B}" becomes "A}B". A key made up of braces alone gives an empty text.
std::string keyText(const std::string& key) {
    std::string_view trimmed = key;
    while (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '}')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == '{' || trimmed.back() == '}')) trimmed.remove_suffix(1);
    return cleanedMetadataText(trimmed).value_or("");
}

}  // namespace

std::string metadataValueText(const ImagePropertyValue& value) { return valueText(value, 0); }

// Walks the dictionary depth first and adds to what the list already holds. A nested dictionary
// gets no entry of its own, so an empty one leaves no trace, and one at the depth limit is dropped
// with all it contains.
void flattenMetadataDictionary(const ImagePropertyValue::Entries& dictionary, const std::string& keyPrefix,
                               std::vector<std::pair<std::string, std::string>>& into, std::size_t depth) {
    if (depth >= ImagePropertyDictionary::kMaxDepth) return;
    for (const auto& [key, value] : dictionary) {
        const std::string text = keyText(key);
        const std::string path = keyPrefix.empty() ? text : keyPrefix + "." + text;
        if (const auto* nested = std::get_if<ImagePropertyValue::Entries>(&value.value)) {
            flattenMetadataDictionary(*nested, path, into, depth + 1);
        } else {
            // Passes the current depth, not one more: it was checked on entry, so a plain value at
            // the deepest level kept still gets its text.
            into.emplace_back(path, valueText(value, depth));
        }
    }
}

std::vector<ZorvaneMetadataRow> dictionaryMetadataRows(const ImagePropertyValue::Entries& dictionary) {
    std::vector<std::pair<std::string, std::string>> pairs;
    flattenMetadataDictionary(dictionary, {}, pairs);
    // Sorted after flattening, so the order follows the full dotted path and not the order within
    // each dictionary.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return localizedCaseInsensitiveCompare(a.first, b.first) < 0;
    });
    std::vector<ZorvaneMetadataRow> rows;
    rows.reserve(pairs.size());
    for (auto& [path, text] : pairs) rows.emplace_back(std::move(path), std::move(text));
    return rows;
}

ZorvaneMetadataSection fileMetadataSection(const ZorvaneShareItem& item, const std::optional<fs::path>& localURL) {
    const std::optional<LocalValues> local = localURL ? localValues(*localURL) : std::nullopt;
    const std::string name = item.displayName();
    std::vector<ZorvaneMetadataRow> rows;
    rows.emplace_back("Name", name);
    // The archive test comes first, so an archive that also counts as an image or a video is still
    // labelled as an archive.
    rows.emplace_back("Type", ImmersiveLoadPlan::isVessaArchive(item) ? "Vessa archive"
                              : item.isImage()    ? "Image"
                              : item.isVideo()    ? "Video"
                                                  : "File");
    if (item.mime && !item.mime->empty()) rows.emplace_back("MIME", *item.mime);
    if (local && local->contentType) rows.emplace_back("UTI", *local->contentType);
    // The record's size takes precedence over the local file's. A negative one gives no row and
    // does not fall back to the local size, since the fallback is for an absent size only. The
    // test also keeps the cast to unsigned from turning -1 into a huge count.
    if (item.size) {
        if (*item.size >= 0) rows.emplace_back("Size", byteCountText(static_cast<std::uint64_t>(*item.size)));
    } else if (local && local->size) {
        rows.emplace_back("Size", byteCountText(*local->size));
    }
    // The record counts milliseconds and Date takes seconds, so 1500 becomes 1.5. Dividing by a
    // double keeps the fraction.
    if (item.captureTime) rows.emplace_back("Capture time", dateText(Date{static_cast<double>(*item.captureTime) / 1000.0}));
    if (item.browserMtime) {
        rows.emplace_back("Uploaded mtime", dateText(Date{static_cast<double>(*item.browserMtime) / 1000.0}));
    }
    if (local && local->created) rows.emplace_back("Local created", dateText(*local->created));
    if (local && local->modified) rows.emplace_back("Local modified", dateText(*local->modified));
    if (item.latitude && item.longitude) rows.emplace_back("Location", locationText(*item.latitude, *item.longitude));
    // Depends only on a local URL being given, even when its attributes could not be read; no hash
    // is computed here.
    if (localURL) rows.emplace_back("Integrity", "Original SHA-256 and byte count verified before viewing");
    return ZorvaneMetadataSection("File", std::move(rows));
}

// Only reads the file; the overload below builds the sections, so both ways in give the same
// titles and order.
std::vector<ZorvaneMetadataSection> imageMetadataSections(const fs::path& url,
                                                          const std::optional<std::string>& titlePrefix) {
    const auto properties = ImagePropertyDictionary::read(url);
    if (!properties) return {};
    return imageMetadataSections(*properties, titlePrefix);
}

std::vector<ZorvaneMetadataSection> imageMetadataSections(const ImagePropertyDictionary& properties,
                                                          const std::optional<std::string>& titlePrefix) {
    const std::string prefix = titlePrefix ? *titlePrefix + " · " : std::string();
    std::vector<ZorvaneMetadataSection> sections;
    // Pairs of property key and shown label. The table's order is the order of the rows, and keys
    // the picture lacks are skipped.
    static constexpr std::pair<const char*, const char*> kImageRows[] = {
        {"PixelWidth", "Pixel width"}, {"PixelHeight", "Pixel height"}, {"Orientation", "Orientation"},
        {"DPIWidth", "DPI width"},     {"DPIHeight", "DPI height"},     {"ColorModel", "Color model"},
        {"ProfileName", "Color profile"}, {"Depth", "Bit depth"}};
    std::vector<ZorvaneMetadataRow> imageRows;
    for (const auto& [key, label] : kImageRows) {
        if (const auto* value = properties.find(key)) imageRows.emplace_back(label, metadataValueText(*value));
    }
    if (!imageRows.empty()) sections.emplace_back(prefix + "Image", std::move(imageRows));
    // These keys are looked up with their braces, as the dictionary stores them. The brace
    // stripping applies only to keys within a group, so the titles have to be spelled out here.
    static constexpr std::pair<const char*, const char*> kGroups[] = {{"{Exif}", "EXIF"}, {"{ExifAux}", "EXIF Aux"},
                                                                      {"{TIFF}", "TIFF"}, {"{GPS}", "GPS"},
                                                                      {"{IPTC}", "IPTC"}, {"{PNG}", "PNG"}};
    for (const auto& [key, title] : kGroups) {
        const auto* value = properties.find(key);
        // A group whose value is not a dictionary gives null as well, and is skipped like a
        // missing one.
        const auto* group = value ? std::get_if<ImagePropertyValue::Entries>(&value->value) : nullptr;
        if (!group) continue;
        auto rows = dictionaryMetadataRows(*group);
        if (!rows.empty()) sections.emplace_back(prefix + title, std::move(rows));
    }
    return sections;
}

ZorvaneMetadataSection vessaManifestSection(const VessaManifest& manifest) {
    std::vector<ZorvaneMetadataRow> rows;
    rows.emplace_back("Format", manifest.format);
    rows.emplace_back("Version", std::to_string(manifest.version.major) + "." + std::to_string(manifest.version.minor));
    if (manifest.asset.creationDate) rows.emplace_back("Creation date", dateText(*manifest.asset.creationDate));
    if (manifest.asset.location) {
        rows.emplace_back("Location", locationText(manifest.asset.location->latitude, manifest.asset.location->longitude));
    }
    return ZorvaneMetadataSection("Vessa Manifest", std::move(rows));
}

// All six rows are always present; an empty field shows as an empty value instead of dropping its
// row.
ZorvaneMetadataSection vessaResourceSection(const VessaManifestResource& resource) {
    return ZorvaneMetadataSection("Vessa · " + toRawValue(resource.role),
                                  {{"Filename", resource.originalFilename},
                                   {"PHAsset resource", resource.phAssetResourceType},
                                   {"UTI", resource.uniformTypeIdentifier},
                                   {"Offset", std::to_string(resource.offset)},
                                   // Manifests from the server are not validated: any length is shown as stored.
                                   {"Length", byteCountText(resource.length)},
                                   {"SHA-256", resource.sha256}});
}

std::optional<std::string> metadataDurationText(double seconds) {
    // Has to come before the conversion to long long below, which is undefined for NaN, infinity
    // or a value out of range. Dividing by 60 then keeps the minutes well inside that type.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9223372036854775808.0) return std::nullopt;
    // Rounding first: split first, 59.996 s would print as 0 minutes and "60.00" seconds.
    const long double hundredths = std::round(static_cast<long double>(seconds) * 100.0L);
    // For 125.25 s there are 12525 hundredths: 2 whole minutes and 525 left over.
    const long double minutes = std::floor(hundredths / 6000.0L);
    // For huge durations a long double may not hold each whole hundredth exactly, so the clamp
    // keeps the remainder within 0 to 59.99 s whatever the subtraction gives.
    const long double rest = std::clamp(hundredths - minutes * 6000.0L, 0.0L, 5999.0L);
    char text[64];
    // The width of 5 counts the point and both decimals, so 5.25 is padded to "05.25" and 125.25 s
    // reads "2:05.25".
    std::snprintf(text, sizeof text, "%lld:%05.2f", static_cast<long long>(minutes),
                  static_cast<double>(rest / 100.0L));
    return std::string(text);
}

std::vector<ZorvaneMetadataSection> mediaMetadataSections(const ZorvaneMediaMetadata& metadata) {
    std::vector<ZorvaneMetadataRow> rows;
    if (metadata.durationSeconds) {
        // A duration that cannot be expressed is left out like a missing one.
        if (auto text = metadataDurationText(*metadata.durationSeconds)) rows.emplace_back("Duration", std::move(*text));
    }
    if (metadata.cameraMake) rows.emplace_back("Camera make", *metadata.cameraMake);
    if (metadata.cameraModel) rows.emplace_back("Camera model", *metadata.cameraModel);
    if (metadata.lensModel) rows.emplace_back("Lens model", *metadata.lensModel);
    if (metadata.pixelWidth) rows.emplace_back("Pixel width", std::to_string(*metadata.pixelWidth));
    if (metadata.pixelHeight) rows.emplace_back("Pixel height", std::to_string(*metadata.pixelHeight));
    if (metadata.iso) rows.emplace_back("ISO", localizedDecimalNumber(*metadata.iso));
    if (metadata.exposureSeconds) {
        char text[64];
        // Six significant digits without trailing zeros: 0.008 reads "0.008 s" and 1/60 reads
        // "0.0166667 s".
        std::snprintf(text, sizeof text, "%.6g s", *metadata.exposureSeconds);
        rows.emplace_back("Exposure", text);
    }
    if (metadata.aperture) rows.emplace_back("Aperture", "ƒ/" + localizedDecimalNumber(*metadata.aperture));
    if (metadata.focalLengthMM) rows.emplace_back("Focal length", localizedDecimalNumber(*metadata.focalLengthMM) + " mm");
    if (metadata.captureTime) rows.emplace_back("Capture time", *metadata.captureTime);
    // Half a coordinate pair is no place, so both parts are needed.
    if (metadata.latitude && metadata.longitude) {
        rows.emplace_back("Location", locationText(*metadata.latitude, *metadata.longitude));
    }
    if (metadata.altitude) rows.emplace_back("Altitude", localizedDecimalNumber(*metadata.altitude) + " m");
    // Looks at the media rows alone, so metadata that carries just a manifest still gets this line
    // ahead of the manifest's sections.
    if (rows.empty()) rows.emplace_back("Details", "No additional metadata is available.");

    std::vector<ZorvaneMetadataSection> sections;
    sections.emplace_back("Media", std::move(rows));
    if (metadata.vessaManifest) {
        sections.push_back(vessaManifestSection(*metadata.vessaManifest));
        for (const auto& resource : metadata.vessaManifest->resources) sections.push_back(vessaResourceSection(resource));
    }
    return sections;
}

}  // namespace kestrune
