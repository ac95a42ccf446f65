#include "collections/CollectionsListContent.hpp"

#include "collections/CollectionsRootState.hpp"
#include "photos/LibrarySharedAlbums.hpp"

#include <algorithm>

namespace kestrune {

std::vector<std::string> CollectionsListContent::pinnedDestinations(const CollectionsRootState& state) {
    std::vector<std::string> destinations;
    if (!state.links.empty()) destinations.emplace_back("links");
    if (pinnedPersonalAlbum(state.bootstrap)) destinations.emplace_back("personal");
    if (!state.recent.empty()) destinations.emplace_back("recent");
    if (!state.mapClusters.empty()) destinations.emplace_back("map");
    return destinations;
}

std::optional<ZorvanePersonalAlbum> CollectionsListContent::pinnedPersonalAlbum(
    const std::optional<ZorvaneLibraryBootstrap>& bootstrap) {
    if (!bootstrap || bootstrap->personalAlbums.empty()) return std::nullopt;
    for (const auto& album : bootstrap->personalAlbums) {
        if (album.id == bootstrap->defaultPersonalAlbumID) return album;
    }
    return bootstrap->personalAlbums.front();
}

std::vector<ZorvaneShareSpace> CollectionsListContent::albumSpaces(const std::vector<ZorvaneShareSpace>& spaces) {
    return sharedAlbumCandidates(spaces);
}

CollectionsListContent::PeopleState CollectionsListContent::peopleState(
    const ZorvaneLibraryPeopleResponse& people) {
    if (!people.enabled) return PeopleState::recognitionOff;
    if (!people.people.empty()) return PeopleState::people;
    return people.mode == "cloud" ? PeopleState::noPeopleIndexable : PeopleState::noPeople;
}

std::vector<ZorvaneLibraryPerson> CollectionsListContent::stripPeople(const ZorvaneLibraryPeopleResponse& people) {
    const auto count = std::min(people.people.size(), stripPeopleLimit);
    return {people.people.begin(), people.people.begin() + std::ptrdiff_t(count)};
}

double CollectionsListContent::tileSide(double width) {
    return std::min(std::max((width - 56) / 3, 108.0), 138.0);
}

}  // namespace kestrune
