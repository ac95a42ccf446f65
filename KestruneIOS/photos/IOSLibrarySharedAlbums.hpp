#pragma once

#include "share-client/ZorvaneShareSpace.hpp"

#include <vector>

namespace kestrune {

// The spaces that hold photos as a shared album: those whose kind, in any case, is "gallery",
// "album" or "photos", in the order given. The album filter sheet offers them, and only they can
// take a photo from another album.
std::vector<ZorvaneShareSpace> sharedAlbumCandidates(const std::vector<ZorvaneShareSpace>& spaces);

}  // namespace kestrune
