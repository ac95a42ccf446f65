#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// One personal album of the signed-in account.
struct ZorvanePersonalAlbum {
    std::string id;
    std::string name;
    std::int64_t itemCount = 0;
    // As the server sends them.
    std::optional<std::int64_t> createdAt;
    std::optional<std::int64_t> updatedAt;

    // Throws WireDecodingError.
    static ZorvanePersonalAlbum fromJson(const nlohmann::json& value, const std::string& path);

    bool operator==(const ZorvanePersonalAlbum&) const = default;
};

}  // namespace kestrune
