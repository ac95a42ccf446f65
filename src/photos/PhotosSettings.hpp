#pragma once

#include "restoration/SceneSnapshot.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibraryPreferences.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"

#include <optional>

namespace kestrune {

// The Photos grid's order and media filter, as a window restores them and as the server's
// preferences may replace them on a window's first load.
struct PhotosSettings {
    ZorvaneLibrarySort sort = ZorvaneLibrarySort::capture;
    ZorvaneLibraryMediaFilter filter = ZorvaneLibraryMediaFilter::all;

    bool operator==(const PhotosSettings&) const = default;

    // A text in the snapshot that names no case gives capture and all: a damaged or newer
    // snapshot never leaves the grid without an order.
    static PhotosSettings fromSnapshot(const SceneSnapshot& snapshot);

    // The server's preferences, when the reload should load the list again with them: both texts
    // name a case, no earlier reload of the page restored the settings, and the window's
    // snapshot did not come from disk (a restored window keeps its own choice).
    static std::optional<PhotosSettings> serverPreferencesToApply(const ZorvaneLibraryPreferences& preferences,
                                                                     bool settingsRestoredEarlier,
                                                                     bool restoredFromDisk);

    // Records both as their raw texts.
    void writeTo(SceneSnapshot& snapshot) const;
};

}  // namespace kestrune
