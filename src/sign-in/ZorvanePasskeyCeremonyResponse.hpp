#pragma once

#include "share-wire/WireObject.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace kestrune {

// The server's envelope around a ceremony's options: the ceremony's identifier, which goes back
// with the credential, beside the WebAuthn options (ZorvanePasskeyRequestOptions to sign in,
// ZorvanePasskeyCreationOptions to register).
template <class Options>
struct ZorvanePasskeyCeremonyResponse {
    std::string ceremonyID;
    Options publicKey;

    // Throws WireDecodingError.
    static ZorvanePasskeyCeremonyResponse fromJson(const nlohmann::json& value, const std::string& path) {
        const WireObject object(value, path);
        ZorvanePasskeyCeremonyResponse response;
        response.ceremonyID = object.requiredString("ceremony_id");
        response.publicKey = object.template requiredRecord<Options>("publicKey", &Options::fromJson);
        return response;
    }

    bool operator==(const ZorvanePasskeyCeremonyResponse&) const = default;
};

}  // namespace kestrune
