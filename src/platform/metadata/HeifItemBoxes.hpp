#pragma once

#include "platform/metadata/MetadataFile.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace kestrune {

// The item records of a HEIF file's meta box, read for what decoding an item allocates. libheif
// 1.15 draws a grid or an overlay on the canvas that the item's own record names and decodes each
// of its parts at the part's size, whatever size the item declares; these records give those sizes
// before any decoder runs.
class HeifItemBoxes {
public:
    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const Size&) const = default;
    };

    // Reads `bytes` in place: they must outlive the records. No records when the bytes hold no
    // meta box that can be read. `bytes` may be only the file's first bytes, up to its meta box's
    // end, when `file` (which must outlive the records too) holds the whole: item data stored
    // beyond them is then read from it.
    explicit HeifItemBoxes(std::span<const std::uint8_t> bytes, const ByteSource* file = nullptr);

    // Every picture that decoding `item` allocates, by declared size: a coded picture's own size;
    // for a grid or an overlay its canvas, then each of its parts likewise; for an identity item
    // its part. nullopt when a record is missing or damaged, when a canvas is larger than the size
    // its item declares, or when the parts loop or nest deeper than any camera's file.
    std::optional<std::vector<Size>> decodedSizes(std::uint32_t item) const;

private:
    struct Extent {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // 0: to the end
    };
    struct Location {
        int constructionMethod = 0;
        std::vector<Extent> extents;
    };

    void readItemInfo(std::size_t start, std::size_t end);
    void readReferences(std::size_t start, std::size_t end);
    void readProperties(std::size_t start, std::size_t end);
    void readLocations(std::size_t start, std::size_t end);

    std::optional<std::vector<std::uint8_t>> itemData(std::uint32_t item, std::size_t wanted) const;
    std::optional<Size> declaredSize(std::uint32_t item) const;
    bool collect(std::uint32_t item, int depth, std::vector<std::uint32_t>& path, std::vector<Size>& sizes) const;

    std::span<const std::uint8_t> bytes_;
    const ByteSource* file_ = nullptr;
    bool readable_ = false;
    std::size_t idatStart_ = 0;
    std::size_t idatEnd_ = 0;
    std::map<std::uint32_t, std::uint32_t> types_;
    std::map<std::uint32_t, std::vector<std::uint32_t>> parts_;
    std::map<std::uint32_t, Size> declared_;
    std::map<std::uint32_t, Location> locations_;
};

}  // namespace kestrune
