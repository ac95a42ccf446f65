/*
 * Decodes one recognised person. The id, pinned and face_count are required, while the rest is
 * read as optional, so a person without a name or cover still decodes.
 */
#include "share-client/ZorvaneLibraryPerson.hpp"

#include "share-wire/WireObject.hpp"
#include "share-wire/WireUrlReference.hpp"

namespace kestrune {

ZorvaneLibraryPerson ZorvaneLibraryPerson::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneLibraryPerson person;
    person.id = object.requiredString("id");
    person.name = object.optionalString("name");
    person.pinned = object.requiredInt64("pinned");
    person.coverItemID = object.optionalString("cover_item_id");
    person.firstSeenAt = object.optionalInt64("first_seen_at");
    person.faceCount = object.requiredInt64("face_count");
    person.previewURL = optionalWireUrl(object, "preview_url");
    // Read independently of cover_item_id and cover_face, so code using one of the three cannot
    // assume that the others are set.
    person.coverItem = object.optionalRecord<ZorvaneShareItem>("cover_item", &ZorvaneShareItem::fromJson);
    person.coverFace = object.optionalRecord<ZorvaneLibraryFaceBox>("cover_face", &ZorvaneLibraryFaceBox::fromJson);
    return person;
}

}  // namespace kestrune
