/*
 * Reads the server's registration options from JSON into plain records. The top-level fromJson
 * hands nested values to the fromJson of their own types, and a WireDecodingError from one of them
 * ends the whole read, so no half-filled options are returned. Byte values such as the challenge
 * and the user id stay base64url text.
 */
#include "sign-in/ZorvanePasskeyCreationOptions.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvanePasskeyRP ZorvanePasskeyRP::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    // The values fill the members by position; both are strings, so swapping them would compile
    // and exchange id and name unnoticed.
    return {object.requiredString("id"), object.requiredString("name")};
}

ZorvanePasskeyUser ZorvanePasskeyUser::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvanePasskeyUser user;
    user.id = object.requiredString("id");
    user.name = object.requiredString("name");
    user.displayName = object.requiredString("displayName");
    return user;
}

ZorvanePasskeyAuthenticatorSelection ZorvanePasskeyAuthenticatorSelection::fromJson(const nlohmann::json& value,
                                                                                    const std::string& path) {
    const WireObject object(value, path);
    // An empty object gives a selection with three unset fields, which differs from a missing
    // selection in the options below.
    ZorvanePasskeyAuthenticatorSelection selection;
    selection.residentKey = object.optionalString("residentKey");
    selection.requireResidentKey = object.optionalBool("requireResidentKey");
    selection.userVerification = object.optionalString("userVerification");
    return selection;
}

ZorvanePasskeyCreationOptions ZorvanePasskeyCreationOptions::fromJson(const nlohmann::json& value,
                                                                      const std::string& path) {
    const WireObject object(value, path);
    ZorvanePasskeyCreationOptions options;
    options.rp = object.requiredRecord<ZorvanePasskeyRP>("rp", &ZorvanePasskeyRP::fromJson);
    options.user = object.requiredRecord<ZorvanePasskeyUser>("user", &ZorvanePasskeyUser::fromJson);
    options.challenge = object.requiredString("challenge");
    // Taken as the server sent it, with no range check here.
    options.timeout = object.optionalInt64("timeout");
    options.excludeCredentials =
        object.optionalArray<ZorvanePasskeyDescriptor>("excludeCredentials", &ZorvanePasskeyDescriptor::fromJson);
    options.authenticatorSelection = object.optionalRecord<ZorvanePasskeyAuthenticatorSelection>(
        "authenticatorSelection", &ZorvanePasskeyAuthenticatorSelection::fromJson);
    options.attestation = object.optionalString("attestation");
    return options;
}

}  // namespace kestrune
