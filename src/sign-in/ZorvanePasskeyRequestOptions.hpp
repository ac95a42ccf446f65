#pragma once

#include "sign-in/ZorvanePasskeyDescriptor.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The server's options for signing in with a passkey (an assertion).
struct ZorvanePasskeyRequestOptions {
    // base64url
    std::string challenge;
    std::string rpId;
    std::optional<std::int64_t> timeout;
    std::optional<std::string> userVerification;
    // Absent: any of the account's credentials may answer.
    std::optional<std::vector<ZorvanePasskeyDescriptor>> allowCredentials;

    // Throws WireDecodingError.
    static ZorvanePasskeyRequestOptions fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvanePasskeyRequestOptions&) const = default;
};

}  // namespace kestrune
