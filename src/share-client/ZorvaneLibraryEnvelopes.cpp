/*
 * Unwraps library answers that carry their payload under a single key. The fromJson functions
 * start from an already parsed value and leave each inner record to that record's own decoder. The
 * map answer can also be read straight from the raw bytes, which gives the same type of result.
 */
#include "share-client/ZorvaneLibraryEnvelopes.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvaneLibraryEnvelopes::LibraryLinksEnvelope ZorvaneLibraryEnvelopes::LibraryLinksEnvelope::fromJson(
    const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    return {object.requiredArray<ZorvaneShareDownloadLink>("links", &ZorvaneShareDownloadLink::fromJson)};
}

ZorvaneLibraryEnvelopes::LibraryAlbumEnvelope ZorvaneLibraryEnvelopes::LibraryAlbumEnvelope::fromJson(
    const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    return {object.requiredRecord<ZorvanePersonalAlbum>("album", &ZorvanePersonalAlbum::fromJson)};
}

ZorvaneLibraryEnvelopes::LibraryMapEnvelope ZorvaneLibraryEnvelopes::LibraryMapEnvelope::fromJson(
    const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    return {object.requiredArray<ZorvaneLibraryMapCluster>("clusters", &ZorvaneLibraryMapCluster::fromJson)};
}

ZorvaneLibraryEnvelopes::LibraryMapEnvelope ZorvaneLibraryEnvelopes::LibraryMapEnvelope::fromBody(
    std::span<const std::uint8_t> body) {
    // Names the same key and element decoder as fromJson above, so a change to either belongs in
    // both.
    return {decodeWireArrayMember<ZorvaneLibraryMapCluster>(body, "clusters", &ZorvaneLibraryMapCluster::fromJson)};
}

}  // namespace kestrune
