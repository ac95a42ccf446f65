/*
 * Decodes the options for a passkey sign-in, of which only the challenge and rpId must be present.
 * The others stay optional so a caller can tell a value the server left out from one it sent.
 */
#include "sign-in/ZorvanePasskeyRequestOptions.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvanePasskeyRequestOptions ZorvanePasskeyRequestOptions::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvanePasskeyRequestOptions options;
    options.challenge = object.requiredString("challenge");
    options.rpId = object.requiredString("rpId");
    options.timeout = object.optionalInt64("timeout");
    options.userVerification = object.optionalString("userVerification");
    options.allowCredentials =
        object.optionalArray<ZorvanePasskeyDescriptor>("allowCredentials", &ZorvanePasskeyDescriptor::fromJson);
    return options;
}

}  // namespace kestrune
