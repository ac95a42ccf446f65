#pragma once

#include "share-client/ZorvaneLibraryMediaFilter.hpp"
#include "share-client/ZorvaneLibrarySort.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <vector>

namespace kestrune {

// What the media filter sees of a server item: still, vessa or video (never `all`). The stated
// media type wins; without one, the name's ".vessa" ending (any case), then the item's video type.
ZorvaneLibraryMediaFilter albumItemMediaClass(const ZorvaneShareItem& item);

// An album's items as its grid shows them: folders dropped, the media filter applied, oldest
// first by the sort's key, ties by creation time and then by their place in `items`. Server times
// are outside input: a creation time that would overflow in milliseconds saturates instead of
// wrapping the order.
std::vector<ZorvaneShareItem> filteredAndSortedAlbumItems(const std::vector<ZorvaneShareItem>& items,
                                                          ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter);

}  // namespace kestrune
