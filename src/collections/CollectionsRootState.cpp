/*
 * Clears what was loaded when the connection ends, resetting people to a default answer, while the
 * path and restore flags stay.
 */
#include "collections/CollectionsRootState.hpp"

namespace kestrune {

void CollectionsRootState::connectionLost() {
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
