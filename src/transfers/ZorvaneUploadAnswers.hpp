#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

// The answer to POST /api/uploads. Every key may be missing or null; a value of another JSON
// type fails the whole answer (WireDecodingError).
struct ZorvaneUploadCreateResponse {
    std::optional<std::string> uploadID;
    // 0 when missing.
    std::int64_t chunkSize = 0;
    std::optional<std::string> status;
    std::optional<std::string> itemID;
    std::optional<std::string> sha256;

    bool operator==(const ZorvaneUploadCreateResponse&) const = default;

    static ZorvaneUploadCreateResponse fromJson(const nlohmann::json& value, const std::string& path);
    static ZorvaneUploadCreateResponse decode(std::span<const std::uint8_t> body);
};

// The answer to POST /api/uploads/<id>/finalize: "sha256" is required; "item", when present,
// must be an object with a string "id".
struct ZorvaneUploadFinalizeResponse {
    std::optional<std::string> itemID;
    std::string sha256;

    bool operator==(const ZorvaneUploadFinalizeResponse&) const = default;

    static ZorvaneUploadFinalizeResponse fromJson(const nlohmann::json& value, const std::string& path);
    static ZorvaneUploadFinalizeResponse decode(std::span<const std::uint8_t> body);
};

}  // namespace kestrune
