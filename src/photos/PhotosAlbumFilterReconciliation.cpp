#include "photos/PhotosAlbumFilterReconciliation.hpp"

namespace kestrune {

PhotosAlbumFilterReconciliation PhotosAlbumFilterReconciliation::of(
    const LibraryAlbumFilter& sent, const LibraryAlbumFilter& current,
    const std::optional<std::set<std::string>>& appliedAlbums) {
    if (sent.empty()) return {std::nullopt, false};
    if (current != sent) return {};
    if (!appliedAlbums) return {std::nullopt, true};
    // A token the server echoes but the client would refuse must not reach the stored filter.
    LibraryAlbumFilter applied = sendableAlbumFilter(*appliedAlbums);
    if (applied == sent) return {std::nullopt, false};
    return {std::move(applied), false};
}

}  // namespace kestrune
