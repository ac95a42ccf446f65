/*
 * Chooses the next step of an upload from the local record and the outcome of a status request. A
 * failed request is settled first by its kind, then a terminal status, then the status word; an
 * open upload goes on to decideOpen, which compares chunk sizes.
 */
#include "transfers/ZorvaneUploadReconcile.hpp"

#include "platform/text/AsciiText.hpp"

#include <map>

namespace kestrune {

namespace {

using Action = ZorvaneUploadReconcileAction;
using Kind = ZorvaneUploadReconcileAction::Kind;

Action decideOpen(const ZorvaneUploadState& record, const ZorvaneUploadServerStatus& status) {
    // Expiry comes before the fit check, so an expired upload restarts even when its numbers do
    // not fit.
    if (status.expired) return Action::of(Kind::restart);
    if (!openStatusFitsUpload(status, record.size)) return Action::of(Kind::keepPending);
    std::map<std::int64_t, std::int64_t> held;
    // If an index is listed twice, the later entry counts.
    for (const auto& chunk : status.chunks) held[chunk.chunkIndex] = chunk.size;
    std::vector<std::int64_t> missing;
    for (std::int64_t index = 0; index < status.totalChunks; ++index) {
        const auto found = held.find(index);
        // With three chunks, 0 held in full, 1 held short and 2 absent, the list becomes 1, 2.
        if (found == held.end() || std::optional(found->second) != expectedChunkLength(status, index)) {
            missing.push_back(index);
        }
    }
    if (!missing.empty()) return Action::uploadMissingChunks(std::move(missing));
    return Action::of(Kind::finalize);
}

}  // namespace

ZorvaneUploadReconcileAction reconcileUpload(const ZorvaneUploadState& record, const ZorvaneUploadStatusResult& result) {
    if (const auto* failure = std::get_if<ZorvaneUploadStatusFetchError>(&result)) {
        switch (failure->kind()) {
            case ZorvaneUploadStatusFetchError::Kind::notFound:
                return Action::of(Kind::restart);
            case ZorvaneUploadStatusFetchError::Kind::auth:
                return Action::of(Kind::failAuth);
            case ZorvaneUploadStatusFetchError::Kind::transient:
                return Action::of(Kind::keepPending);
        }
        return Action::of(Kind::keepPending);
    }
    const auto& status = std::get<ZorvaneUploadServerStatus>(result);
    if (status.terminal) {
        if (status.status != "committed") return Action::of(Kind::restart);
        if (status.sha256) {
            std::string lowered = asciiLowercased(*status.sha256);
            // Just the server's hash is lowered, so the record's must already be lower case, or
            // equal content would end as hashConflict.
            if (lowered == record.wholeSha256) return Action::committed(status.itemId, std::move(lowered));
        }
        return Action::of(Kind::hashConflict);
    }
    if (status.status == "open") return decideOpen(record, status);
    if (status.status == "assembling" || status.status == "stored") {
        // A finalize already running wins over recoverable, so no second one is asked for
        // meanwhile.
        if (status.finalizeInProgress) return Action::of(Kind::keepPending);
        return Action::of(status.recoverable ? Kind::finalize : Kind::keepPending);
    }
    // An unfamiliar status word keeps the record instead of restarting the upload.
    return Action::of(Kind::keepPending);
}

}  // namespace kestrune
