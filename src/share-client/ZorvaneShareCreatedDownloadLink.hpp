#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace kestrune {

// The whole answer of POST /api/library/download-links.
struct ZorvaneShareCreatedDownloadLink {
    std::string id;
    // The link to hand to others.
    std::string url;
    std::int64_t expiresAt = 0;
    std::int64_t itemCount = 0;
    std::string label;

    // Every key is required. Throws WireDecodingError.
    static ZorvaneShareCreatedDownloadLink fromJson(const nlohmann::json& value, const std::string& path);
};

}  // namespace kestrune
