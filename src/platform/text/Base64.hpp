#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Base64 with the standard alphabet ("+" and "/") and "=" padding to whole groups of four.
std::string base64Encode(std::span<const std::uint8_t> bytes);
inline std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The bytes of padded base64 text, or nothing when the text is not: a length that is not whole
// groups of four, a character outside the alphabet, or padding anywhere but the end of the last
// group (and never more than two). Stray bits in a padded last group are not refused here.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace kestrune
