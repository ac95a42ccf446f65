/*
 * Turns the JSON bodies of the create and finalize answers into plain records. Each decode hands
 * the raw bytes to decodeWireRecord under its own record type, and each fromJson reads its keys
 * through a WireObject built from the value and its path.
 */
#include "transfers/ZorvaneUploadAnswers.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvaneUploadCreateResponse ZorvaneUploadCreateResponse::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneUploadCreateResponse answer;
    answer.uploadID = object.optionalString("upload_id");
    // A missing size and a size sent as 0 look the same afterwards; the other fields keep absence
    // visible as an empty optional.
    answer.chunkSize = object.optionalInt64("chunk_size").value_or(0);
    answer.status = object.optionalString("status");
    answer.itemID = object.optionalString("item_id");
    answer.sha256 = object.optionalString("sha256");
    return answer;
}

ZorvaneUploadCreateResponse ZorvaneUploadCreateResponse::decode(std::span<const std::uint8_t> body) {
    return decodeWireRecord<ZorvaneUploadCreateResponse>(body);
}

ZorvaneUploadFinalizeResponse ZorvaneUploadFinalizeResponse::fromJson(const nlohmann::json& value,
                                                                      const std::string& path) {
    const WireObject object(value, path);
    ZorvaneUploadFinalizeResponse answer;
    // The nested object is flattened to its id: {"item": {"id": "x"}} gives itemID "x".
    answer.itemID = object.optionalRecord<std::string>("item", [](const nlohmann::json& item, const std::string& at) {
        return WireObject(item, at).requiredString("id");
    });
    answer.sha256 = object.requiredString("sha256");
    return answer;
}

ZorvaneUploadFinalizeResponse ZorvaneUploadFinalizeResponse::decode(std::span<const std::uint8_t> body) {
    return decodeWireRecord<ZorvaneUploadFinalizeResponse>(body);
}

}  // namespace kestrune
