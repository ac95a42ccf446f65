#pragma once

#include "share-client/ZorvaneLibraryPreferences.hpp"
#include "share-client/ZorvanePersonalAlbum.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace kestrune {

// The answer of GET /api/library/bootstrap: where the account's personal vault is, its default
// personal album, its display preferences and its personal albums.
struct ZorvaneLibraryBootstrap {
    // The space uploads to a personal album go to.
    std::string personalVaultSpaceID;
    std::string defaultPersonalAlbumID;
    ZorvaneLibraryPreferences preferences;
    std::vector<ZorvanePersonalAlbum> personalAlbums;

    // Throws WireDecodingError.
    static ZorvaneLibraryBootstrap fromJson(const nlohmann::json& value, const std::string& path);
};

}  // namespace kestrune
