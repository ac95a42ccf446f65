#pragma once

#include "share-client/ZorvaneShareItem.hpp"
#include "share-client/ZorvaneShareSpace.hpp"

#include <vector>

namespace kestrune {

// The spaces an item can be added to, in the given order: galleries, albums and photo spaces
// (kind in any letter case) where the account is exactly "owner" or "editor", without the
// item's own space.
std::vector<ZorvaneShareSpace> addToAlbumTargets(const ZorvaneShareItem& item,
                                                 const std::vector<ZorvaneShareSpace>& spaces);

}  // namespace kestrune
