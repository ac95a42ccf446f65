/*
 * Decodes one map cluster, leaving its item to ZorvaneShareItem. Both ways of reading
 * LibraryMapEnvelope use this function for their elements, so a change here reaches both.
 */
#include "share-client/ZorvaneLibraryMapCluster.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvaneLibraryMapCluster ZorvaneLibraryMapCluster::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneLibraryMapCluster cluster;
    cluster.id = object.requiredString("id");
    // The key is named twice, once for the value and once for its path; both must stay the same.
    cluster.latitude = WireObject::doubleValue(object.requiredValue("latitude"), object.pathOf("latitude"));
    cluster.longitude = WireObject::doubleValue(object.requiredValue("longitude"), object.pathOf("longitude"));
    cluster.count = object.requiredInt64("count");
    cluster.item = object.requiredRecord<ZorvaneShareItem>("item", &ZorvaneShareItem::fromJson);
    return cluster;
}

}  // namespace kestrune
