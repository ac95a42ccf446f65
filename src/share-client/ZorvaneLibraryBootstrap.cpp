/*
 * Decodes the bootstrap answer through WireObject, reading all its keys as required. The
 * preferences and each album are decoded by their own type's fromJson, passed as a function
 * pointer. The result is returned only after the last read, so an exception on the way leaves the
 * caller no half-filled record.
 */
#include "share-client/ZorvaneLibraryBootstrap.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvaneLibraryBootstrap ZorvaneLibraryBootstrap::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneLibraryBootstrap bootstrap;
    bootstrap.personalVaultSpaceID = object.requiredString("personal_vault_space_id");
    bootstrap.defaultPersonalAlbumID = object.requiredString("default_personal_album_id");
    bootstrap.preferences = object.requiredRecord<ZorvaneLibraryPreferences>("preferences", &ZorvaneLibraryPreferences::fromJson);
    bootstrap.personalAlbums = object.requiredArray<ZorvanePersonalAlbum>("personal_albums", &ZorvanePersonalAlbum::fromJson);
    return bootstrap;
}

}  // namespace kestrune
