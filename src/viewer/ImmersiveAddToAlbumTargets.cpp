/*
 * Filters the offered spaces in one pass, copying a space to the result once its kind, its role
 * and its id have each passed.
 */
#include "viewer/ImmersiveAddToAlbumTargets.hpp"

#include "platform/text/TextOrdering.hpp"

namespace kestrune {

std::vector<ZorvaneShareSpace> addToAlbumTargets(const ZorvaneShareItem& item,
                                                 const std::vector<ZorvaneShareSpace>& spaces) {
    std::vector<ZorvaneShareSpace> targets;
    for (const auto& space : spaces) {
        const std::string kind = lowercased(space.kind);
        if (kind != "gallery" && kind != "album" && kind != "photos") continue;
        // Roles are compared as the server spells them.
        if (space.role != "owner" && space.role != "editor") continue;
        // An item without a space id skips this test, so no space is left out for it.
        if (item.spaceID && *item.spaceID == space.id) continue;
        targets.push_back(space);
    }
    return targets;
}

}  // namespace kestrune
