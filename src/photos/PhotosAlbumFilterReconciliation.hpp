#pragma once

#include "photos/LibraryAlbumFilter.hpp"

#include <optional>
#include <set>
#include <string>

namespace kestrune {

// What a loaded page does to the album filter, comparing the tokens the load sent, the filter in
// force now (the user may have changed it meanwhile) and the tokens the server says it applied
// (absent from a server that does not filter by album). Absent members leave their state as it is.
struct PhotosAlbumFilterReconciliation {
    // The filter to adopt and store for the filter's account.
    std::optional<LibraryAlbumFilter> albumFilter;
    std::optional<bool> albumFilterUnsupported;

    bool operator==(const PhotosAlbumFilterReconciliation&) const = default;

    static PhotosAlbumFilterReconciliation of(const LibraryAlbumFilter& sent, const LibraryAlbumFilter& current,
                                                 const std::optional<std::set<std::string>>& appliedAlbums);
};

}  // namespace kestrune
