/*
 * Derives the Collections list from the root's state: which pinned shortcuts appear, which album
 * the personal one opens, what the people section shows and how large a tile is. Each function
 * computes its answer from its arguments and changes none of them. The personal shortcut is listed
 * by the same lookup that picks its album, so it cannot appear without one to open.
 */
#include "collections/CollectionsListContent.hpp"

#include "collections/CollectionsRootState.hpp"
#include "photos/LibrarySharedAlbums.hpp"

#include <algorithm>

namespace kestrune {

std::vector<PinnedDestination> CollectionsListContent::pinnedDestinations(const CollectionsRootState& state) {
    std::vector<PinnedDestination> destinations;
    if (!state.links.empty()) destinations.push_back(PinnedDestination::links);
    if (pinnedPersonalAlbum(state.bootstrap)) destinations.push_back(PinnedDestination::personal);
    if (!state.recent.empty()) destinations.push_back(PinnedDestination::recent);
    if (!state.mapClusters.empty()) destinations.push_back(PinnedDestination::map);
    return destinations;
}

std::string CollectionsListContent::pinnedDestinationName(PinnedDestination destination) {
    switch (destination) {
    case PinnedDestination::links:
        return "links";
    case PinnedDestination::personal:
        return "personal";
    case PinnedDestination::recent:
        return "recent";
    case PinnedDestination::map:
        return "map";
    }
    return {};
}

std::optional<ZorvanePersonalAlbum> CollectionsListContent::pinnedPersonalAlbum(
    const std::optional<ZorvaneLibraryBootstrap>& bootstrap) {
    if (!bootstrap || bootstrap->personalAlbums.empty()) return std::nullopt;
    for (const auto& album : bootstrap->personalAlbums) {
        if (album.id == bootstrap->defaultPersonalAlbumID) return album;
    }
    // A default id that matches no album ends here; the check for an empty list above is what
    // makes front() valid.
    return bootstrap->personalAlbums.front();
}

std::vector<ZorvaneShareSpace> CollectionsListContent::albumSpaces(const std::vector<ZorvaneShareSpace>& spaces) {
    return sharedAlbumCandidates(spaces);
}

CollectionsListContent::PeopleState CollectionsListContent::peopleState(
    const ZorvaneLibraryPeopleResponse& people) {
    // Tested before the list, so faces still present in the answer are not shown while recognition
    // is off.
    if (!people.enabled) return PeopleState::recognitionOff;
    if (!people.people.empty()) return PeopleState::people;
    return people.mode == "cloud" ? PeopleState::noPeopleIndexable : PeopleState::noPeople;
}

std::vector<ZorvaneLibraryPerson> CollectionsListContent::stripPeople(const ZorvaneLibraryPeopleResponse& people) {
    // The smaller count keeps the end iterator inside the vector: 3 people give 3, 12 give 8.
    const auto count = std::min(people.people.size(), stripPeopleLimit);
    return {people.people.begin(), people.people.begin() + std::ptrdiff_t(count)};
}

double CollectionsListContent::tileSide(double width) {
    // A width of 420 gives (420 - 56) / 3, about 121; 320 would give 88 and is raised to 108, 500
    // would give 148 and is lowered to 138.
    return std::min(std::max((width - 56) / 3, 108.0), 138.0);
}

}  // namespace kestrune
