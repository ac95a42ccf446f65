/*
 * Collects the album ids that still exist and lets IOSCollectionRoute cut the saved path against
 * them.
 */
#include "collections/IOSCollectionsPathRestoration.hpp"

#include "photos/IOSLibrarySharedAlbums.hpp"

#include <set>
#include <string>

namespace kestrune {

std::optional<std::vector<IOSCollectionRoute>> IOSCollectionsPathRestoration::validated(
    const std::vector<IOSCollectionRoute>& path, const std::optional<ZorvaneLibraryBootstrap>& bootstrap,
    const std::vector<ZorvaneShareSpace>& spaces, bool peopleEnabled) {
    // No value means that nothing is known yet, unlike an empty path; treating the two alike would
    // discard the saved routes before the first load.
    if (!bootstrap) return std::nullopt;
    std::set<std::string> personal;
    for (const auto& album : bootstrap->personalAlbums) personal.insert(album.id);
    std::set<std::string> shared;
    for (const auto& space : sharedAlbumCandidates(spaces)) shared.insert(space.id);
    return IOSCollectionRoute::validatedPath(path, personal, shared, peopleEnabled);
}

}  // namespace kestrune
