/*
 * Builds the JSON of a new passkey with the authenticator's data nested under "response"; an empty
 * transports list is still written, unlike an absent one.
 */
#include "sign-in/ZorvanePasskeyRegistrationCredential.hpp"

#include <nlohmann/json.hpp>

namespace kestrune {

nlohmann::json ZorvanePasskeyRegistrationCredential::toJson() const {
    nlohmann::json body = {{"clientDataJSON", response.clientDataJSON}, {"attestationObject", response.attestationObject}};
    if (response.transports) body["transports"] = *response.transports;
    return {{"id", id}, {"rawId", rawId}, {"type", type}, {"response", std::move(body)}};
}

}  // namespace kestrune
