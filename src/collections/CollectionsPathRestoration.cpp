/*
 * Checks a saved navigation path against the albums that a load brought, leaving the cut itself to
 * the route type.
 */
#include "collections/CollectionsPathRestoration.hpp"

#include "photos/LibrarySharedAlbums.hpp"

#include <set>
#include <string>

namespace kestrune {

std::optional<std::vector<CollectionRoute>> CollectionsPathRestoration::validated(
    const std::vector<CollectionRoute>& path, const std::optional<ZorvaneLibraryBootstrap>& bootstrap,
    const std::vector<ZorvaneShareSpace>& spaces, bool peopleEnabled) {
    if (!bootstrap) return std::nullopt;
    std::set<std::string> personal;
    for (const auto& album : bootstrap->personalAlbums) personal.insert(album.id);
    std::set<std::string> shared;
    // Uses the same filter as the album list, so a route survives only for a space that is listed
    // there.
    for (const auto& space : sharedAlbumCandidates(spaces)) shared.insert(space.id);
    return CollectionRoute::validatedPath(path, personal, shared, peopleEnabled);
}

}  // namespace kestrune
