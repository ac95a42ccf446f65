#pragma once

#include "transfers/ZorvaneUploadPhase.hpp"
#include "transfers/ZorvaneUploadSourceKind.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune {

// The persisted record of one resumable upload: what lets an interrupted upload go on later
// without sending bytes twice or creating a second item. Each field is stored under its own name.
struct ZorvaneUploadState {
    std::int64_t version = 1;
    // 32 lower-case hex characters; also the stem of the state file's name.
    std::string stateId;
    std::string sourceKey;
    std::string contentKey;
    ZorvaneUploadPhase phase = ZorvaneUploadPhase::creating;
    // Idempotency key of the server upload's creation, reused for every retry of it.
    std::string uploadKey;
    std::optional<std::string> uploadId;
    std::string spaceId;
    std::optional<std::string> parentId;
    ZorvaneUploadSourceKind sourceKind = ZorvaneUploadSourceKind::fileURL;
    std::string sourceLocator;
    std::optional<std::string> bookmarkBase64;
    std::string name;
    std::int64_t size = 0;
    std::string mime;
    std::optional<std::int64_t> browserMtime;
    std::optional<std::int64_t> captureTime;
    std::optional<std::string> captureTimezone;
    std::int64_t chunkSize = 0;
    std::int64_t confirmedBytes = 0;
    std::string wholeSha256;
    std::optional<std::string> itemId;
    std::optional<std::string> serverSha256;
    std::string accountId;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;

    bool operator==(const ZorvaneUploadState&) const = default;

    // Absent optional fields are left out, never written as null.
    nlohmann::json toJson() const;
    // Strict: every required key with its JSON type; an optional key may be absent or null.
    // Throws WireDecodingError.
    static ZorvaneUploadState fromJson(const nlohmann::json& value);

    // The state file's content: one compact line, keys sorted, "/" written as "\/".
    // Throws nlohmann::json::exception for text that is not UTF-8.
    std::string encoded() const;
    // Throws WireDecodingError when the bytes are not such a record.
    static ZorvaneUploadState decode(std::span<const std::uint8_t> bytes);

    // Version 1 with stateId, uploadKey, sourceKey, wholeSha256 and accountId not empty, and an
    // uploadId, if any, that can stand in a request path.
    bool isValid() const;
};

}  // namespace kestrune
