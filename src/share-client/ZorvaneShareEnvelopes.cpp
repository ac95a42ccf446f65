/*
 * Unwraps the server's answers into typed values, with two decoding paths for item lists. Each
 * fromJson wraps an already parsed value in a WireObject and pulls its members out of that,
 * leaving items and spaces to their own fromJson. The fromBody variants take the raw bytes instead
 * and let the array decoder split the items among a number of parts chosen from the body's size.
 */
#include "share-client/ZorvaneShareEnvelopes.hpp"

#include "share-wire/WireArrayParts.hpp"
#include "share-wire/WireObject.hpp"

#include <algorithm>
#include <thread>

namespace kestrune {

namespace {

// Shared by the plain item list and the photo list, so in both a missing "items" is an error
// rather than an empty list.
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

namespace {

// A long list (a library's 100,000 items are some 20 MB) is decoded in slices side by side.
std::size_t partsFor(std::span<const std::uint8_t> body) {
    // This is 2,097,152 bytes, so a smaller body divides to 0 and is raised to one part below.
    constexpr std::size_t bytesPerPart = 2 << 20;
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the upper
    // bound below from falling under the lower one, which std::clamp does not allow.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // A body of 5,000,000 bytes gives 2 parts where there are at least two cores; 20,000,000 bytes
    // divide to 9 and are capped at 4, or at the core count if that is smaller.
    return std::clamp<std::size_t>(body.size() / bytesPerPart, 1, std::min<std::size_t>(cores, 4));
}

}  // namespace

Envelopes::ItemsEnvelope Envelopes::ItemsEnvelope::fromBody(std::span<const std::uint8_t> body) {
    // The empty argument stands where the photo list passes a reader for the other members; this
    // envelope needs only the items.
    return {decodeWireArrayMemberInParts<ZorvaneShareItem>(body, "items", ZorvaneShareItem::fromJson, {},
                                                           partsFor(body))};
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

Envelopes::LibraryPhotosEnvelope Envelopes::LibraryPhotosEnvelope::fromBody(std::span<const std::uint8_t> body) {
    LibraryPhotosEnvelope envelope;
    // One call yields both members: the items are the return value, while the callback receives
    // the rest of the object and writes albums into the local envelope. It captures that envelope
    // by reference, so it must not run after this function returns.
    envelope.items = decodeWireArrayMemberInParts<ZorvaneShareItem>(
        body, "items", ZorvaneShareItem::fromJson,
        [&envelope](const WireObject& rest) { envelope.albums = rest.optionalStringArray("albums"); }, partsFor(body));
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
    // Only the id is taken from the finalized item. The element is wrapped with its own path, so
    // an error about its id can name the nested position.
    response.item = object.optionalRecord<Item>("item", [](const nlohmann::json& element, const std::string& at) {
        return Item{WireObject(element, at).requiredString("id")};
    });
    // Required even when the item is absent, unlike in the create response, where the digest may
    // be missing.
    response.sha256 = object.requiredString("sha256");
    return response;
}

Envelopes::ItemCopyToSpaceResponse Envelopes::ItemCopyToSpaceResponse::fromJson(const nlohmann::json& value,
                                                                                 const std::string& path) {
    const WireObject object(value, path);
    ItemCopyToSpaceResponse response;
    response.itemID = object.requiredString("item_id");
    // Both members are required, so the struct's false default never stands in for a missing
    // answer.
    response.reused = object.requiredBool("reused");
    return response;
}

}  // namespace kestrune
