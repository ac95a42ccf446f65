/*
 * Turns an upload record into the text of its state file and back. encoded goes through toJson,
 * decode through parseWireJson and fromJson; both field lists must name the same keys, or a saved
 * record does not come back equal. Decoding and validity are separate steps: fromJson checks keys,
 * types and the two enum words, and a caller such as the state store asks isValid afterwards.
 */
#include "transfers/ZorvaneUploadState.hpp"

#include "share-wire/WireObject.hpp"
#include "transfers/ZorvaneUploadIdentifiers.hpp"

namespace kestrune {

namespace {

// Leaves the key out for an absent value, which the optional reads in fromJson turn back into
// absent; an empty string or a 0 that is present is still written.
template <class T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace

nlohmann::json ZorvaneUploadState::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    object["version"] = version;
    object["stateId"] = stateId;
    object["sourceKey"] = sourceKey;
    object["contentKey"] = contentKey;
    object["phase"] = std::string(toString(phase));
    object["uploadKey"] = uploadKey;
    putOptional(object, "uploadId", uploadId);
    object["spaceId"] = spaceId;
    putOptional(object, "parentId", parentId);
    object["sourceKind"] = std::string(toString(sourceKind));
    object["sourceLocator"] = sourceLocator;
    putOptional(object, "bookmarkBase64", bookmarkBase64);
    object["name"] = name;
    object["size"] = size;
    object["mime"] = mime;
    putOptional(object, "browserMtime", browserMtime);
    putOptional(object, "captureTime", captureTime);
    putOptional(object, "captureTimezone", captureTimezone);
    object["chunkSize"] = chunkSize;
    object["confirmedBytes"] = confirmedBytes;
    object["wholeSha256"] = wholeSha256;
    putOptional(object, "itemId", itemId);
    putOptional(object, "serverSha256", serverSha256);
    object["accountId"] = accountId;
    object["createdAtMs"] = createdAtMs;
    object["updatedAtMs"] = updatedAtMs;
    return object;
}

// A key made required here makes files saved without it undecodable, and the state store deletes
// such files under id-shaped names as corrupt. A new field has to be read as optional for older
// records to survive.
ZorvaneUploadState ZorvaneUploadState::fromJson(const nlohmann::json& value) {
    const WireObject object(value, std::string());
    ZorvaneUploadState state;
    // Another version than 1 is turned down by isValid, not by this read.
    state.version = object.requiredInt64("version");
    state.stateId = object.requiredString("stateId");
    state.sourceKey = object.requiredString("sourceKey");
    state.contentKey = object.requiredString("contentKey");
    const std::string phase = object.requiredString("phase");
    const auto parsedPhase = zorvaneUploadPhaseFromString(phase);
    // No default phase is substituted, because the store picks a record's lifetime by its phase.
    if (!parsedPhase) throw WireDecodingError("unknown upload phase \"" + phase + "\"");
    state.phase = *parsedPhase;
    state.uploadKey = object.requiredString("uploadKey");
    state.uploadId = object.optionalString("uploadId");
    state.spaceId = object.requiredString("spaceId");
    state.parentId = object.optionalString("parentId");
    const std::string kind = object.requiredString("sourceKind");
    const auto parsedKind = zorvaneUploadSourceKindFromString(kind);
    if (!parsedKind) throw WireDecodingError("unknown upload source kind \"" + kind + "\"");
    state.sourceKind = *parsedKind;
    state.sourceLocator = object.requiredString("sourceLocator");
    state.bookmarkBase64 = object.optionalString("bookmarkBase64");
    state.name = object.requiredString("name");
    state.size = object.requiredInt64("size");
    state.mime = object.requiredString("mime");
    state.browserMtime = object.optionalInt64("browserMtime");
    state.captureTime = object.optionalInt64("captureTime");
    state.captureTimezone = object.optionalString("captureTimezone");
    state.chunkSize = object.requiredInt64("chunkSize");
    state.confirmedBytes = object.requiredInt64("confirmedBytes");
    state.wholeSha256 = object.requiredString("wholeSha256");
    state.itemId = object.optionalString("itemId");
    state.serverSha256 = object.optionalString("serverSha256");
    state.accountId = object.requiredString("accountId");
    state.createdAtMs = object.requiredInt64("createdAtMs");
    state.updatedAtMs = object.requiredInt64("updatedAtMs");
    return state;
}

std::string ZorvaneUploadState::encoded() const {
    const std::string compact = toJson().dump();
    // Outside strings JSON never holds a "/", so escaping every one keeps the document intact and
    // writes paths the way the record has always been written.
    std::string text;
    // Room for sixteen slashes before the string has to grow; more of them only cost a
    // reallocation.
    text.reserve(compact.size() + 16);
    for (char c : compact) {
        // A path a/b is written as a\/b, which a JSON parser reads as a/b again, so decode needs
        // no step to undo this.
        if (c == '/') text += '\\';
        text += c;
    }
    return text;
}

ZorvaneUploadState ZorvaneUploadState::decode(std::span<const std::uint8_t> bytes) {
    return fromJson(parseWireJson(bytes));
}

// decode does not call this: a record with version 2 or an empty accountId can decode and fails
// only here. The state store then treats it like a file that does not decode.
bool ZorvaneUploadState::isValid() const {
    // An upload id that cannot go into a request path could never be asked about, so the record
    // would only block its source until it expired.
    return version == 1 && !stateId.empty() && !uploadKey.empty() && !sourceKey.empty() && !wholeSha256.empty() &&
           !accountId.empty() && (!uploadId || isPathSegmentID(*uploadId));
}

}  // namespace kestrune
