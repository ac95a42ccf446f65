/*
 * Holds the decisions of an album grid as functions of the state passed in: which items show, what
 * the title says, which selections survive and what a tap does. The viewer's restoration is the
 * exception, since it remembers that its single attempt was spent.
 */
#include "collections/IOSAlbumGridRules.hpp"

#include "photos/FilteredAndSortedAlbumItems.hpp"
#include "photos/IOSPhotosUniqueItems.hpp"

#include <algorithm>

namespace kestrune {

std::vector<ZorvaneShareItem> IOSAlbumGridRules::visibleItems(const std::vector<ZorvaneShareItem>& items,
                                                              ZorvaneLibrarySort sort,
                                                              ZorvaneLibraryMediaFilter filter) {
    // Cells, ranges and the viewer name an item by its id: a repeated id would break all three.
    return filteredAndSortedAlbumItems(IOSPhotosUniqueItems::of(items).items, sort, filter);
}

std::string IOSAlbumGridRules::title(const std::string& albumName, bool selecting, std::size_t selectedCount) {
    // Three selected items give "3 Selected"; selection mode with none selected keeps the album's
    // name.
    if (selecting && selectedCount > 0) return std::to_string(selectedCount) + " Selected";
    return albumName;
}

// With a, b and c shown and b and x selected, the result is b: hidden or vanished items drop out.
std::set<std::string> IOSAlbumGridRules::syncedSelection(const std::vector<std::string>& shownIDs,
                                                         const std::set<std::string>& selected) {
    std::set<std::string> kept;
    for (const auto& id : shownIDs) {
        if (selected.contains(id)) kept.insert(id);
    }
    return kept;
}

IOSAlbumGridRules::Tap IOSAlbumGridRules::tap(bool dragActive, bool selecting) {
    if (dragActive) return Tap::ignore;
    return selecting ? Tap::toggle : Tap::openViewer;
}

bool IOSAlbumGridRules::menuAllowed(bool dragActive, bool selecting, bool itemSelected) {
    // In selection mode an unselected item still has its menu; a selected one does not.
    return !dragActive && !(selecting && itemSelected);
}

std::optional<std::string> IOSAlbumViewerRestoration::next(bool hasItems,
                                                           const std::map<std::string, std::string>& viewedItems,
                                                           const std::string& scope,
                                                           const std::vector<ZorvaneShareItem>& visibleItems) {
    if (done_ || !hasItems) return std::nullopt;
    // Spent as soon as items exist, even if no entry matches or a filter hides the item. A call
    // without items leaves the attempt open.
    done_ = true;
    const auto entry = viewedItems.find(scope);
    if (entry == viewedItems.end()) return std::nullopt;
    const bool shown = std::any_of(visibleItems.begin(), visibleItems.end(),
                                   [&](const ZorvaneShareItem& item) { return item.id == entry->second; });
    if (!shown) return std::nullopt;
    return entry->second;
}

}  // namespace kestrune
