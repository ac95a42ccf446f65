/*
 * Builds the list of upload destinations from the bootstrap answer and the spaces. Sorted personal
 * albums come first, all sharing the vault's space id and told apart by album id; editable spaces
 * follow without an album id.
 */
#include "share-client/ZorvaneLibraryUploadTarget.hpp"

#include <algorithm>

namespace kestrune {

std::vector<ZorvaneLibraryUploadTarget> ZorvaneLibraryUploadTarget::targets(
    const ZorvaneLibraryBootstrap& bootstrap, const std::vector<ZorvaneShareSpace>& spaces) {
    // Sorting pointers avoids copying the albums; they point into bootstrap, which stays unchanged
    // meanwhile.
    std::vector<const ZorvanePersonalAlbum*> albums;
    albums.reserve(bootstrap.personalAlbums.size());
    for (const auto& album : bootstrap.personalAlbums) albums.push_back(&album);
    // Stable, so albums updated at the same time keep the server's order and the list does not
    // shuffle between reloads.
    std::stable_sort(albums.begin(), albums.end(), [&](const ZorvanePersonalAlbum* a, const ZorvanePersonalAlbum* b) {
        const bool aDefault = a->id == bootstrap.defaultPersonalAlbumID;
        const bool bDefault = b->id == bootstrap.defaultPersonalAlbumID;
        if (aDefault != bDefault) return aDefault;
        // Update times 300, none and 500 come out as 500, 300, none.
        return a->updatedAt.value_or(0) > b->updatedAt.value_or(0);
    });

    std::vector<ZorvaneLibraryUploadTarget> result;
    for (const ZorvanePersonalAlbum* album : albums) {
        // The prefix keeps an album and a space with equal ids apart: 7 gives p:7 here and s:7
        // below.
        result.push_back({"p:" + album->id, album->name, bootstrap.personalVaultSpaceID, album->id});
    }
    for (const auto& space : spaces) {
        if (!space.canEdit()) continue;
        result.push_back({"s:" + space.id, space.name, space.id, std::nullopt});
    }
    return result;
}

}  // namespace kestrune
