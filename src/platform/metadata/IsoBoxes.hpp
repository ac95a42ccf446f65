#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kestrune {

// One box of an ISO base media file (HEIF, MP4) whose bytes are held in memory.
struct IsoBox {
    std::size_t payload = 0;
    std::size_t end = 0;
    std::array<char, 4> type{};
    bool is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
};

// The boxes lying one after another in bytes[from, to); the walk stops at the first box whose
// size is impossible, so damaged input yields the boxes before the damage.
std::vector<IsoBox> isoChildBoxes(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to);

}  // namespace kestrune
