#pragma once

#include "platform/metadata/AppleMakerNote.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// The properties of an image file that pairing and capture dates need: the text entries of its
// EXIF dictionary ("DateTimeOriginal", "OffsetTimeOriginal", …), the raw EXIF maker note, and,
// when that note is Apple's, its parsed directory.
struct ImageProperties {
    std::map<std::string, std::string> exifText;
    bool hasExif = false;
    std::optional<std::vector<std::uint8_t>> exifMakerNote;
    std::optional<AppleMakerNote> appleMakerNote;
    // IFD0's camera maker and model, as stored (cut at the first NUL).
    std::optional<std::string> tiffMake;
    std::optional<std::string> tiffModel;
    // IFD0's "DateTime" (the file's last change, "yyyy:MM:dd HH:mm:ss"), as stored.
    std::optional<std::string> tiffDateTime;
    // Only fromImageBytes fills these: the stored size of the first (primary) picture.
    std::optional<std::uint32_t> pixelWidth;
    std::optional<std::uint32_t> pixelHeight;

    std::optional<std::string> exif(const std::string& key) const {
        const auto found = exifText.find(key);
        return found == exifText.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    // Reads the properties of the file's first image. JPEG and HEIF files are walked by our own
    // bounded readers that fetch only the EXIF block; other formats go through exiv2. nullopt
    // when the file cannot be opened or is not an image exiv2 knows; never throws.
    static std::optional<ImageProperties> read(const std::filesystem::path& path);

    // Decodes a TIFF-structured EXIF block ("II*\0…" or "MM\0*…", optionally preceded by "Exif\0\0").
    static std::optional<ImageProperties> fromExifBlock(std::span<const std::uint8_t> block);

    // The properties of an image held in memory, often only its first bytes: the EXIF block of
    // a JPEG or HEIF (when it lies within the bytes) and the pixel size of any format that
    // ImageFrameSize knows. Whatever cannot be found stays absent; never throws.
    static ImageProperties fromImageBytes(std::span<const std::uint8_t> bytes);
};

}  // namespace kestrune
