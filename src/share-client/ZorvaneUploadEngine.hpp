#pragma once

#include "platform/concurrency/DeliveryTrackingExecutor.hpp"
#include "share-client/CurrentBox.hpp"
#include "share-client/ZorvaneUploadReceipt.hpp"
#include "transfers/ZorvaneUploadAnswers.hpp"
#include "transfers/ZorvaneUploadChunkStaging.hpp"
#include "transfers/ZorvaneUploadFinalizeOutcome.hpp"
#include "transfers/ZorvaneUploadLocks.hpp"
#include "transfers/ZorvaneUploadReconcile.hpp"
#include "transfers/ZorvaneUploadSource.hpp"
#include "transfers/ZorvaneUploadState.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

class Url;
class ZorvaneShareClient;

// Whether the item of a committed upload still exists on the server.
enum class ZorvaneCommittedItemPresence {
    present,    // it answered: 2xx, or a redirect to its content
    gone,       // 404
    signedOut,  // the session ended
    unknown,    // anything else: its existence could not be confirmed
};

// One upload of one file through a client: the per-source lock, the persisted record, the create
// under an idempotency key, the chunks, the finalize, and every recovery against the server's view
// of the upload. Lives for one ZorvaneShareClient::upload call and runs on its task, inside the
// call's request scope. Whole-file hashes, range hashes, status fetches and finalizes started from
// a recovery pass run out of reach of the call's cancellation (range hashes on the call's own
// thread, the others on tasks): once begun they run to their end, and the call waits for them.
// Chunks are read from the file itself, never copied.
class ZorvaneUploadEngine {
public:
    using Progress = std::function<void(const std::string&, double)>;

    // A chain of recovery passes within one upload ends at this many; the record is kept for a
    // later attempt.
    static constexpr int maxRecoveryPasses = 3;

    ZorvaneUploadEngine(ZorvaneShareClient& client, std::filesystem::path file, Progress progress);

    // Holds the source's lock from here until the engine ends.
    ZorvaneUploadFinalizeOutcome uploadSource(const std::string& spaceID, const std::optional<std::string>& parentID,
                                              const ZorvaneUploadSource& source);
    // Waits until every progress report has reached the caller (or the call was stopped); no
    // report is delivered after this.
    void finishReports();
    // The outcome with the committed record and the source's lock, which the caller lets go by
    // acknowledging it.
    ZorvaneUploadReceipt receipt(ZorvaneUploadFinalizeOutcome outcome);

    // The existence of a committed item: GET /api/items/<id>/view with the redirect captured.
    // Throws only CancellationError. An id that cannot be put into a path sends nothing: unknown.
    static ZorvaneCommittedItemPresence probeCommittedItem(ZorvaneShareClient& client, const std::string& itemID);

private:
    using Box = CurrentBox<ZorvaneUploadState>;

    ZorvaneUploadFinalizeOutcome performUpload(const std::string& spaceID, const std::optional<std::string>& parentID,
                                               const ZorvaneUploadSource& source);

    // New uploads.
    ZorvaneUploadFinalizeOutcome startFreshUpload(const std::string& spaceID, const std::optional<std::string>& parentID,
                                                  const ZorvaneUploadSource& source,
                                                  std::optional<std::int64_t> earlierSize,
                                                  const std::string& wholeSha256, const std::string& accountID);
    ZorvaneUploadCreateResponse createUpload(const ZorvaneUploadState& state);
    ZorvaneUploadFinalizeOutcome handleCreateResponse(const ZorvaneUploadCreateResponse& answer,
                                                      ZorvaneUploadState state);

    // Chunks.
    ZorvaneUploadFinalizeOutcome uploadChunks(ZorvaneUploadState state);
    ZorvaneUploadFinalizeOutcome handleChunkFailure(const std::exception_ptr& error, ZorvaneUploadState state,
                                                    std::int64_t chunkOffset);
    // Sends [offset, offset + length) of the source as chunk `url` with its checksum `sha256`.
    void putUploadChunk(const Url& url, const std::string& csrfToken, const std::string& sha256, std::int64_t offset,
                        std::int64_t length);
    Url chunkURL(const std::string& uploadID, std::int64_t index) const;

    // Finalize.
    ZorvaneUploadFinalizeOutcome finalizeAfterChunks(const ZorvaneUploadState& state);
    ZorvaneUploadFinalizeOutcome runFinalizeTask(Box& box, std::int64_t size);
    ZorvaneUploadFinalizeOutcome finalizeUpload(const ZorvaneUploadState& finalizing);
    std::vector<std::uint8_t> sendUploadFinalize(const std::string& uploadID, const std::string& csrfToken);
    ZorvaneUploadFinalizeOutcome handleFinalizeFailure(const ZorvaneUploadState& finalizing,
                                                       const std::exception_ptr& error);
    void abortUpload(const std::string& uploadID);

    // Recovery.
    ZorvaneUploadFinalizeOutcome recoverUpload(const std::string& uploadID, const ZorvaneUploadState& record,
                                               const std::string& wholeSha256, std::int64_t size);
    ZorvaneUploadStatusResult awaitUploadStatus(const std::string& uploadID);
    ZorvaneUploadStatusResult fetchUploadStatus(const std::string& uploadID);
    void adoptServerUpload(Box& box, const std::string& uploadID, const ZorvaneUploadServerStatus& status);
    std::string hashUploadRange(std::int64_t offset, std::int64_t length);
    void sendResumeChunk(Box& box, std::int64_t size, const std::string& uploadID, std::int64_t chunkCount,
                         std::int64_t index, std::int64_t offset, std::int64_t length, bool needsSend);
    ZorvaneUploadFinalizeOutcome confirmCommittedUpload(const ZorvaneUploadState& record,
                                                        const std::optional<std::string>& itemID,
                                                        const std::optional<std::string>& sha256,
                                                        const std::string& wholeSha256, std::int64_t size);
    ZorvaneUploadFinalizeOutcome restartUpload(const ZorvaneUploadState& old, const std::string& wholeSha256,
                                               std::int64_t size);

    // Existing records.
    ZorvaneUploadFinalizeOutcome resumeExistingUpload(const ZorvaneUploadState& record, const std::string& wholeSha256,
                                                      std::int64_t size);
    ZorvaneUploadFinalizeOutcome replaceStaleUpload(const ZorvaneUploadState& old, const std::string& spaceID,
                                                    const std::optional<std::string>& parentID,
                                                    const ZorvaneUploadSource& source);
    ZorvaneUploadFinalizeOutcome handleUnreadableSource(const ZorvaneUploadState& record,
                                                        const std::exception_ptr& hashError);

    // Helpers.
    // The outcome of a committed record, remembered for receipt().
    ZorvaneUploadFinalizeOutcome deliver(const ZorvaneUploadState& committed);
    std::string hashUploadSource();
    std::int64_t now() const;
    void report(std::string text, double fraction) const;
    std::string requireCsrfToken() const;
    // Saves a copy with updatedAtMs = now, ignoring a failure.
    void touch(ZorvaneUploadState state);
    // Writes the record, unless a sign-out removed the records since the upload began.
    void save(const ZorvaneUploadState& state);
    void saveIgnoringErrors(const ZorvaneUploadState& state);

    ZorvaneShareClient& client_;
    const std::filesystem::path file_;
    const Progress progress_;
    // Every report goes through it, so that the call can wait until all were delivered.
    mutable DeliveryTrackingExecutor reports_;
    // The store's removal count when the upload began.
    const std::uint64_t removalGeneration_;
    int recoveryPasses_ = 0;
    std::optional<std::string> deliveredStateId_;
    std::unique_ptr<ZorvaneUploadLockHold> hold_;
};

}  // namespace kestrune
