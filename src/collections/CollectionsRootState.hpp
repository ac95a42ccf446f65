#pragma once

#include "restoration/CollectionRoute.hpp"
#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneLibraryMapCluster.hpp"
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"
#include "share-client/ZorvaneShareDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// Everything the Collections tab holds for one library identity: what the last load brought, the
// navigation path and whether it was restored yet, the sections' flags and the dialogs.
struct CollectionsRootState {
    std::vector<CollectionRoute> collectionPath;
    // From the first load that succeeded on, path changes are written to the window's snapshot.
    bool didRestorePath = false;
    // The create-album draft is looked at once, after the first load that succeeded.
    bool didRestoreDrafts = false;
    std::optional<ZorvaneLibraryBootstrap> bootstrap;
    std::vector<ZorvaneShareDownloadLink> links;
    std::vector<ZorvaneShareItem> recent;
    ZorvaneLibraryPeopleResponse people;
    std::vector<ZorvaneLibraryMapCluster> mapClusters;
    std::map<std::string, ZorvaneShareItem> personalAlbumCovers;
    bool pinnedExpanded = true;
    bool albumsExpanded = true;
    bool peopleExpanded = true;
    bool showingSettings = false;
    bool showingCreateAlbum = false;
    std::string newAlbumName;
    std::optional<std::string> createAlbumError;
    bool loading = false;

    // The session ended: nothing loaded stays, the sheet and the dialog close and no load runs.
    // The path, the restore flags, the sections' flags and the dialog's text and error stay.
    void connectionLost();
};

}  // namespace kestrune
