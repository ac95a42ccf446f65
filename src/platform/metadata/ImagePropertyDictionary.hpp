#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune {

struct ImagePropertyEntry;

// One value of an image's property dictionary: a number, a text, an array, opaque byte data
// (only its length is kept) or a nested dictionary of key–value pairs in their file order.
struct ImagePropertyValue {
    struct ByteData {
        std::uint64_t byteCount = 0;
        bool operator==(const ByteData&) const = default;
    };
    using Array = std::vector<ImagePropertyValue>;
    using Entries = std::vector<ImagePropertyEntry>;

    std::variant<std::int64_t, double, std::string, Array, ByteData, Entries> value;

    // Out of line: the entry type is complete only there.
    bool operator==(const ImagePropertyValue&) const;
};

// One key and its value, in a dictionary's order.
struct ImagePropertyEntry {
    std::string first;
    ImagePropertyValue second;

    ImagePropertyEntry(std::string key, ImagePropertyValue value) : first(std::move(key)), second(std::move(value)) {}
    bool operator==(const ImagePropertyEntry&) const = default;
};

// The property dictionary of an image's first picture, read with exiv2 (BMFF on) and a few
// bounded readers of our own. The desktop has no system image-properties service, so the keys
// follow that service's names where exiv2 gives the same datum:
//
// Top level (only when present):
//   "PixelWidth", "PixelHeight"  the primary picture's stored size (our frame-size reader, else exiv2)
//   "Orientation"                IFD0 Orientation
//   "DPIWidth", "DPIHeight"      IFD0 X/YResolution in inches (centimetres × 2.54); else PNG pHYs
//   "ColorModel", "Depth"        PNG only, from IHDR ("RGB" or "Gray"; bits per sample)
//   "ProfileName"                the embedded ICC profile's description (iccProfileDescription)
// Groups, each a nested dictionary keyed by exiv2's tag name unless said otherwise:
//   "{Exif}"     Exif.Photo.*, without the maker note and the interoperability pointer
//   "{ExifAux}"  Exif.Photo LensSpecification as "LensInfo", LensModel, LensSerialNumber,
//                BodySerialNumber as "SerialNumber", CameraOwnerName as "OwnerName"
//   "{TIFF}"     Exif.Image.* (IFD0), without IFD pointers, XMLPacket and InterColorProfile
//   "{GPS}"      Exif.GPSInfo.* with the "GPS" prefix dropped ("GPSLatitude" → "Latitude");
//                latitudes and longitudes as decimal degrees, TimeStamp as "HH:MM:SS" text
//   "{IPTC}"     Iptc.Application2.*; a repeated dataset (Keywords) becomes an array of texts
//   "{PNG}"      tEXt and uncompressed iTXt chunks by keyword; "InterlaceType" (IHDR), "Gamma"
//                (gAMA ÷ 100000), "sRGBIntent" (sRGB), "XPixelsPerMeter"/"YPixelsPerMeter"
//                (pHYs in metres)
// Types: ASCII, dates and comments → text, cut at the first NUL; integers → std::int64_t;
// rationals and floats → double; EXIF "undefined" → ByteData; several components → Array.
// Texts are as stored (not yet cleaned for display). An empty group is left out.
//
// Outside data is bounded: at most kMaxEntries values in all (array elements count), at most
// kMaxDepth levels of nesting; what lies beyond is dropped.
struct ImagePropertyDictionary {
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxDepth = 8;

    ImagePropertyValue::Entries properties;

    // The value under a top-level key, or nullptr.
    const ImagePropertyValue* find(std::string_view key) const;

    // JPEG, PNG, HEIF/AVIF and other ISO media files, TIFF and WebP; nullopt for any other
    // format and for a file that cannot be opened. Never throws.
    static std::optional<ImagePropertyDictionary> read(const std::filesystem::path& path);
    // The same for an image held in memory.
    static std::optional<ImagePropertyDictionary> fromBytes(std::span<const std::uint8_t> bytes);
};

}  // namespace kestrune
