#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

// The description of an ICC colour profile ("Display P3", "sRGB IEC61966-2.1"): the `desc` tag,
// stored either as a version 2 text description (ASCII) or as a version 4 multi-localized Unicode
// record (`mluc`: the en-US entry, else the first). Every offset and length is checked against
// the profile's bytes; nullopt for a profile without a readable description. Never throws.
std::optional<std::string> iccProfileDescription(std::span<const std::uint8_t> profile);

}  // namespace kestrune
