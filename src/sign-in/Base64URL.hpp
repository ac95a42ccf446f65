#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The text form in which passkey byte values travel: base64 with "-" for "+", "_" for "/" and
// no "=" padding.
std::string base64URLEncode(std::span<const std::uint8_t> bytes);
inline std::string base64URLEncode(std::string_view bytes) {
    return base64URLEncode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The bytes of base64url text, padded back to whole groups first, or nothing when the text is
// not base64: a character outside the alphabet, padding anywhere but the end, or a group of one
// character.
std::optional<std::vector<std::uint8_t>> base64URLDecode(std::string_view text);

}  // namespace kestrune
