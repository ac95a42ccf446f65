#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// A newly made passkey as it is sent to finish a registration; every byte value is base64url.
struct ZorvanePasskeyRegistrationCredential {
    struct Response {
        std::string clientDataJSON;
        std::string attestationObject;
        // Left out of the JSON when absent.
        std::optional<std::vector<std::string>> transports;

        bool operator==(const Response&) const = default;
    };

    std::string id;
    // The same text as `id`.
    std::string rawId;
    std::string type = "public-key";
    Response response;

    nlohmann::json toJson() const;

    bool operator==(const ZorvanePasskeyRegistrationCredential&) const = default;
};

}  // namespace kestrune
