#pragma once

#include "collections/WorldOutlineLevel.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

class WorldOutlineFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The world outline file, in unsigned LEB128 varints: "KWO1" and the level count; per level its
// bin minutes, columns, rows and bin count; per bin its line count; per line its point count, then
// per point the zigzag deltas of longitude and latitude in hundredths of a degree, each line
// starting from its bin's south-west corner.
//
// The file is data anyone may replace, so decoding trusts nothing in it: counts are checked
// against the bytes left, the bins against the world, every point against its bin.
class WorldOutlineFile {
public:
    static std::vector<std::uint8_t> encode(const std::vector<WorldOutlineLevel>& levels);
    // The encoding of one level alone, as it sits in the file.
    static std::vector<std::uint8_t> encodeLevel(const WorldOutlineLevel& level);

    // Checks the whole file and returns level `index`. Throws WorldOutlineFormatError for a
    // truncated or inconsistent file, or an index past its levels.
    static WorldOutlineLevel decodeLevel(std::span<const std::uint8_t> bytes, std::size_t index);
    // Reads the file and decodes level `index`; a file that cannot be read is refused the same way.
    static WorldOutlineLevel readLevel(const std::filesystem::path& path, std::size_t index);
};

}  // namespace kestrune
