/*
 * Decodes the server's JSON answer about a resumable upload and does the chunk arithmetic on it.
 * fromJson relates no number to another, so openStatusFitsUpload has to accept a status before its
 * chunk size and counts can steer a walk, while expectedChunkLength guards its own arithmetic
 * against overflow.
 */
#include "transfers/ZorvaneUploadServerStatus.hpp"

#include "share-wire/WireObject.hpp"

#include <algorithm>

namespace kestrune {

ZorvaneUploadServerChunk ZorvaneUploadServerChunk::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    return {object.requiredInt64("chunk_index"), object.requiredInt64("size"), object.requiredString("sha256")};
}

ZorvaneUploadServerStatus ZorvaneUploadServerStatus::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvaneUploadServerStatus status;
    status.uploadId = object.requiredString("upload_id");
    status.status = object.requiredString("status");
    status.expectedSize = object.requiredInt64("expected_size");
    status.chunkSize = object.requiredInt64("chunk_size");
    status.totalChunks = object.requiredInt64("total_chunks");
    status.receivedChunks = object.requiredInt64("received_chunks");
    status.receivedBytes = object.requiredInt64("received_bytes");
    status.chunks = object.requiredArray<ZorvaneUploadServerChunk>("chunks", &ZorvaneUploadServerChunk::fromJson);
    status.expired = object.requiredBool("expired");
    status.terminal = object.requiredBool("terminal");
    status.finalizeInProgress = object.requiredBool("finalize_in_progress");
    status.recoverable = object.requiredBool("recoverable");
    status.itemId = object.optionalString("item_id");
    status.sha256 = object.optionalString("sha256");
    return status;
}

ZorvaneUploadServerStatus ZorvaneUploadServerStatus::decode(std::span<const std::uint8_t> body) {
    return decodeWireRecord<ZorvaneUploadServerStatus>(body);
}

std::int64_t uploadChunkCount(std::int64_t size, std::int64_t chunkSize) {
    // Keeps the divisor of the last line at 1 or more for any argument.
    const std::int64_t chunk = std::max<std::int64_t>(chunkSize, 1);
    // Size 0 in chunks of 1 would otherwise come out as (0 − 1) / 1 + 1 = 0 chunks.
    if (size <= 0) return 1;
    // (size − 1) / chunk + 1 is the ceiling without the overflow of size + chunk − 1.
    return (size - 1) / chunk + 1;
}

std::optional<std::int64_t> expectedChunkLength(const ZorvaneUploadServerStatus& status, std::int64_t index) {
    // Comes first so that an empty upload gets 0 for any index, not a negative length from index 1
    // up.
    if (status.expectedSize == 0) return 0;
    std::int64_t offset = 0;
    std::int64_t remaining = 0;
    if (__builtin_mul_overflow(index, status.chunkSize, &offset)) return std::nullopt;
    if (__builtin_sub_overflow(status.expectedSize, offset, &remaining)) return std::nullopt;
    // With 10 bytes in chunks of 4, chunk 1 gives min(6, 4) = 4, chunk 2 gives min(2, 4) = 2 and
    // chunk 3 gives −2.
    return std::min(remaining, status.chunkSize);
}

bool openStatusFitsUpload(const ZorvaneUploadServerStatus& status, std::int64_t uploadSize) {
    if (status.chunkSize < 1 || status.chunkSize > kMaxUploadChunkSize) return false;
    if (status.expectedSize < 0 || status.expectedSize != uploadSize) return false;
    // An upper bound, not an equality: 10 bytes in chunks of 4 allow a count of 0 to 3.
    return status.totalChunks >= 0 && status.totalChunks <= uploadChunkCount(status.expectedSize, status.chunkSize);
}

}  // namespace kestrune
