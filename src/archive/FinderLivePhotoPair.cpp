/*
 * Converts a pairing mode to text and back; both directions must keep the same words.
 */
#include "archive/FinderLivePhotoPair.hpp"

namespace kestrune {

std::string toRawValue(FinderPairingMode mode) {
    return mode == FinderPairingMode::metadata ? "metadata" : "filename";
}

// The match is exact, so "Metadata" gives nullopt.
std::optional<FinderPairingMode> finderPairingModeFromRawValue(std::string_view text) {
    if (text == "metadata") return FinderPairingMode::metadata;
    if (text == "filename") return FinderPairingMode::filename;
    return std::nullopt;
}

}  // namespace kestrune
