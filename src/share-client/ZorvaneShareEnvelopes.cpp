#include "share-client/ZorvaneShareEnvelopes.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

namespace {

std::vector<ZorvaneShareItem> requiredItems(const WireObject& object) {
    return object.requiredArray<ZorvaneShareItem>("items", ZorvaneShareItem::fromJson);
}

}  // namespace

using Envelopes = ZorvaneShareEnvelopes;

Envelopes::SpacesEnvelope Envelopes::SpacesEnvelope::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    return {object.requiredArray<ZorvaneShareSpace>("spaces", ZorvaneShareSpace::fromJson)};
}

Envelopes::ItemsEnvelope Envelopes::ItemsEnvelope::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    return {requiredItems(object)};
}

Envelopes::SpaceCoverEnvelope Envelopes::SpaceCoverEnvelope::fromJson(const nlohmann::json& value,
                                                                       const std::string& path) {
    const WireObject object(value, path);
    return {object.optionalRecord<ZorvaneShareItem>("cover", ZorvaneShareItem::fromJson)};
}

Envelopes::LibraryFavoriteIDsEnvelope Envelopes::LibraryFavoriteIDsEnvelope::fromJson(const nlohmann::json& value,
                                                                                       const std::string& path) {
    const WireObject object(value, path);
    return {object.requiredStringArray("item_ids")};
}

Envelopes::LibraryPhotosEnvelope Envelopes::LibraryPhotosEnvelope::fromJson(const nlohmann::json& value,
                                                                             const std::string& path) {
    const WireObject object(value, path);
    LibraryPhotosEnvelope envelope;
    envelope.items = requiredItems(object);
    envelope.albums = object.optionalStringArray("albums");
    return envelope;
}

Envelopes::UploadCreateResponse Envelopes::UploadCreateResponse::fromJson(const nlohmann::json& value,
                                                                           const std::string& path) {
    const WireObject object(value, path);
    UploadCreateResponse response;
    response.uploadID = object.optionalString("upload_id");
    response.chunkSize = object.optionalInt64("chunk_size");
    response.status = object.optionalString("status");
    response.itemID = object.optionalString("item_id");
    response.sha256 = object.optionalString("sha256");
    return response;
}

Envelopes::UploadFinalizeResponse Envelopes::UploadFinalizeResponse::fromJson(const nlohmann::json& value,
                                                                               const std::string& path) {
    const WireObject object(value, path);
    UploadFinalizeResponse response;
    response.item = object.optionalRecord<Item>("item", [](const nlohmann::json& element, const std::string& at) {
        return Item{WireObject(element, at).requiredString("id")};
    });
    response.sha256 = object.requiredString("sha256");
    return response;
}

Envelopes::ItemCopyToSpaceResponse Envelopes::ItemCopyToSpaceResponse::fromJson(const nlohmann::json& value,
                                                                                 const std::string& path) {
    const WireObject object(value, path);
    ItemCopyToSpaceResponse response;
    response.itemID = object.requiredString("item_id");
    response.reused = object.requiredBool("reused");
    return response;
}

}  // namespace kestrune
