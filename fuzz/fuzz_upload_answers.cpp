// Feeds arbitrary bytes to the decoders of the server's upload answers (create, finalize, status).
// Every status that decodes goes through the reconcile decision and a dry run of the resume walk
// for a few local files, with steps that only count: the server's numbers must never make the
// walk step past the local file or more often than the file has chunks. Decoding may fail with
// WireDecodingError and the walk may refuse with ZorvaneShareError; anything else is a bug.
#include "share-wire/WireObject.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneUploadAnswers.hpp"
#include "transfers/ZorvaneUploadReconcile.hpp"
#include "transfers/ZorvaneUploadResumeWalk.hpp"
#include "transfers/ZorvaneUploadServerStatus.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

using namespace kestrune;

namespace {

// Local files of more chunks than this (under the status's chunk size) are left out: the decision
// and the walk go over every chunk of the file, a plain loop that would only slow the fuzzer.
constexpr std::int64_t kChunkBudget = 1 << 16;

void require(bool condition) {
    if (!condition) std::abort();
}

template <class T>
void tryDecode(std::span<const std::uint8_t> body) {
    try {
        (void)T::decode(body);
    } catch (const WireDecodingError&) {
    }
}

void dryRun(const ZorvaneUploadServerStatus& status, std::int64_t localSize, const std::string& wholeSha256) {
    if (status.chunkSize >= 1 && status.chunkSize <= kMaxUploadChunkSize &&
        uploadChunkCount(localSize, status.chunkSize) > kChunkBudget) {
        return;
    }
    ZorvaneUploadState record;
    record.size = localSize;
    record.wholeSha256 = wholeSha256;
    const ZorvaneUploadReconcileAction action = reconcileUpload(record, status);
    if (action.kind == ZorvaneUploadReconcileAction::Kind::uploadMissingChunks) {
        require(openStatusFitsUpload(status, localSize));
        require(!action.missingIndices.empty());
        require(static_cast<std::int64_t>(action.missingIndices.size()) <= status.totalChunks);
    }

    const bool fits = openStatusFitsUpload(status, localSize);
    // The local file's chunk count under the only chunk size the walk ever accepts.
    const std::int64_t allowed = fits ? uploadChunkCount(localSize, status.chunkSize) : 0;
    std::int64_t steps = 0;
    std::int64_t nextOffset = 0;
    bool finished = false;
    try {
        const ZorvaneUploadResumeResult result = resumeFromServerChunks(
            status, localSize,
            {[&](std::int64_t offset, std::int64_t length) {
                 require(offset >= 0 && length >= 0 && length <= localSize - offset);
                 // Agree with the server on even chunks, differ on odd ones.
                 for (const auto& chunk : status.chunks) {
                     if (status.chunkSize > 0 && chunk.chunkIndex == offset / status.chunkSize &&
                         chunk.chunkIndex % 2 == 0) {
                         return chunk.sha256;
                     }
                 }
                 return std::string(64, '0');
             },
             [&](std::int64_t index, std::int64_t offset, std::int64_t length, bool) {
                 ++steps;
                 require(steps <= allowed);
                 require(index == steps - 1);
                 require(offset == nextOffset && length >= 0 && length <= localSize - offset);
                 nextOffset = offset + length;
             },
             [&] {
                 finished = true;
                 return ZorvaneUploadFinalizeOutcome{};
             }});
        require(fits && finished);
        require(static_cast<std::int64_t>(result.sentIndices.size()) <= steps);
    } catch (const ZorvaneShareError&) {
        require(steps == 0 && !finished);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    tryDecode<ZorvaneUploadCreateResponse>(body);
    tryDecode<ZorvaneUploadFinalizeResponse>(body);
    ZorvaneUploadServerStatus status;
    try {
        status = ZorvaneUploadServerStatus::decode(body);
    } catch (const WireDecodingError&) {
        return 0;
    }
    const std::string wholeSha256 = status.sha256.value_or(std::string(64, 'a'));
    const std::int64_t expected = status.expectedSize;
    // The file the create announced, one a byte shorter or longer, what the server says it has,
    // and an empty one.
    for (const std::int64_t localSize :
         {expected, expected > 0 ? expected - 1 : 0,
          expected >= 0 && expected < std::numeric_limits<std::int64_t>::max() ? expected + 1 : 0,
          status.receivedBytes, std::int64_t{0}}) {
        if (localSize < 0) continue;
        dryRun(status, localSize, wholeSha256);
    }
    return 0;
}
