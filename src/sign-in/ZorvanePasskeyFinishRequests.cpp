/*
 * Writes the two finish requests as JSON bodies, with snake_case keys and the credential nested as
 * its own object.
 */
#include "sign-in/ZorvanePasskeyFinishRequests.hpp"

#include <nlohmann/json.hpp>

namespace kestrune {

nlohmann::json ZorvanePasskeyLoginFinishRequest::toJson() const {
    return {{"ceremony_id", ceremonyID}, {"credential", credential.toJson()}};
}

nlohmann::json ZorvanePasskeyRegistrationFinishRequest::toJson() const {
    return {{"ceremony_id", ceremonyID}, {"label", label}, {"credential", credential.toJson()}};
}

}  // namespace kestrune
