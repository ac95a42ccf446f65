#pragma once

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// One passkey registered to the signed-in account, as the server describes it. Identified by `id`,
// which is also what revoking it takes; compared (and ordered) over all fields.
struct ZorvanePasskeySummary {
    std::string id;
    std::string label;
    // Whole seconds since 1970.
    std::optional<std::int64_t> createdAt;
    std::optional<std::int64_t> lastUsedAt;
    std::vector<std::string> transports;
    bool backupEligible = false;
    bool backupState = false;
    bool synced = false;
    // The credential's public-key algorithm (COSE identifier).
    std::optional<std::int64_t> algorithm;
    std::optional<std::string> aaguid;

    // Throws WireDecodingError.
    static ZorvanePasskeySummary fromJson(const nlohmann::json& value, const std::string& path);

    auto operator<=>(const ZorvanePasskeySummary&) const = default;
};

}  // namespace kestrune
