#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// A credential named in ceremony options: one the sign-in may use, or one a registration must
// not create again.
struct ZorvanePasskeyDescriptor {
    // The credential identifier, base64url.
    std::string id;
    std::optional<std::string> type;
    std::optional<std::vector<std::string>> transports;

    // Throws WireDecodingError.
    static ZorvanePasskeyDescriptor fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvanePasskeyDescriptor&) const = default;
};

}  // namespace kestrune
