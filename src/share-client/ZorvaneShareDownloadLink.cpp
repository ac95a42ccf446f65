/*
 * Turns one JSON object into a download link record and picks the text to show for it. Decoding
 * reads the members through one WireObject, and the shown text falls back from one optional name
 * to the next.
 */
#include "share-client/ZorvaneShareDownloadLink.hpp"

#include "share-wire/WireObject.hpp"
#include "share-wire/WireUrlReference.hpp"

namespace kestrune {

// Presence alone is not enough: a label of "" with firstName "a.jpg" yields "a.jpg".
std::string ZorvaneShareDownloadLink::displayLabel() const {
    if (label && !label->empty()) return *label;
    if (firstName && !firstName->empty()) return *firstName;
    return "Download Link";
}

ZorvaneShareDownloadLink ZorvaneShareDownloadLink::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneShareDownloadLink link;
    link.id = object.requiredString("id");
    link.label = object.optionalString("label");
    // Required although the struct defaults it to 0, so a zero found here after decoding was sent
    // by the server.
    link.revoked = object.requiredInt64("revoked");
    link.createdAt = object.requiredInt64("created_at");
    link.expiresAt = object.requiredInt64("expires_at");
    link.downloadCount = object.requiredInt64("download_count");
    link.lastDownloadAt = object.optionalInt64("last_download_at");
    link.itemCount = object.requiredInt64("item_count");
    link.firstName = object.optionalString("first_name");
    link.spaceID = object.optionalString("space_id");
    link.spaceName = object.optionalString("space_name");
    link.firstMime = object.optionalString("first_mime");
    link.previewURL = optionalWireUrl(object, "preview_url");
    return link;
}

}  // namespace kestrune
