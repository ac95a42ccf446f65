#pragma once

#include "transfers/ZorvaneUploadFinalizeOutcome.hpp"
#include "transfers/ZorvaneUploadServerStatus.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrune {

struct ZorvaneUploadResumeResult {
    // The chunks that were sent (needsSend true), ascending.
    std::vector<std::int64_t> sentIndices;
    ZorvaneUploadFinalizeOutcome outcome;
};

struct ZorvaneUploadResumeSteps {
    // Lower-case hex SHA-256 of [offset, offset + length) of the local file.
    std::function<std::string(std::int64_t offset, std::int64_t length)> hashRange;
    // Called once per chunk, in order; needsSend is false when the server already holds the
    // chunk with the same bytes.
    std::function<void(std::int64_t index, std::int64_t offset, std::int64_t length, bool needsSend)> sendChunk;
    std::function<ZorvaneUploadFinalizeOutcome()> finish;
};

// Walks the server's chunk list of an open upload from chunk 0, whatever the local record says:
// a chunk the server lists with the expected length and a 64-digit hash is hashed locally and
// sent again only when the hashes differ; every other chunk is sent. Then `finish`. Errors of the
// steps end the walk. A status that does not fit an upload of `uploadSize` bytes
// (openStatusFitsUpload) is refused with invalidResponse before any step runs, so the server's
// numbers can never make the walk call sendChunk more often than the file has chunks.
ZorvaneUploadResumeResult resumeFromServerChunks(const ZorvaneUploadServerStatus& status, std::int64_t uploadSize,
                                                 const ZorvaneUploadResumeSteps& steps);

}  // namespace kestrune
