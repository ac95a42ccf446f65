/*
 * Decides what an album's grid shows and how it answers taps, menus and uploads. The grid's rules
 * work from their arguments alone and keep nothing between calls; the viewer's restoration is the
 * exception, with a flag that is set once and never cleared. Selection and restoration are both
 * checked against the shown ids or items the caller passes in, so an item that a filter hides is
 * neither kept selected nor reopened.
 */
#include "collections/AlbumGridRules.hpp"

#include "photos/FilteredAndSortedAlbumItems.hpp"
#include "photos/LibrarySharedAlbums.hpp"
#include "photos/PhotosUniqueItems.hpp"
#include "share-model/ShareModelRules.hpp"

#include <algorithm>

namespace kestrune {

std::vector<ZorvaneShareItem> AlbumGridRules::visibleItems(const std::vector<ZorvaneShareItem>& items,
                                                              ZorvaneLibrarySort sort,
                                                              ZorvaneLibraryMediaFilter filter) {
    // Cells, ranges and the viewer name an item by its id: a repeated id would break all three.
    return filteredAndSortedAlbumItems(PhotosUniqueItems::of(items).items, sort, filter);
}

std::string AlbumGridRules::title(const std::string& albumName, bool selecting, std::size_t selectedCount) {
    // Selection mode with nothing picked yet keeps the album's name: a count of 0 gives "Trip", a
    // count of 3 gives "3 Selected".
    if (selecting && selectedCount > 0) return std::to_string(selectedCount) + " Selected";
    return albumName;
}

std::set<std::string> AlbumGridRules::syncedSelection(const std::vector<std::string>& shownIDs,
                                                         const std::set<std::string>& selected) {
    std::set<std::string> kept;
    // Walks the shown ids, so a selected id that is no longer shown drops out by itself: shown a,
    // b, c with b, d selected leaves b.
    for (const auto& id : shownIDs) {
        if (selected.contains(id)) kept.insert(id);
    }
    return kept;
}

AlbumGridRules::Tap AlbumGridRules::tap(bool dragActive, bool selecting) {
    // The drag is tested first, so a tap in the middle of a range neither toggles nor opens,
    // whatever the mode.
    if (dragActive) return Tap::ignore;
    return selecting ? Tap::toggle : Tap::openViewer;
}

bool AlbumGridRules::menuAllowed(bool dragActive, bool selecting, bool itemSelected) {
    return !dragActive && !(selecting && itemSelected);
}

std::optional<std::string> AlbumViewerRestoration::next(bool hasItems,
                                                           const std::map<std::string, std::string>& viewedItems,
                                                           const std::string& scope,
                                                           const std::vector<ZorvaneShareItem>& visibleItems) {
    // Without items the one attempt stays unspent, so this can be called again until they arrive.
    if (done_ || !hasItems) return std::nullopt;
    // Spent before the lookup: a scope without an entry or an item that is not visible uses up the
    // attempt too, and a later change of the filter cannot suddenly open the viewer.
    done_ = true;
    const auto entry = viewedItems.find(scope);
    if (entry == viewedItems.end()) return std::nullopt;
    const bool shown = std::any_of(visibleItems.begin(), visibleItems.end(),
                                   [&](const ZorvaneShareItem& item) { return item.id == entry->second; });
    if (!shown) return std::nullopt;
    return entry->second;
}

std::vector<ZorvaneShareSpace> AlbumGridRules::otherAlbumTargets(const std::vector<ZorvaneShareSpace>& spaces,
                                                                     const std::optional<std::string>& shownSpaceID) {
    return addToAlbumTargets(spaces, shownSpaceID);
}

std::optional<ZorvaneLibraryUploadTarget> AlbumGridRules::personalUploadTarget(
    const std::string& albumID, const std::string& albumName, const std::optional<std::string>& vaultSpaceID) {
    if (!vaultSpaceID) return std::nullopt;
    // The prefix keeps a personal album and a shared space with equal ids apart: id 7 gives "p:7"
    // here and "s:7" for the space.
    return ZorvaneLibraryUploadTarget{"p:" + albumID, albumName, *vaultSpaceID, albumID};
}

std::optional<ZorvaneLibraryUploadTarget> AlbumGridRules::sharedUploadTarget(const ZorvaneShareSpace& space) {
    if (!space.canEdit()) return std::nullopt;
    return ZorvaneLibraryUploadTarget{"s:" + space.id, space.name, space.id, std::nullopt};
}

std::string AlbumGridRules::bulkAddFailureText(std::size_t failed, const std::string& albumName) {
    return std::to_string(failed) + " item(s) could not be added to " + albumName + ".";
}

}  // namespace kestrune
