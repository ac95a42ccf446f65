#pragma once

#include "sign-in/ZorvanePasskeySummary.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kestrune {

// The server's answer to a finished registration: its success flag and the new passkey.
struct ZorvanePasskeyRegistrationFinishResponse {
    bool ok = false;
    ZorvanePasskeySummary passkey;

    // Throws WireDecodingError.
    static ZorvanePasskeyRegistrationFinishResponse fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvanePasskeyRegistrationFinishResponse&) const = default;
};

}  // namespace kestrune
