#pragma once

#include "photos/LibraryAlbumFilter.hpp"
#include "share-client/ZorvanePersonalAlbum.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The texts and state changes of the row of controls over the Photos grid.
struct PhotosTopBarRules {
    // Selection mode and its selection, as Select/Done leaves them.
    struct Selection {
        bool selecting = false;
        std::set<std::string> selected;
        bool dragActive = false;

        bool operator==(const Selection&) const = default;
    };

    // "Photos", or the count of selected items in selection mode.
    static std::string title(bool selecting, std::size_t selectedCount);

    // The line under the title naming the albums the grid is limited to: the one album's name when
    // exactly one known album is chosen, else the number of chosen entries, known or not.
    static std::string albumFilterSummary(bool albumFilterUnsupported, const LibraryAlbumFilter& albumFilter,
                                          const std::vector<ZorvanePersonalAlbum>& personalAlbums,
                                          const std::vector<ZorvaneShareSpace>& spaces);

    // The menu's entry that opens the album filter sheet.
    static std::string chooseAlbumsTitle(std::size_t albumFilterCount);

    // Select/Done: leaving selection mode ends any drag and empties the selection; entering keeps it.
    static Selection toggled(Selection selection);

    // What "Add Selected to Personal Album" reports when some items were not added.
    static std::string additionFailureText(std::size_t failed, std::size_t total, const std::string& albumName);
};

}  // namespace kestrune
