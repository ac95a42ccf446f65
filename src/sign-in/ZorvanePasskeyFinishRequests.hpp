#pragma once

#include "sign-in/ZorvanePasskeyAssertionCredential.hpp"
#include "sign-in/ZorvanePasskeyRegistrationCredential.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kestrune {

// The body that finishes a passkey sign-in.
struct ZorvanePasskeyLoginFinishRequest {
    // The ceremonyID of the sign-in's ceremony response.
    std::string ceremonyID;
    ZorvanePasskeyAssertionCredential credential;

    nlohmann::json toJson() const;
    bool operator==(const ZorvanePasskeyLoginFinishRequest&) const = default;
};

// The body that finishes a passkey registration.
struct ZorvanePasskeyRegistrationFinishRequest {
    // The ceremonyID of the registration's ceremony response.
    std::string ceremonyID;
    // The name the user chose for the new passkey.
    std::string label;
    ZorvanePasskeyRegistrationCredential credential;

    nlohmann::json toJson() const;
    bool operator==(const ZorvanePasskeyRegistrationFinishRequest&) const = default;
};

}  // namespace kestrune
