/*
 * Turns albums into filter tokens and keeps out those that cannot be sent. The prefix keeps a
 * personal album and a space with the same id apart. Both row builders and the filter clean-up
 * share one check, so a row on offer is never dropped later by sendableAlbumFilter.
 */
#include "photos/LibraryAlbumFilter.hpp"

namespace kestrune {

std::string personalAlbumFilterToken(const std::string& albumID) { return "p:" + albumID; }

std::string sharedAlbumFilterToken(const std::string& spaceID) { return "s:" + spaceID; }

bool isSendableAlbumFilterToken(std::string_view token) {
    return !token.empty() && token.find(',') == std::string_view::npos;
}

LibraryAlbumFilter sendableAlbumFilter(LibraryAlbumFilter filter) {
    std::erase_if(filter, [](const std::string& token) { return !isSendableAlbumFilterToken(token); });
    return filter;
}

std::vector<LibraryAlbumFilterRow> albumFilterRows(const std::vector<ZorvanePersonalAlbum>& personalAlbums) {
    std::vector<LibraryAlbumFilterRow> rows;
    for (const auto& album : personalAlbums) {
        std::string token = personalAlbumFilterToken(album.id);
        // An id "a,b" gives "p:a,b" and so no row. The token is moved only after the check has
        // read it.
        if (isSendableAlbumFilterToken(token)) rows.push_back({std::move(token), album.name});
    }
    return rows;
}

std::vector<LibraryAlbumFilterRow> albumFilterRows(const std::vector<ZorvaneShareSpace>& sharedAlbums) {
    std::vector<LibraryAlbumFilterRow> rows;
    for (const auto& space : sharedAlbums) {
        std::string token = sharedAlbumFilterToken(space.id);
        if (isSendableAlbumFilterToken(token)) rows.push_back({std::move(token), space.name});
    }
    return rows;
}

}  // namespace kestrune
