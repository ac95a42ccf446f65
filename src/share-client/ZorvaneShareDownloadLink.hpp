#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// A download link the account created, as GET /api/library/download-links lists it.
// Times and the revocation flag are kept as the server sends them.
struct ZorvaneShareDownloadLink {
    std::string id;
    std::optional<std::string> label;
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
    std::int64_t revoked = 0;
    std::int64_t downloadCount = 0;
    std::optional<std::int64_t> lastDownloadAt;
    std::int64_t itemCount = 0;
    std::optional<std::string> firstName;
    std::optional<std::string> spaceID;
    std::optional<std::string> spaceName;
    std::optional<std::string> firstMime;
    std::optional<std::string> previewURL;

    // The label when it is not empty, else the first item's name when that is not empty, else
    // "Download Link".
    std::string displayLabel() const;

    // Throws WireDecodingError.
    static ZorvaneShareDownloadLink fromJson(const nlohmann::json& value, const std::string& path);
};

}  // namespace kestrune
