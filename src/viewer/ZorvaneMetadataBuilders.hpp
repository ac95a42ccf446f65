#pragma once

#include "archive/VessaManifest.hpp"
#include "media-cache/ZorvaneMediaMetadata.hpp"
#include "platform/metadata/ImagePropertyDictionary.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "viewer/ZorvaneMetadataSection.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

// The builders of the metadata sheet's sections. Plain functions without shared state; only the
// file and image builders touch the file system. Texts follow the default locale and the
// device's zone at the time of the call.

// "File": what the server's record and the local original (when there is one) say of the item.
ZorvaneMetadataSection fileMetadataSection(const ZorvaneShareItem& item,
                                           const std::optional<std::filesystem::path>& localURL);

// "Image", "EXIF", "EXIF Aux", "TIFF", "GPS", "IPTC", "PNG" of the file's first picture, each only
// when it has rows; titles start with `titlePrefix` and " · " when one is given. Nothing for a
// file that cannot be read as an image.
std::vector<ZorvaneMetadataSection> imageMetadataSections(const std::filesystem::path& url,
                                                          const std::optional<std::string>& titlePrefix);
// The same from a dictionary already read.
std::vector<ZorvaneMetadataSection> imageMetadataSections(const ImagePropertyDictionary& properties,
                                                          const std::optional<std::string>& titlePrefix);

ZorvaneMetadataSection vessaManifestSection(const VessaManifest& manifest);
ZorvaneMetadataSection vessaResourceSection(const VessaManifestResource& resource);

// "Media" (never empty), then the manifest's sections when the metadata carries one.
std::vector<ZorvaneMetadataSection> mediaMetadataSections(const ZorvaneMediaMetadata& metadata);

// Rows of a property dictionary: nested dictionaries flattened into dotted paths ("Inner.Value"),
// ordered by path in the locale's case-insensitive order (stable for equal paths).
std::vector<ZorvaneMetadataRow> dictionaryMetadataRows(const ImagePropertyValue::Entries& dictionary);
// Appends (path, value text) for every value under `dictionary`; keys lose their enclosing braces
// ("{MakerApple}" → "MakerApple"). Nesting deeper than ImagePropertyDictionary::kMaxDepth is dropped.
void flattenMetadataDictionary(const ImagePropertyValue::Entries& dictionary, const std::string& keyPrefix,
                               std::vector<std::pair<std::string, std::string>>& into, std::size_t depth = 0);
// Numbers in plain decimal, texts cleaned for display (valid UTF-8, trimmed, at most 512
// characters), arrays joined with ", ", byte data as "N bytes".
std::string metadataValueText(const ImagePropertyValue& value);

// "1:15.50": minutes, then seconds with hundredths. Rounded to hundredths before the split, so
// 59.996 s reads "1:00.00". nullopt for a negative, non-finite or too large (2^63 s) duration.
std::optional<std::string> metadataDurationText(double seconds);

}  // namespace kestrune
