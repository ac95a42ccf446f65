#pragma once

#include "photos/PhotoRect.hpp"
#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvaneLibraryUploadTarget.hpp"
#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

// The decisions of an album's four-column grid, which the personal and the shared album share.
struct AlbumGridRules {
    enum class Tap { ignore, toggle, openViewer };

    // The grid's name everywhere: viewer scope and restoration key, grid position key.
    static std::string personalScope(const std::string& albumID) { return "personal:" + albumID; }
    static std::string sharedScope(const std::string& spaceID) { return "shared:" + spaceID; }

    // The items as the grid shows them: each id once (its first occurrence), no folders, the
    // media filter applied, in the sort's order.
    static std::vector<ZorvaneShareItem> visibleItems(const std::vector<ZorvaneShareItem>& items,
                                                      ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter);

    // The album's name, or "n Selected" while something is selected in selection mode.
    static std::string title(const std::string& albumName, bool selecting, std::size_t selectedCount);

    // After the shown ids changed: the selection keeps only what is still shown.
    static std::set<std::string> syncedSelection(const std::vector<std::string>& shownIDs,
                                                 const std::set<std::string>& selected);

    static Tap tap(bool dragActive, bool selecting);
    // No menu during a range, nor for a selected item in selection mode.
    static bool menuAllowed(bool dragActive, bool selecting, bool itemSelected);

    // The spaces "Add to Other Album" offers, in server order: the album-like ones the user owns
    // or edits (role compared exactly), but not `shownSpaceID`.
    static std::vector<ZorvaneShareSpace> otherAlbumTargets(const std::vector<ZorvaneShareSpace>& spaces,
                                                            const std::optional<std::string>& shownSpaceID);
    // Where picked items go. A personal album: into the vault space, then the album; unknown
    // until the vault space is.
    static std::optional<ZorvaneLibraryUploadTarget> personalUploadTarget(
        const std::string& albumID, const std::string& albumName, const std::optional<std::string>& vaultSpaceID);
    // A shared album: into its space, only for an owner or editor.
    static std::optional<ZorvaneLibraryUploadTarget> sharedUploadTarget(const ZorvaneShareSpace& space);
    // The line after a bulk addition to a personal album with `failed` refusals.
    static std::string bulkAddFailureText(std::size_t failed, const std::string& albumName);

};

// Reopens the viewer on the album's last viewed item once per screen: the first time the screen
// has items, whether or not that item is still there.
class AlbumViewerRestoration {
public:
    // The item to open, at most once; nothing until `hasItems`.
    std::optional<std::string> next(bool hasItems, const std::map<std::string, std::string>& viewedItems,
                                    const std::string& scope, const std::vector<ZorvaneShareItem>& visibleItems);
    bool done() const { return done_; }

private:
    bool done_ = false;
};

}  // namespace kestrune
