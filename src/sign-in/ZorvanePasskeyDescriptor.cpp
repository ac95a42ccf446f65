/*
 * Reads one credential descriptor, for example an entry of excludeCredentials. Only the id is
 * required; type and transports may stay unset, and their wording is not checked.
 */
#include "sign-in/ZorvanePasskeyDescriptor.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvanePasskeyDescriptor ZorvanePasskeyDescriptor::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvanePasskeyDescriptor descriptor;
    descriptor.id = object.requiredString("id");
    descriptor.type = object.optionalString("type");
    descriptor.transports = object.optionalStringArray("transports");
    return descriptor;
}

}  // namespace kestrune
