#pragma once

#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// A destination offered for uploads: a personal album (uploads go to the personal vault and are
// added to the album) or a space the account may write to.
struct ZorvaneLibraryUploadTarget {
    // "p:" + album id or "s:" + space id.
    std::string id;
    std::string title;
    std::string spaceID;
    std::optional<std::string> personalAlbumID;

    bool operator==(const ZorvaneLibraryUploadTarget&) const = default;

    // The personal albums first (the default album, then the others newest update first, an
    // album without update time counting as 0), then the spaces whose role is "owner" or
    // "editor" in the order given.
    static std::vector<ZorvaneLibraryUploadTarget> targets(const ZorvaneLibraryBootstrap& bootstrap,
                                                           const std::vector<ZorvaneShareSpace>& spaces);
};

}  // namespace kestrune
