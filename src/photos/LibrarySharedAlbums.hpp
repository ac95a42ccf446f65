#pragma once

#include "share-client/ZorvaneShareSpace.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The spaces that hold photos as a shared album: those whose kind, in any case, is "gallery",
// "album" or "photos", in the order given. The album filter sheet offers them, and only they can
// take a photo from another album.
std::vector<ZorvaneShareSpace> sharedAlbumCandidates(const std::vector<ZorvaneShareSpace>& spaces);

// The shared albums an item can be added to: the candidates the user owns or edits, other than
// the space it is in or shown from (none excludes none), in the order given.
std::vector<ZorvaneShareSpace> addToAlbumTargets(const std::vector<ZorvaneShareSpace>& spaces,
                                                 const std::optional<std::string>& exceptSpaceID);

// A role as an album row shows it: the first letter of each word (split by white space) upper-case,
// the rest lower-case ("editor" → "Editor").
std::string displayedRole(const std::string& role);

}  // namespace kestrune
