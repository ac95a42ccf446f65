#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The longest camera or lens text kept in a metadata record, in user-perceived characters.
inline constexpr std::size_t kMetadataTextCharacterLimit = 512;

// A text read from an original, ready to show: bytes that are not UTF-8 become U+FFFD; leading
// and trailing control characters, white space and line breaks are removed (EXIF texts end in
// NUL and padding); an empty result is absent; a longer one is cut to its first 512 characters
// (grapheme clusters, so a cut never splits a character).
std::optional<std::string> cleanedMetadataText(std::optional<std::string_view> text);

}  // namespace kestrune
