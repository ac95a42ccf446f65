/*
 * Builds an album from one JSON object: id, name and item count are required, while the creation
 * and update values may be absent and then stay empty.
 */
#include "share-client/ZorvanePersonalAlbum.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvanePersonalAlbum ZorvanePersonalAlbum::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvanePersonalAlbum album;
    album.id = object.requiredString("id");
    album.name = object.requiredString("name");
    album.itemCount = object.requiredInt64("item_count");
    album.createdAt = object.optionalInt64("created_at");
    album.updatedAt = object.optionalInt64("updated_at");
    return album;
}

}  // namespace kestrune
