#pragma once

#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct CollectionsRootState;

// The pinned shortcuts above the albums, in their fixed order.
enum class PinnedDestination { links, personal, recent, map };

// What the Collections list shows, worked out afresh from the root's state each time it changes:
// nothing here is kept.
struct CollectionsListContent {
    // The pinned shortcuts that have something to show, in their fixed order.
    static std::vector<PinnedDestination> pinnedDestinations(const CollectionsRootState& state);
    // A shortcut's name: its tile's album id in the list, and so the tile's markup name
    // ("collections.pinned.<name>"): "links", "personal", "recent" or "map".
    static std::string pinnedDestinationName(PinnedDestination destination);
    // The album the "Personal Albums" shortcut opens: the bootstrap's default one, else its first.
    static std::optional<ZorvanePersonalAlbum> pinnedPersonalAlbum(const std::optional<ZorvaneLibraryBootstrap>& bootstrap);
    // The spaces listed as shared albums, in the order given.
    static std::vector<ZorvaneShareSpace> albumSpaces(const std::vector<ZorvaneShareSpace>& spaces);

    enum class PeopleState {
        // Recognition is off (also before the first answer): a tile that opens the settings.
        recognitionOff,
        // On, nobody found yet; "Index Now" only in mode "cloud".
        noPeople,
        noPeopleIndexable,
        // The strip of faces.
        people,
    };
    static PeopleState peopleState(const ZorvaneLibraryPeopleResponse& people);
    // The faces the strip shows: the first eight, in the server's order.
    static constexpr std::size_t stripPeopleLimit = 8;
    static std::vector<ZorvaneLibraryPerson> stripPeople(const ZorvaneLibraryPeopleResponse& people);

    // The edge of every square tile for a window content `width` wide: a third of it less the
    // margins and gaps, kept within 108…138.
    static double tileSide(double width);
};

}  // namespace kestrune
