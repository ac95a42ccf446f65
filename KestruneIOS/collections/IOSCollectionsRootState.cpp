/*
 * Drops the loaded data and resets the loading and showing flags, so nothing from the lost
 * connection remains.
 */
#include "collections/IOSCollectionsRootState.hpp"

namespace kestrune {

void IOSCollectionsRootState::connectionLost() {
    bootstrap.reset();
    links.clear();
    recent.clear();
    mapClusters.clear();
    personalAlbumCovers.clear();
    people = ZorvaneLibraryPeopleResponse{};
    showingSettings = false;
    showingCreateAlbum = false;
    loading = false;
}

}  // namespace kestrune
