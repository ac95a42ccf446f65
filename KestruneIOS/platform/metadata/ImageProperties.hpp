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
};

}  // namespace kestrune
