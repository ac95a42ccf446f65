/*
 * Narrows a list of spaces to shared albums, then to those that can take an item, and formats role
 * names for display. Both lists are copies in input order, so the caller's spaces stay untouched.
 */
#include "photos/LibrarySharedAlbums.hpp"


namespace kestrune {

std::vector<ZorvaneShareSpace> sharedAlbumCandidates(const std::vector<ZorvaneShareSpace>& spaces) {
    std::vector<ZorvaneShareSpace> candidates;
    for (const auto& space : spaces) {
        if (space.isSharedAlbum()) candidates.push_back(space);
    }
    return candidates;
}

std::vector<ZorvaneShareSpace> addToAlbumTargets(const std::vector<ZorvaneShareSpace>& spaces,
                                                 const std::optional<std::string>& exceptSpaceID) {
    std::vector<ZorvaneShareSpace> targets;
    for (auto& space : sharedAlbumCandidates(spaces)) {
        // An empty `exceptSpaceID` compares unequal to every id, so it excludes nothing. Moving is
        // fine here because the loop runs over its own temporary copies.
        if (space.canEdit() && space.id != exceptSpaceID) targets.push_back(std::move(space));
    }
    return targets;
}

std::string displayedRole(const std::string& role) {
    std::string shown = role;
    bool wordStart = true;
    for (char& c : shown) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) {
            if (wordStart && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (!wordStart && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        // Words are split by white space only: "co-owner" stays one word.
        wordStart = c == ' ' || c == '\t' || c == '\n';
    }
    return shown;
}

}  // namespace kestrune
