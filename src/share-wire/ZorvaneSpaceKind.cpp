/*
 * Compares the whole lowered text with three words, so "Album" matches and "albums" does not.
 */
#include "share-wire/ZorvaneSpaceKind.hpp"

#include "platform/text/TextOrdering.hpp"

namespace kestrune {

bool isSharedAlbumKind(std::string_view kind) {
    const std::string lowered = lowercased(kind);
    return lowered == "gallery" || lowered == "album" || lowered == "photos";
}

}  // namespace kestrune
