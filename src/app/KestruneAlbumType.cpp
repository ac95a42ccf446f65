/*
 * Turns the only album type into text and back; the match is exact, so the display text "Custom"
 * does not parse.
 */
#include "app/KestruneAlbumType.hpp"

namespace kestrune {

std::string_view toString(KestruneAlbumType) { return "custom"; }

std::optional<KestruneAlbumType> kestruneAlbumTypeFromString(std::string_view text) {
    if (text == "custom") return KestruneAlbumType::custom;
    return std::nullopt;
}

std::string_view displayText(KestruneAlbumType) { return "Custom"; }

}  // namespace kestrune
