#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The kind of album an album entity reports; every album is a custom one.
enum class KestruneAlbumType { custom };

std::string_view toString(KestruneAlbumType type);
std::optional<KestruneAlbumType> kestruneAlbumTypeFromString(std::string_view text);
// The case's text for people.
std::string_view displayText(KestruneAlbumType type);

}  // namespace kestrune
