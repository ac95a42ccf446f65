#include "share-client/ZorvaneShareSpace.hpp"

#include "share-wire/WireObject.hpp"
#include "share-wire/ZorvaneSpaceKind.hpp"

namespace kestrune {

bool ZorvaneShareSpace::isSharedAlbum() const { return isSharedAlbumKind(kind); }

bool ZorvaneShareSpace::canEdit() const { return role == "owner" || role == "editor"; }

ZorvaneShareSpace ZorvaneShareSpace::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneShareSpace space;
    space.id = object.requiredString("id");
    space.name = object.requiredString("name");
    space.role = object.requiredString("role");
    // A present key of the wrong type fails; only an absent or null one falls through to the next name.
    if (auto kind = object.optionalString("kind")) {
        space.kind = std::move(*kind);
    } else if (auto type = object.optionalString("type")) {
        space.kind = std::move(*type);
    } else if (auto spaceType = object.optionalString("space_type")) {
        space.kind = std::move(*spaceType);
    } else {
        space.kind = "gallery";
    }
    return space;
}

}  // namespace kestrune
