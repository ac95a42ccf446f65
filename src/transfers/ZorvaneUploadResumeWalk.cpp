/*
 * Resumes an open upload by walking its chunks in index order, comparing the local bytes with what
 * the server holds, and finishing after the last one. The caller's steps do the hashing, sending
 * and finishing.
 */
#include "transfers/ZorvaneUploadResumeWalk.hpp"

#include "platform/text/AsciiText.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <map>
#include <utility>

namespace kestrune {

ZorvaneUploadResumeResult resumeFromServerChunks(const ZorvaneUploadServerStatus& status, std::int64_t uploadSize,
                                                 const ZorvaneUploadResumeSteps& steps) {
    if (!openStatusFitsUpload(status, uploadSize)) {
        throw ZorvaneShareError::invalidResponse("server reported a chunk list that does not fit the upload");
    }
    std::map<std::int64_t, std::pair<std::int64_t, std::string>> held;
    for (const auto& chunk : status.chunks) {
        // Digests are lowered because the comparison with hashRange is exact.
        if (chunk.chunkIndex >= 0) held[chunk.chunkIndex] = {chunk.size, asciiLowercased(chunk.sha256)};
    }
    ZorvaneUploadResumeResult result;
    // The fit check bounds every product and difference below to the local file's size.
    for (std::int64_t index = 0; index < status.totalChunks; ++index) {
        const std::int64_t offset = index * status.chunkSize;
        // The last chunk may be short: 10 bytes in chunks of 4 give lengths 4, 4 and 2.
        const std::int64_t length = status.expectedSize == 0 ? 0 : std::min(status.expectedSize - offset, status.chunkSize);
        bool needsSend = true;
        const auto found = held.find(index);
        // Size and digest length are tested first, so a local range is hashed just when it could
        // match.
        if (found != held.end() && found->second.first == length && found->second.second.size() == 64) {
            needsSend = steps.hashRange(offset, length) != found->second.second;
        }
        // Chunks already held are reported too, with needsSend false.
        steps.sendChunk(index, offset, length, needsSend);
        if (needsSend) result.sentIndices.push_back(index);
    }
    result.outcome = steps.finish();
    return result;
}

}  // namespace kestrune
