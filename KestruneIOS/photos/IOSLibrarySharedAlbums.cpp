/*
 * Filters the given spaces by comparing a lowercased copy of each one's kind, so "Album" passes
 * too and the space returned keeps its own spelling.
 */
#include "photos/IOSLibrarySharedAlbums.hpp"

#include "platform/text/TextOrdering.hpp"

namespace kestrune {

std::vector<ZorvaneShareSpace> sharedAlbumCandidates(const std::vector<ZorvaneShareSpace>& spaces) {
    std::vector<ZorvaneShareSpace> candidates;
    for (const auto& space : spaces) {
        const std::string kind = lowercased(space.kind);
        if (kind == "gallery" || kind == "album" || kind == "photos") candidates.push_back(space);
    }
    return candidates;
}

}  // namespace kestrune
