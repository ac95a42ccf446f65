/*
 * Builds the link record from the server's JSON through a WireObject, reading each field as
 * required, so a caller gets either a completely filled record or an exception, never a link with
 * default values left in it.
 */
#include "share-client/ZorvaneShareCreatedDownloadLink.hpp"

#include "share-wire/WireObject.hpp"
#include "share-wire/WireUrlReference.hpp"

namespace kestrune {

ZorvaneShareCreatedDownloadLink ZorvaneShareCreatedDownloadLink::fromJson(const nlohmann::json& value,
                                                                          const std::string& path) {
    const WireObject object(value, path);
    ZorvaneShareCreatedDownloadLink link;
    link.id = object.requiredString("id");
    link.url = requiredWireUrl(object, "url");
    link.label = object.requiredString("label");
    link.expiresAt = object.requiredInt64("expires_at");
    link.itemCount = object.requiredInt64("item_count");
    return link;
}

}  // namespace kestrune
