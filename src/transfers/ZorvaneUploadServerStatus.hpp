#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// One chunk the server holds for an upload.
struct ZorvaneUploadServerChunk {
    std::int64_t chunkIndex = 0;
    std::int64_t size = 0;
    // Hex in any letter case.
    std::string sha256;

    bool operator==(const ZorvaneUploadServerChunk&) const = default;

    static ZorvaneUploadServerChunk fromJson(const nlohmann::json& value, const std::string& path);
};

// The server's view of one resumable upload (GET /api/uploads/<id>).
struct ZorvaneUploadServerStatus {
    std::string uploadId;
    // "open", "assembling", "stored", "committed", or another word.
    std::string status;
    std::int64_t expectedSize = 0;
    std::int64_t chunkSize = 0;
    std::int64_t totalChunks = 0;
    std::int64_t receivedChunks = 0;
    std::int64_t receivedBytes = 0;
    std::vector<ZorvaneUploadServerChunk> chunks;
    bool expired = false;
    bool terminal = false;
    bool finalizeInProgress = false;
    bool recoverable = false;
    std::optional<std::string> itemId;
    // Hex in any letter case.
    std::optional<std::string> sha256;

    bool operator==(const ZorvaneUploadServerStatus&) const = default;

    // Strict: every key but "item_id" and "sha256" is required with its JSON type. Throws
    // WireDecodingError.
    static ZorvaneUploadServerStatus fromJson(const nlohmann::json& value, const std::string& path);
    static ZorvaneUploadServerStatus decode(std::span<const std::uint8_t> body);
};

// The largest chunk size the client accepts from the server (16 MiB).
inline constexpr std::int64_t kMaxUploadChunkSize = 16 * 1024 * 1024;

// The chunk count of `size` bytes in chunks of `chunkSize` (at least 1): an empty upload still
// has one chunk. A chunk size below 1 counts as 1.
std::int64_t uploadChunkCount(std::int64_t size, std::int64_t chunkSize);

// The length the server should hold for chunk `index` of the status: 0 when the expected size is
// 0, else min(expectedSize − index × chunkSize, chunkSize), negative past the end of the data.
// Absent when the server's numbers leave the 64-bit range.
std::optional<std::int64_t> expectedChunkLength(const ZorvaneUploadServerStatus& status, std::int64_t index);

// Whether an open status can drive the walk over its chunks for an upload of `uploadSize` bytes:
// a chunk size of 1 byte to 16 MiB, the expected size equal to what the create announced, and no
// more chunks than that size has. Anything else would have the client send empty or endless
// chunks on the server's word.
bool openStatusFitsUpload(const ZorvaneUploadServerStatus& status, std::int64_t uploadSize);

}  // namespace kestrune
