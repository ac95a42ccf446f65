/*
 * Builds the bar's texts and the next selection state purely from the arguments, keeping nothing
 * between calls.
 */
#include "photos/PhotosTopBarRules.hpp"

namespace kestrune {

std::string PhotosTopBarRules::title(bool selecting, std::size_t selectedCount) {
    if (!selecting) return "Photos";
    return std::to_string(selectedCount) + " Selected";
}

std::string PhotosTopBarRules::albumFilterSummary(bool albumFilterUnsupported, const LibraryAlbumFilter& albumFilter,
                                                     const std::vector<ZorvanePersonalAlbum>& personalAlbums,
                                                     const std::vector<ZorvaneShareSpace>& spaces) {
    if (albumFilterUnsupported) return "Album filter needs a server update";
    std::vector<std::string> names;
    for (const auto& album : personalAlbums) {
        // Filter entries carry a prefix, "p:" for personal albums and "s:" for spaces, so equal
        // ids in the two lists stay apart.
        if (albumFilter.contains("p:" + album.id)) names.push_back(album.name);
    }
    for (const auto& space : spaces) {
        if (albumFilter.contains("s:" + space.id)) names.push_back(space.name);
    }
    // Counts resolved names, not filter entries: two names found for a filter of five entries give
    // "5 Albums".
    if (names.size() == 1) return names.front();
    return std::to_string(albumFilter.size()) + " Albums";
}

std::string PhotosTopBarRules::chooseAlbumsTitle(std::size_t albumFilterCount) {
    if (albumFilterCount == 0) return "Choose Albums…";
    return "Choose Albums (" + std::to_string(albumFilterCount) + ")…";
}

// Works on its own copy, so the caller must store the result. The drag flag is cleared in both
// directions.
PhotosTopBarRules::Selection PhotosTopBarRules::toggled(Selection selection) {
    selection.selecting = !selection.selecting;
    selection.dragActive = false;
    if (!selection.selecting) selection.selected.clear();
    return selection;
}

// Does not test for zero failures; the caller decides whether there is anything to report.
std::string PhotosTopBarRules::additionFailureText(std::size_t failed, std::size_t total,
                                                      const std::string& albumName) {
    return std::to_string(failed) + " of " + std::to_string(total) + " items could not be added to " + albumName + ".";
}

}  // namespace kestrune
