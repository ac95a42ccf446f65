#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kestrune {

// A passkey assertion as it is sent to finish a sign-in; every byte value is base64url.
struct ZorvanePasskeyAssertionCredential {
    struct Response {
        std::string clientDataJSON;
        std::string authenticatorData;
        std::string signature;
        std::string userHandle;

        bool operator==(const Response&) const = default;
    };

    std::string id;
    // The same text as `id`.
    std::string rawId;
    std::string type = "public-key";
    Response response;

    nlohmann::json toJson() const;

    bool operator==(const ZorvanePasskeyAssertionCredential&) const = default;
};

}  // namespace kestrune
