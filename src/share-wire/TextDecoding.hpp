#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrune {

// UTF-8 text of `bytes`, each maximal invalid subpart replaced by U+FFFD (a sequence cut off at
// the end included), so any bytes can be shown as text.
std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes);

// `text` without leading and trailing white space and line breaks (ASCII and the Unicode spaces).
std::string trimWhitespace(std::string_view text);

}  // namespace kestrune
