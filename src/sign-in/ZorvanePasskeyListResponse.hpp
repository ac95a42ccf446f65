#pragma once

#include "sign-in/ZorvanePasskeySummary.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace kestrune {

// The body of the account's passkey list; one summary that does not decode fails the whole list.
struct ZorvanePasskeyListResponse {
    std::vector<ZorvanePasskeySummary> passkeys;

    // Throws WireDecodingError.
    static ZorvanePasskeyListResponse fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvanePasskeyListResponse&) const = default;
};

}  // namespace kestrune
