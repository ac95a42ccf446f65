#pragma once

#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The albums the Photos grid is limited to, as tokens: "p:" + a personal album's id or "s:" + a
// space's id. The empty set shows every photo.
using LibraryAlbumFilter = std::set<std::string>;

std::string personalAlbumFilterToken(const std::string& albumID);
std::string sharedAlbumFilterToken(const std::string& spaceID);

// Whether the client will send the token. It refuses an empty token and one holding "," (the
// server splits the list there), and a refused token would fail every load of the grid.
bool isSendableAlbumFilterToken(std::string_view token);
// The filter without the tokens the client would refuse.
LibraryAlbumFilter sendableAlbumFilter(LibraryAlbumFilter filter);

// One row the album filter sheet offers.
struct LibraryAlbumFilterRow {
    std::string token;
    std::string title;

    bool operator==(const LibraryAlbumFilterRow&) const = default;
};

// The sheet's rows for the albums in the order given; an album whose token could not be sent
// gets no row.
std::vector<LibraryAlbumFilterRow> albumFilterRows(const std::vector<ZorvanePersonalAlbum>& personalAlbums);
std::vector<LibraryAlbumFilterRow> albumFilterRows(const std::vector<ZorvaneShareSpace>& sharedAlbums);

}  // namespace kestrune
