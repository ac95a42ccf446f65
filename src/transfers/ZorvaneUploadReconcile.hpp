#pragma once

#include "transfers/ZorvaneUploadServerStatus.hpp"
#include "transfers/ZorvaneUploadState.hpp"
#include "transfers/ZorvaneUploadStatusFetchError.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

// What asking the server for an upload's status gave: the status, or how asking failed.
using ZorvaneUploadStatusResult = std::variant<ZorvaneUploadServerStatus, ZorvaneUploadStatusFetchError>;

// The one thing to do next with an upload, decided from the local record and the server's view.
struct ZorvaneUploadReconcileAction {
    enum class Kind {
        uploadMissingChunks,  // the open upload lacks chunks, or holds some with a wrong size
        committed,            // the server committed this exact content
        finalize,             // everything is on the server: finalize (again)
        keepPending,          // nothing can be done now: keep the record, try later
        restart,              // the server upload is gone or ended: start a new one
        hashConflict,         // the server committed other content (or no hash) under this upload
        failAuth,             // the session is not signed in
    };

    Kind kind = Kind::keepPending;
    // uploadMissingChunks: ascending.
    std::vector<std::int64_t> missingIndices;
    // committed: the server's item (possibly absent) and its hash in lower case.
    std::optional<std::string> itemId;
    std::string sha256;

    static ZorvaneUploadReconcileAction of(Kind kind) { return {kind, {}, std::nullopt, {}}; }
    static ZorvaneUploadReconcileAction uploadMissingChunks(std::vector<std::int64_t> indices) {
        return {Kind::uploadMissingChunks, std::move(indices), std::nullopt, {}};
    }
    static ZorvaneUploadReconcileAction committed(std::optional<std::string> itemId, std::string sha256) {
        return {Kind::committed, {}, std::move(itemId), std::move(sha256)};
    }

    bool operator==(const ZorvaneUploadReconcileAction&) const = default;
};

// Pure. Of the record it reads wholeSha256, and size to check an open status against what the
// create announced (openStatusFitsUpload): an open status that does not fit is keepPending, so the
// server's numbers never drive the client into sending. Status words compare exactly.
ZorvaneUploadReconcileAction reconcileUpload(const ZorvaneUploadState& record, const ZorvaneUploadStatusResult& result);

}  // namespace kestrune
