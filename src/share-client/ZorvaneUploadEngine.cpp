/*
 * Uploads one file to a space as hashed chunks and keeps a stored record in step, so that an
 * interrupted upload can continue. The flow hashes the source, looks for an earlier record, and
 * then either creates a new upload or settles the old one with the server; both ways lead through
 * chunks and finalize to a committed item. Recovery can start an upload again or finalize it
 * again, so a counter shared by the whole run limits its passes. uploadSource takes the source's
 * lock first, and receipt hands that lock and the delivered record's id to the caller at the end.
 */
#include "share-client/ZorvaneUploadEngine.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/text/AsciiText.hpp"
#include "platform/time/TimeZone.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-client/ZorvaneShareClientHelpers.hpp"
#include "share-client/ZorvaneShareFailureSummary.hpp"
#include "share-client/ZorvaneShareRedirectCapture.hpp"
#include "share-wire/ZorvaneShareRetry.hpp"
#include "share-client/ZorvaneShareUploadHelpers.hpp"
#include "share-wire/WireObject.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "transfers/ZorvaneUploadIdentifiers.hpp"
#include "transfers/ZorvaneUploadIdentity.hpp"
#include "transfers/ZorvaneUploadResumeWalk.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Shown when recovery runs out of passes or the server's answer settles nothing; the record is
// kept in both cases.
constexpr const char* kNotConfirmed =
    "The server has not confirmed this upload yet. Retry later; it will not create a second item.";
// Shown when a repeated create brings no usable answer, so it is unknown whether the server knows
// the key.
constexpr const char* kIdentityNotConfirmed =
    "The upload identity is not confirmed yet. Retry later; the original upload key will be reused.";
constexpr const char* kPreviousResultUnknown = "The server could not confirm the previous result. Retry later.";
constexpr const char* kSameKeyOtherObject = "same upload key resolved to a different object";
constexpr const char* kCommittedWithoutItem = "server committed the upload without an item id";
// Counts the first try too: failures 1 to 4 are followed by a wait, the fifth is thrown.
constexpr int kChunkAttempts = 5;

// An id a server answer names that can stand for an upload in a path.
std::optional<std::string> usableUploadID(const std::optional<std::string>& id) {
    // An id that cannot be a path segment counts as no id at all, so callers have a single case to
    // handle.
    if (!id || !isPathSegmentID(*id)) return std::nullopt;
    return id;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// An exception_ptr can be looked into only by rethrowing it. Anything not derived from
// std::exception yields the fixed text.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
    }
    return "unknown error";
}

// Runs `body` on a task that keeps the caller's request scope but not its cancellation, and
// waits for it.
template <class T, class F>
T runToItsEnd(F&& body) {
    // The wait outlasts the body, which is why callers may pass lambdas that capture their locals
    // by reference.
    return Task<T>::unlinked(std::forward<F>(body)).value();
}

// The index counts from zero and the text from one: index 0 of 3 reads "Uploading 1/3…".
std::string chunkText(const char* verb, std::int64_t index, std::int64_t count, bool ellipsis) {
    return std::string(verb) + " " + std::to_string(index + 1) + "/" + std::to_string(count) + (ellipsis ? "…" : "");
}

// Chunks fill the range from 0 to 0.92, which leaves room for the 0.95 reported at finalize.
// Offset 50 of 100 gives 0.46. An empty file gets a fixed 0.02, since there is no size to divide
// by.
double fractionAt(std::int64_t offset, std::int64_t size) {
    return size == 0 ? 0.02 : 0.92 * static_cast<double>(offset) / static_cast<double>(size);
}

}  // namespace

// The removal generation is read here, at the start, and passed with each save. Records removed
// after this point therefore stop this engine's later writes, even if the upload itself is still
// running.
ZorvaneUploadEngine::ZorvaneUploadEngine(ZorvaneShareClient& client, fs::path file, Progress progress)
    : client_(client),
      file_(std::move(file)),
      progress_(std::move(progress)),
      reports_(client.mainExecutor_),
      removalGeneration_(client.uploadStore().removalGeneration()) {}

// ---- helpers ----

std::int64_t ZorvaneUploadEngine::now() const {
    return ZorvaneUploadStateStore::millisecondsSince1970(client_.now_().secondsSince1970);
}

// The posted closure owns copies of the callback and the text and does not refer to the engine.
void ZorvaneUploadEngine::report(std::string text, double fraction) const {
    if (!progress_) return;
    reports_.post([progress = progress_, text = std::move(text), fraction] { progress(text, fraction); });
}

std::string ZorvaneUploadEngine::requireCsrfToken() const {
    auto token = client_.authenticatedTransport().csrfToken();
    if (!token) throw ZorvaneShareError::csrfMissing();
    return *token;
}

void ZorvaneUploadEngine::save(const ZorvaneUploadState& state) {
    // A sign-out removes the account's records; one written after it would outlive the account.
    // Nothing is written then, and the upload's own ending error (a cancellation) follows.
    (void)client_.uploadStore().saveUnlessRemovedSince(state, removalGeneration_);
}

// For paths where another error or a finished result matters more than the record: a failed write
// must not replace either.
void ZorvaneUploadEngine::saveIgnoringErrors(const ZorvaneUploadState& state) {
    try {
        save(state);
    } catch (...) {
    }
}

// Takes the record by value, so the new time goes into the stored copy and the caller's record
// keeps its old one.
void ZorvaneUploadEngine::touch(ZorvaneUploadState state) {
    state.updatedAtMs = now();
    saveIgnoringErrors(state);
}

std::string ZorvaneUploadEngine::hashUploadSource() {
    // The lease must live until the hash is done, because the task writes into its bytes. Waiting
    // for the task inside this call guarantees that.
    const ZorvaneUploadBuffers::Lease buffer = client_.uploadBuffers_.take();
    return runToItsEnd<std::string>([file = file_, bytes = buffer.bytes()] { return hashUploadFile(file, bytes); });
}

// ---- the flow ----

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::uploadSource(const std::string& spaceID,
                                                               const std::optional<std::string>& parentID,
                                                               const ZorvaneUploadSource& source) {
    // The lock key leaves out the file's size and name, which the source key includes. Two uploads
    // of one source to the same place thus meet at the same lock even if the file changed in
    // between. The lock is taken before performUpload looks for records, so that both do not find
    // none and create two uploads.
    const ZorvaneUploadSourceLocator locator = uploadSourceLocator(source);
    hold_ = std::make_unique<ZorvaneUploadLockHold>(client_.uploadLocks(),
                                                    uploadLockKey(locator.kind, spaceID, parentID, locator.locator));
    return performUpload(spaceID, parentID, source);
}

void ZorvaneUploadEngine::finishReports() { reports_.finish(currentStopToken()); }

// Moves the lock and the delivered id out of the engine, so it is meant to be called once, after
// uploadSource has returned.
ZorvaneUploadReceipt ZorvaneUploadEngine::receipt(ZorvaneUploadFinalizeOutcome outcome) {
    return ZorvaneUploadReceipt(std::move(outcome), client_.uploadStore(), std::move(deliveredStateId_),
                                std::move(hold_));
}

// The id is noted only after the outcome has been built. If building it throws, no delivered id is
// set and the committed record remains for the next attempt.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::deliver(const ZorvaneUploadState& committed) {
    ZorvaneUploadFinalizeOutcome outcome = client_.committedUploadOutcome(committed, progress_, reports_);
    deliveredStateId_ = committed.stateId;
    return outcome;
}

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::performUpload(const std::string& spaceID,
                                                                const std::optional<std::string>& parentID,
                                                                const ZorvaneUploadSource& source) {
    // The token is not used here; a missing one should end the upload before a large file is
    // hashed for nothing.
    requireCsrfToken();
    const std::string accountID = client_.currentAccountID();
    ZorvaneUploadStateStore& store = client_.uploadStore();
    // Runs before the lookups below, so that they do not pick up a record which is due to be
    // dropped.
    store.pruneExpired();
    try {
        removeStaleUploadChunks(DirectoryRoots::shared().privateTemporary(), client_.now_().secondsSince1970);
    } catch (const std::exception&) {
        // Without the folder there are no leftovers; staging reports the problem itself.
    }

    const ZorvaneUploadFileFacts facts = inspectUploadFile(file_);
    const ZorvaneUploadSourceLocator locator = uploadSourceLocator(source);
    // Size and name go into this key, so a file that has changed its size is looked up under a
    // different key than before.
    const std::string sourceKey = uploadSourceKey(spaceID, parentID, locator.kind, locator.locator, facts.size, facts.name);
    report("Preparing " + facts.name + "…", 0.005);

    std::string wholeSha256;
    try {
        wholeSha256 = hashUploadSource();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        const std::exception_ptr hashError = std::current_exception();
        // Without a hash there is no content key, so the source key is the one way to find an
        // earlier record. If there is none, the reading error itself goes to the caller.
        const auto found = store.latestStateBySourceKey(sourceKey, accountID);
        if (!found) throw;
        return handleUnreadableSource(*found, hashError);
    }

    auto found = store.latestStateBySourceKey(sourceKey, accountID);
    if (!found) {
        // The second lookup goes by content and ignores path and name: a file that was moved or
        // renamed, with the same bytes and the same destination, continues its earlier upload.
        found = store.latestStateByContentKey(uploadContentKey(spaceID, parentID, wholeSha256, facts.size), accountID);
    }
    if (!found) return startFreshUpload(spaceID, parentID, source, facts.size, wholeSha256, accountID);
    // Covers a file rewritten in place with the same length: the source key still matches, but the
    // hash differs. Resuming would mix chunks of two contents in one upload.
    if (found->size != facts.size || found->wholeSha256 != wholeSha256) {
        return replaceStaleUpload(*found, spaceID, parentID, source);
    }
    if (found->phase == ZorvaneUploadPhase::committed && !usableUploadID(found->itemId)) {
        // A committed record without an item to adopt can only be replaced.
        store.deleteState(found->stateId);
        return startFreshUpload(spaceID, parentID, source, facts.size, wholeSha256, accountID);
    }
    return resumeExistingUpload(*found, wholeSha256, facts.size);
}

// ---- creation ----

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::startFreshUpload(const std::string& spaceID,
                                                                   const std::optional<std::string>& parentID,
                                                                   const ZorvaneUploadSource& source,
                                                                   std::optional<std::int64_t> earlierSize,
                                                                   const std::string& wholeSha256,
                                                                   const std::string& accountID) {
    const ZorvaneUploadFileFacts facts = recheckUploadFile(file_, earlierSize);
    const ZorvaneUploadSourceLocator locator = uploadSourceLocator(source);

    ZorvaneUploadState state;
    // Both ids are new for each fresh upload. The upload key goes to the server with the create
    // request; the state id names the local record.
    state.stateId = randomHex(16);
    state.uploadKey = randomHex(16);
    state.sourceKey = uploadSourceKey(spaceID, parentID, locator.kind, locator.locator, facts.size, facts.name);
    state.contentKey = uploadContentKey(spaceID, parentID, wholeSha256, facts.size);
    state.phase = ZorvaneUploadPhase::creating;
    state.spaceId = spaceID;
    state.parentId = parentID;
    state.sourceKind = locator.kind;
    state.sourceLocator = locator.locator;
    state.bookmarkBase64 = locator.bookmarkBase64;
    state.name = facts.name;
    state.size = facts.size;
    state.mime = uploadMIMEType(file_);
    state.browserMtime = facts.modificationMs;
    // The optional fields stay empty where nothing is known, and createUpload then leaves them out
    // of the request.
    state.captureTime = vessaCaptureTimeMs(file_);
    state.captureTimezone = TimeZone::currentIdentifier();
    state.wholeSha256 = wholeSha256;
    state.accountId = accountID;
    state.createdAtMs = state.updatedAtMs = now();
    // The record must be stored before the create request is sent. If the answer is lost, the next
    // attempt finds the upload key here and repeats the create with it, where a new key would open
    // a second upload.
    save(state);

    const ZorvaneUploadCreateResponse answer = createUpload(state);
    return handleCreateResponse(answer, std::move(state));
}

// Builds the request from the record alone, so calling it again with a stored record repeats the
// original request under the same key. Resuming and replacing rely on this to learn what became of
// an upload.
ZorvaneUploadCreateResponse ZorvaneUploadEngine::createUpload(const ZorvaneUploadState& state) {
    const std::string token = requireCsrfToken();
    nlohmann::json body = {{"space_id", state.spaceId}, {"name", state.name}, {"size", state.size}, {"mime", state.mime}};
    // Absent values are omitted from the body, not sent as null.
    if (state.parentId) body["parent_id"] = *state.parentId;
    if (state.browserMtime) body["browser_mtime"] = *state.browserMtime;
    if (state.captureTime) body["capture_time"] = *state.captureTime;
    if (state.captureTimezone) body["capture_timezone"] = *state.captureTimezone;
    HttpHeaders headers;
    headers.set("Content-Type", "application/json");
    headers.set("X-CSRF-Token", token);
    headers.set("X-Zorvane-Upload-Key", state.uploadKey);
    const Url url = client_.apiURL({"api", "uploads"});
    const auto answer = client_.authenticatedTransport().withRequestScope(
        [&] { return client_.execute(url, "POST", bytesOf(body.dump()), headers, 5); });
    try {
        return ZorvaneUploadCreateResponse::decode(answer);
    } catch (const WireDecodingError& error) {
        // Callers see an answer that cannot be decoded as a share error like the others, not as a
        // decoding error.
        throw ZorvaneShareError::invalidResponse(error.what());
    }
}

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::handleCreateResponse(const ZorvaneUploadCreateResponse& answer,
                                                                       ZorvaneUploadState state) {
    // A create can be answered with an upload that is already committed. No bytes are sent then,
    // but the item is checked before it is accepted as the result.
    if (answer.status == "committed") {
        return confirmCommittedUpload(state, answer.itemID, answer.sha256, state.wholeSha256, state.size);
    }
    const auto uploadID = usableUploadID(answer.uploadID);
    if (!uploadID) throw ZorvaneShareError::invalidResponse("server did not return upload_id");
    // Checked before it is stored, because uploadChunks divides by it and cuts the file by it;
    // zero would be a division by zero.
    if (answer.chunkSize < 1 || answer.chunkSize > kMaxUploadChunkSize) {
        throw ZorvaneShareError::invalidResponse("server returned an unreasonable chunk size");
    }
    state.phase = ZorvaneUploadPhase::uploading;
    state.uploadId = uploadID;
    state.chunkSize = answer.chunkSize;
    state.updatedAtMs = now();
    // With the id on record, a later attempt asks for this upload's status and does not need to
    // repeat the create.
    save(state);
    return uploadChunks(std::move(state));
}

// ---- chunks ----

Url ZorvaneUploadEngine::chunkURL(const std::string& uploadID, std::int64_t index) const {
    return client_.apiURL({"api", "uploads", uploadID, "chunks", std::to_string(index)});
}

// Sends one chunk, with retries. The checksum is taken by the caller beforehand and stays the same
// for all attempts, as does the range of the file.
void ZorvaneUploadEngine::putUploadChunk(const Url& url, const std::string& csrfToken, const std::string& sha256,
                                         std::int64_t offset, std::int64_t length) {
    for (int attempt = 1;; ++attempt) {
        checkCancellation();
        try {
            // Built anew for each attempt, because send takes the request by move.
            HttpRequest request("PUT", url);
            request.timeout = std::chrono::seconds(60);
            request.headers.set("Content-Type", "application/octet-stream");
            request.headers.set("X-CSRF-Token", csrfToken);
            request.headers.set("X-Chunk-SHA256", sha256);
            // Read from the source as it is sent: no copy of the chunk. Bytes that changed since
            // the checksum was taken fail the server's check of it.
            request.body = HttpFileBody{file_, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length)};
            const HttpResponse response = client_.authenticatedTransport().send(std::move(request));
            if (response.status >= 200 && response.status <= 299) return;
            // Errors thrown for a bad status land in the handlers below, so they go through the
            // same retry decision as a failed connection.
            if (response.status == 401) throw ZorvaneShareError::notAuthenticated();
            throw ZorvaneShareError::badResponse(response.status, "chunk upload failed");
        } catch (const CancellationError&) {
            // Leaves at once: a cancelled upload must not reach the retry below.
            throw CancellationError();
        } catch (const fs::filesystem_error&) {
            // The source no longer holds the chunk's bytes.
            throw ZorvaneShareError::integrity("local file changed or ended during upload");
        } catch (...) {
            // Inside the handler a bare throw passes on the original error with its type and
            // status, which handleChunkFailure needs for its summary.
            if (attempt >= kChunkAttempts || !isRetryableShareError(std::current_exception())) throw;
        }
        sleepFor(retryDelay(attempt), client_.clock_);
    }
}

// Sends the chunks in order from the confirmed position. After each one the record is saved with
// the new position, so an interruption costs at most the chunk in progress.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::uploadChunks(ZorvaneUploadState state) {
    if (!state.uploadId) throw ZorvaneShareError::invalidResponse("missing upload_id");
    const std::string token = requireCsrfToken();
    const std::string uploadID = *state.uploadId;
    const std::int64_t size = state.size;
    const std::int64_t chunkSize = state.chunkSize;
    const std::int64_t chunkCount = uploadChunkCount(size, chunkSize);
    // Index and offset name the same place as long as the confirmed bytes end on a chunk boundary.
    // With 20 bytes confirmed and chunks of 10, the next chunk has index 2.
    std::int64_t index = state.confirmedBytes / chunkSize;
    std::int64_t offset = state.confirmedBytes;
    (void)chunkURL(uploadID, index);  // an id that cannot form a path is refused before anything is read

    // Skips the loop when all bytes are confirmed, except for an empty file at index 0. That file
    // enters once, sends one chunk of length 0 and leaves, because 0 < 0 is false; finalize then
    // follows a sent chunk there too.
    if (!(offset >= size && (size != 0 || index != 0))) {
        do {
            checkCancellation();
            // The last chunk may be shorter: at offset 20 of 25 bytes with chunks of 10, the
            // length is 5.
            const std::int64_t length = size == 0 ? 0 : std::min(size - offset, chunkSize);
            const double fraction = fractionAt(offset, size);
            report(chunkText("Hashing", index, chunkCount, true), fraction);
            // The hash is taken just before the send and travels with the chunk. Retries inside
            // putUploadChunk reuse it.
            const std::string sha256 = hashUploadRange(offset, length);
            report(chunkText("Uploading", index, chunkCount, true), fraction);
            try {
                client_.authenticatedTransport().withRequestScope(
                    [&] { putUploadChunk(chunkURL(uploadID, index), token, sha256, offset, length); });
            } catch (const CancellationError&) {
                // Whether the server took this chunk is unknown, so the record goes back to the
                // chunk's start and not to its end.
                ZorvaneUploadState saved = state;
                saved.confirmedBytes = offset;
                touch(std::move(saved));
                throw CancellationError();
            } catch (...) {
                // The local state still holds the position before this chunk, which
                // handleChunkFailure sets again explicitly from the offset.
                return handleChunkFailure(std::current_exception(), state, offset);
            }
            ZorvaneUploadState next = state;
            next.confirmedBytes = offset + length;
            next.updatedAtMs = now();
            // A failed write ends the upload here, unlike on the error paths, where write errors
            // are ignored.
            save(next);
            state = std::move(next);
            // An empty file has nothing to divide by and reports no finished chunk.
            if (size > 0) {
                report(chunkText("Uploaded", index, chunkCount, false),
                       0.92 * static_cast<double>(offset + length) / static_cast<double>(size));
            }
            ++index;
            offset += length;
        } while (offset < size);
    }
    return finalizeAfterChunks(state);
}

// Requires a record with an upload id, which uploadChunks has checked before its first chunk.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::handleChunkFailure(const std::exception_ptr& error,
                                                                     ZorvaneUploadState state,
                                                                     std::int64_t chunkOffset) {
    const ZorvaneShareFailureSummary summary = requestFailureSummary(error);
    state.confirmedBytes = chunkOffset;
    state.updatedAtMs = now();
    saveIgnoringErrors(state);
    // Only a failure saying that the server no longer has the upload leads to recovery. Other
    // errors go to the caller unchanged, with the record kept for a later attempt.
    if (!isUploadGoneFailure(summary.status, summary.code)) std::rethrow_exception(error);
    return recoverUpload(*state.uploadId, state, state.wholeSha256, state.size);
}

// ---- finalize ----

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::finalizeAfterChunks(const ZorvaneUploadState& state) {
    report("Committing immutable original…", 0.95);
    // The phase is stored before the request goes out. If the process ends in between, the next
    // attempt finds an upload id and asks the server how the finalize ended.
    ZorvaneUploadState finalizing = state;
    finalizing.phase = ZorvaneUploadPhase::finalizing;
    finalizing.confirmedBytes = state.size;
    finalizing.updatedAtMs = now();
    save(finalizing);
    return finalizeUpload(finalizing);
}

// The counterpart of finalizeAfterChunks for the recovery path. It runs on a task apart from the
// caller's cancellation, so cancelling does not break off a finalize that has begun.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::runFinalizeTask(Box& box, std::int64_t size) {
    return runToItsEnd<ZorvaneUploadFinalizeOutcome>([this, &box, size] {
        report("Committing immutable original…", 0.95);
        // Read inside the task, after the chunk walk, so that it includes what sendResumeChunk and
        // adoptServerUpload put into the box.
        ZorvaneUploadState finalizing = box.get();
        finalizing.phase = ZorvaneUploadPhase::finalizing;
        finalizing.confirmedBytes = size;
        finalizing.updatedAtMs = now();
        save(finalizing);
        return finalizeUpload(finalizing);
    });
}

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::finalizeUpload(const ZorvaneUploadState& finalizing) {
    if (!finalizing.uploadId) throw ZorvaneShareError::invalidResponse("missing upload_id");
    const std::string token = requireCsrfToken();
    const std::string& uploadID = *finalizing.uploadId;
    // The whole file is hashed again because it may have changed while the chunks were going out.
    // Each chunk could match its own checksum and the file as a whole still be a mixture of two
    // versions.
    const std::string hash = hashUploadSource();
    if (hash != finalizing.wholeSha256) {
        // The uploaded bytes no longer stand for the file, so the upload is given up on both sides
        // before the error is thrown; the next attempt then starts without this record.
        abortUpload(uploadID);
        client_.uploadStore().deleteState(finalizing.stateId);
        throw ZorvaneShareError::integrity("local file changed before finalize");
    }
    std::vector<std::uint8_t> body;
    try {
        body = sendUploadFinalize(uploadID, token);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        // A failed request does not prove that nothing was committed, since the answer may have
        // been lost after the server acted. The failure handler asks the server before anything is
        // sent again.
        return handleFinalizeFailure(finalizing, std::current_exception());
    }
    ZorvaneUploadFinalizeResponse answer;
    try {
        answer = ZorvaneUploadFinalizeResponse::decode(body);
    } catch (const WireDecodingError& error) {
        throw ZorvaneShareError::invalidResponse(error.what());
    }
    if (answer.sha256 != hash || answer.sha256 != finalizing.wholeSha256) {
        throw ZorvaneShareError::integrity("local SHA-256 " + hash + " != stored " + answer.sha256);
    }
    // Saved as committed without its item, the record would make the next upload of this source
    // start over and leave a second item; kept finalizing, the next attempt asks and adopts it.
    // An empty id names no item either.
    if (!answer.itemID || answer.itemID->empty()) throw ZorvaneShareError::invalidResponse(kCommittedWithoutItem);
    ZorvaneUploadState committed = finalizing;
    committed.phase = ZorvaneUploadPhase::committed;
    committed.itemId = answer.itemID;
    committed.serverSha256 = answer.sha256;
    committed.updatedAtMs = now();
    // Saved before delivery: if building the outcome fails, the next attempt finds the item in the
    // record and adopts it without sending the file again.
    save(committed);
    return deliver(committed);
}

std::vector<std::uint8_t> ZorvaneUploadEngine::sendUploadFinalize(const std::string& uploadID,
                                                                   const std::string& csrfToken) {
    const Url url = client_.apiURL({"api", "uploads", uploadID, "finalize"});
    HttpHeaders headers;
    headers.set("Content-Type", "application/json");
    headers.set("X-CSRF-Token", csrfToken);
    return client_.authenticatedTransport().withRequestScope(
        [&] { return client_.execute(url, "POST", bytesOf("{}"), headers, 1); });
}

// A 401 keeps the record as finalizing and asks for a new sign-in. Every other failure goes to
// recoverUpload, which may finalize again; the pass counter there stops the two from calling each
// other without end.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::handleFinalizeFailure(const ZorvaneUploadState& finalizing,
                                                                        const std::exception_ptr& error) {
    const ZorvaneShareFailureSummary summary = requestFailureSummary(error);
    ZorvaneUploadState copy = finalizing;
    copy.phase = ZorvaneUploadPhase::finalizing;
    copy.updatedAtMs = now();
    if (summary.status == 401) {
        saveIgnoringErrors(copy);
        throw ZorvaneShareError::notAuthenticated();
    }
    return recoverUpload(*copy.uploadId, copy, copy.wholeSha256, copy.size);
}

void ZorvaneUploadEngine::abortUpload(const std::string& uploadID) {
    // With no token the request cannot be made, and the method returns quietly, since an abort is
    // not needed for the caller to go on.
    const auto token = client_.authenticatedTransport().csrfToken();
    if (!token) return;
    // Swallows a cancellation as well, so callers reach the deletion or the error that follows
    // this call.
    try {
        const Url url = client_.apiURL({"api", "uploads", uploadID});
        HttpHeaders headers;
        headers.set("X-CSRF-Token", *token);
        client_.authenticatedTransport().withRequestScope(
            [&] { (void)client_.execute(url, "DELETE", std::nullopt, headers, 1); });
    } catch (...) {
        // Best effort: the caller's own decision follows whatever the server said.
    }
}

// ---- committed item probe ----

ZorvaneCommittedItemPresence ZorvaneUploadEngine::probeCommittedItem(ZorvaneShareClient& client,
                                                                     const std::string& itemID) {
    using Presence = ZorvaneCommittedItemPresence;
    // The answer decides what happens to a record. "Gone" makes callers delete it, and often
    // upload again, so only a 404 leads to it. Whatever is unclear becomes "unknown", for which
    // callers keep the record.
    std::optional<Url> url;
    try {
        url = client.apiURL({"api", "items", itemID, "view"});
    } catch (const ZorvaneShareError&) {
        return Presence::unknown;
    }
    HttpRequest request("GET", *url);
    request.timeout = std::chrono::seconds(60);
    // Has to come before send, which takes the request away; the capture reads the matching
    // response afterwards.
    ZorvaneShareRedirectCapture::prepare(request);
    ZorvaneShareRedirectCapture capture;
    std::optional<HttpResponse> response;
    try {
        response.emplace(client.authenticatedTransport().send(std::move(request)));
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const ZorvaneShareError& error) {
        // The transport may report a status by throwing instead of returning a response, so 404
        // and a lost session are mapped here as they are below.
        if (error.kind() == ZorvaneShareError::Kind::badResponse && error.status() == 404) return Presence::gone;
        if (error.kind() == ZorvaneShareError::Kind::notAuthenticated) return Presence::signedOut;
        return Presence::unknown;
    } catch (...) {
        return Presence::unknown;
    }
    capture.record(*response);
    if (response->status == 401) return Presence::signedOut;
    // A refusal tells neither that the item exists nor that it was deleted.
    if (response->status == 403) return Presence::unknown;
    // A captured redirect counts as proof of the item, and is looked at before the plain status
    // codes.
    if (capture.storedURL()) return Presence::present;
    if (response->status == 404) return Presence::gone;
    if (response->status >= 200 && response->status <= 299) return Presence::present;
    return Presence::unknown;
}

// ---- recovery ----

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::recoverUpload(const std::string& uploadID,
                                                                const ZorvaneUploadState& record,
                                                                const std::string& wholeSha256, std::int64_t size) {
    (void)client_.apiURL({"api", "uploads", uploadID});  // refused before anything is sent
    // Recovery can come back to itself, for example when a finalize fails, its status is asked,
    // and the finalize is tried again and fails again. The counter belongs to the engine, so
    // restarts within the same run count too. At the limit the record is kept and the caller is
    // told to retry.
    if (++recoveryPasses_ > maxRecoveryPasses) {
        touch(record);
        throw ZorvaneShareError::uploadPending(kNotConfirmed);
    }
    // The box carries the changing copy of the record between the walk's callbacks and the
    // finalize task, while record itself stays as it was on entry.
    Box box(record);
    const ZorvaneUploadStatusResult result = awaitUploadStatus(uploadID);
    // The decision comes from the stored record and the server's answer together; the rest of the
    // method carries it out.
    const ZorvaneUploadReconcileAction action = reconcileUpload(record, result);
    using Kind = ZorvaneUploadReconcileAction::Kind;

    if (const auto* status = std::get_if<ZorvaneUploadServerStatus>(&result)) {
        // An upload that is ready to finalize but still open goes through the chunk walk as well.
        // One that is no longer open takes the shorter way below, straight to finalize.
        const bool walk = action.kind == Kind::uploadMissingChunks ||
                          (action.kind == Kind::finalize && status->status == "open");
        if (walk) {
            // Must come first: the chunk count below uses the chunk size that may have just been
            // taken from the server.
            adoptServerUpload(box, uploadID, *status);
            const ZorvaneUploadState adopted = box.get();
            const std::int64_t chunkCount = uploadChunkCount(record.size, adopted.chunkSize);
            // The walk gets three callbacks: one hashes a range of the local file, one sends or
            // merely confirms a chunk, and one finalizes at the end. They capture this frame by
            // reference and are used while it is still active.
            return resumeFromServerChunks(
                       *status, record.size,
                       {[this](std::int64_t offset, std::int64_t length) { return hashUploadRange(offset, length); },
                        [&](std::int64_t index, std::int64_t offset, std::int64_t length, bool needsSend) {
                            sendResumeChunk(box, record.size, uploadID, chunkCount, index, offset, length, needsSend);
                        },
                        [&] { return runFinalizeTask(box, record.size); }})
                .outcome;
        }
        if (action.kind == Kind::finalize) {
            adoptServerUpload(box, uploadID, *status);
            return runFinalizeTask(box, record.size);
        }
        if (action.kind == Kind::committed) {
            return confirmCommittedUpload(record, action.itemId, action.sha256, wholeSha256, size);
        }
    }
    // Reached when the status request failed, or when the action is none of those handled above.
    switch (action.kind) {
        case Kind::restart:
            // The restart writes a new record for the same source, so the old one is removed first
            // and cannot be found in its place.
            client_.uploadStore().deleteState(record.stateId);
            return restartUpload(record, wholeSha256, size);
        case Kind::hashConflict:
            // Kept, the record would lead the next attempt to the same conflict, because its
            // upload key belongs to another object.
            client_.uploadStore().deleteState(record.stateId);
            throw ZorvaneShareError::integrity(kSameKeyOtherObject);
        case Kind::failAuth:
            throw ZorvaneShareError::notAuthenticated();
        default:
            // Nothing is decided, so the record stays and the same upload can be asked about
            // later.
            touch(record);
            throw ZorvaneShareError::uploadPending(kNotConfirmed);
    }
}

ZorvaneUploadStatusResult ZorvaneUploadEngine::awaitUploadStatus(const std::string& uploadID) {
    // The status request runs to its end even if the caller is cancelled.
    return runToItsEnd<ZorvaneUploadStatusResult>([this, &uploadID] { return fetchUploadStatus(uploadID); });
}

// Turns a failure into a value of the result type, so that reconcileUpload can weigh a failed
// request like any other answer. A cancellation is the exception and is thrown.
ZorvaneUploadStatusResult ZorvaneUploadEngine::fetchUploadStatus(const std::string& uploadID) {
    try {
        const Url url = client_.apiURL({"api", "uploads", uploadID});
        const auto body = client_.authenticatedTransport().withRequestScope(
            [&] { return client_.execute(url, "GET", std::nullopt, {}, 2); });
        return ZorvaneUploadServerStatus::decode(body);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        return uploadStatusFetchError(std::current_exception());
    }
}

void ZorvaneUploadEngine::adoptServerUpload(Box& box, const std::string& uploadID,
                                            const ZorvaneUploadServerStatus& status) {
    // A pass begun from a repeated create's answer holds a record without the upload's id and
    // chunk size; the finalize at its end needs the id, and the texts the chunk count.
    const ZorvaneUploadState before = box.get();
    const ZorvaneUploadState after = box.update([&](ZorvaneUploadState state) {
        state.uploadId = uploadID;
        // A size outside the accepted range is ignored and the recorded one stays.
        if (status.chunkSize >= 1 && status.chunkSize <= kMaxUploadChunkSize) state.chunkSize = status.chunkSize;
        if (state.phase == ZorvaneUploadPhase::creating) state.phase = ZorvaneUploadPhase::uploading;
        return state;
    });
    // Compared before the time is set; with a new time in it the record would look changed on
    // nearly every pass and be written for nothing.
    if (after == before) return;
    box.update([&](ZorvaneUploadState state) {
        state.updatedAtMs = now();
        return state;
    });
    save(box.get());
}

std::string ZorvaneUploadEngine::hashUploadRange(std::int64_t offset, std::int64_t length) {
    // Each call leases its own buffer and gives it back on return, so none is held while a chunk
    // is being sent.
    const ZorvaneUploadBuffers::Lease buffer = client_.uploadBuffers_.take();
    // On the call's own thread, out of reach of its cancellation: a thread started per chunk costs
    // milliseconds of scheduling on a busy machine.
    return withStopToken(std::stop_token(), [&] {
        return sha256Hex(file_, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length), buffer.bytes());
    });
}

// Handles one step of the chunk walk. Unlike uploadChunks it keeps its progress in the box,
// because the finalize task reads the record from there.
void ZorvaneUploadEngine::sendResumeChunk(Box& box, std::int64_t size, const std::string& uploadID,
                                          std::int64_t chunkCount, std::int64_t index, std::int64_t offset,
                                          std::int64_t length, bool needsSend) {
    ZorvaneUploadState record = box.get();
    // Puts the position into the box before writing it to the store, so the running upload has it
    // even if the write throws.
    auto confirm = [&](std::int64_t confirmed) {
        record.confirmedBytes = confirmed;
        record.updatedAtMs = now();
        box.set(record);
        save(box.get());
    };
    // The chunk needs no sending, so only the confirmed position moves past it.
    if (!needsSend) {
        confirm(offset + length);
        return;
    }
    report(chunkText("Uploading", index, chunkCount, true), fractionAt(offset, size));
    // The address and the token are settled before the chunk is read, so a missing token costs no
    // hashing.
    const Url url = chunkURL(uploadID, index);
    const std::string token = requireCsrfToken();
    const std::string sha256 = hashUploadRange(offset, length);
    try {
        client_.authenticatedTransport().withRequestScope(
            [&] { putUploadChunk(url, token, sha256, offset, length); });
    } catch (const CancellationError&) {
        // Back to the chunk's start, as its arrival is not certain.
        confirm(offset);
        throw CancellationError();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const ZorvaneShareFailureSummary summary = requestFailureSummary(error);
        confirm(offset);
        // A lost session gets one uniform error whatever form the failure had; others keep their
        // original type.
        if (summary.status == 401) throw ZorvaneShareError::notAuthenticated();
        std::rethrow_exception(error);
    }
    confirm(offset + length);
    if (size > 0) {
        report(chunkText("Uploaded", index, chunkCount, false),
               0.92 * static_cast<double>(offset + length) / static_cast<double>(size));
    }
}

// Accepts a committed upload as this file's result only if the hash matches, an item id is given
// and the item can still be found. The checks run in that order after the probe, so a wrong hash
// is reported even when the item exists.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::confirmCommittedUpload(const ZorvaneUploadState& record,
                                                                         const std::optional<std::string>& itemID,
                                                                         const std::optional<std::string>& sha256,
                                                                         const std::string& wholeSha256,
                                                                         std::int64_t size) {
    using Presence = ZorvaneCommittedItemPresence;
    const Presence presence = probeCommittedItem(client_, itemID.value_or(std::string()));
    // A missing hash is treated like a wrong one. The server's text is lowercased first, so "AB12"
    // and "ab12" count as equal.
    if (!sha256 || asciiLowercased(*sha256) != record.wholeSha256) {
        client_.uploadStore().deleteState(record.stateId);
        throw ZorvaneShareError::integrity(kSameKeyOtherObject);
    }
    // The record stays in place here, so a later attempt can ask for the item again.
    if (!itemID || itemID->empty()) throw ZorvaneShareError::invalidResponse(kCommittedWithoutItem);
    switch (presence) {
        case Presence::present: {
            ZorvaneUploadState committed = record;
            committed.phase = ZorvaneUploadPhase::committed;
            committed.itemId = itemID;
            committed.serverSha256 = asciiLowercased(*sha256);
            committed.updatedAtMs = now();
            // The item is already on the server, so a failed local write should not turn the
            // upload into a failure.
            saveIgnoringErrors(committed);
            return deliver(committed);
        }
        case Presence::gone:
            // The item was deleted after its commit. The file is uploaded again under a new key,
            // because the old one still points to the deleted item.
            client_.uploadStore().deleteState(record.stateId);
            return restartUpload(record, wholeSha256, size);
        case Presence::signedOut:
            throw ZorvaneShareError::notAuthenticated();
        case Presence::unknown:
            break;
    }
    // The item may well exist, so neither a new upload nor a deletion would be right yet.
    touch(record);
    throw ZorvaneShareError::uploadPending(kPreviousResultUnknown);
}

// Starts over with a new state id and upload key but the old destination and account. Callers
// delete the old record beforehand.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::restartUpload(const ZorvaneUploadState& old,
                                                                const std::string& wholeSha256, std::int64_t size) {
    const ZorvaneUploadSource source = [&] {
        switch (old.sourceKind) {
            case ZorvaneUploadSourceKind::photoAsset:
                // A photo item is named by its stored identifier. The other kinds are named by the
                // file at hand, so their locator is worked out again from its path.
                return ZorvaneUploadSource::photoAsset(old.sourceLocator);
            case ZorvaneUploadSourceKind::securityScoped:
                return ZorvaneUploadSource::securityScoped(file_);
            case ZorvaneUploadSourceKind::fileURL:
                break;
        }
        return ZorvaneUploadSource::fileURL(file_);
    }();
    return startFreshUpload(old.spaceId, old.parentId, source, size, wholeSha256, old.accountId);
}

// ---- existing records ----

ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::resumeExistingUpload(const ZorvaneUploadState& record,
                                                                       const std::string& wholeSha256,
                                                                       std::int64_t size) {
    report("Checking " + record.name + " on the server…", 0.04);
    if (record.phase == ZorvaneUploadPhase::committed) {
        // A delivered result leaves no record, so this item never reached its caller: once the
        // server still has it, it is this upload's result, and no second item is made.
        return confirmCommittedUpload(record, record.itemId, record.serverSha256.value_or(record.wholeSha256),
                                      wholeSha256, size);
    }
    // With an id on record the server can be asked directly about the upload. Without one, the
    // create was sent or about to be sent and its answer not stored, so it is repeated below under
    // the same key.
    if (record.uploadId) return recoverUpload(*record.uploadId, record, wholeSha256, size);
    ZorvaneUploadCreateResponse answer;
    try {
        answer = createUpload(record);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        // The key stays on record: the server may have opened the upload although no answer
        // arrived.
        touch(record);
        throw ZorvaneShareError::uploadPending(kIdentityNotConfirmed);
    }
    if (answer.status == "committed") {
        return confirmCommittedUpload(record, answer.itemID, answer.sha256, wholeSha256, size);
    }
    // The record passed on still has no upload id; adoptServerUpload adds it later from the
    // argument.
    if (const auto uploadID = usableUploadID(answer.uploadID)) return recoverUpload(*uploadID, record, wholeSha256, size);
    touch(record);
    throw ZorvaneShareError::uploadPending(kIdentityNotConfirmed);
}

// Gives up the upload of an earlier version of the file and starts one for the present content.
// The old create is repeated only to learn which upload belongs to the old key, so that it can be
// aborted.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::replaceStaleUpload(const ZorvaneUploadState& old,
                                                                     const std::string& spaceID,
                                                                     const std::optional<std::string>& parentID,
                                                                     const ZorvaneUploadSource& source) {
    std::optional<ZorvaneUploadCreateResponse> answer;
    try {
        answer = createUpload(old);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        // No answer: the old record goes all the same.
    }
    // A committed upload is left alone, since its item is a finished result of the earlier
    // content.
    if (answer && answer->status != "committed") {
        if (const auto uploadID = usableUploadID(answer->uploadID)) abortUpload(*uploadID);
    }
    // An answer that ended the session (401, the sign-in page) leaves no one to upload for. The
    // old record stays, so the next attempt settles its upload with the server again.
    if (client_.authenticatedTransport().isInvalidated()) throw ZorvaneShareError::notAuthenticated();
    client_.uploadStore().deleteState(old.stateId);
    // Hash and size are read again here and not taken from the caller, because the requests above
    // took time in which the file may have changed.
    const std::string wholeSha256 = hashUploadSource();
    const std::int64_t size = inspectUploadFile(file_).size;
    return startFreshUpload(spaceID, parentID, source, size, wholeSha256, old.accountId);
}

// Saves what can be saved when the source cannot be hashed. An item the server already holds is
// delivered without the file; an unfinished upload is kept for a time when the file is readable
// again.
ZorvaneUploadFinalizeOutcome ZorvaneUploadEngine::handleUnreadableSource(const ZorvaneUploadState& record,
                                                                         const std::exception_ptr& hashError) {
    const std::string reason = describe(hashError);
    if (record.phase == ZorvaneUploadPhase::committed) {
        // An item its caller never received needs no file: the server has it, or it is gone.
        using Presence = ZorvaneCommittedItemPresence;
        // Without a usable item id there is nothing to ask about, so it counts as gone and no
        // request is made.
        const Presence presence =
            usableUploadID(record.itemId) ? probeCommittedItem(client_, *record.itemId) : Presence::gone;
        if (presence == Presence::present) return deliver(record);
        if (presence == Presence::signedOut) throw ZorvaneShareError::notAuthenticated();
        if (presence == Presence::unknown) {
            touch(record);
            throw ZorvaneShareError::uploadPending(kPreviousResultUnknown);
        }
        // The item is gone and there is no file to send again, so the record has no further use.
        client_.uploadStore().deleteState(record.stateId);
        throw ZorvaneShareError::sourceUnavailable("The original file is no longer readable (" + reason + ").");
    }
    std::optional<ZorvaneUploadCreateResponse> answer;
    try {
        // An unfinished record may be out of date: the commit can have succeeded with its answer
        // lost. Repeating the create under the same key brings that to light without reading the
        // file.
        answer = createUpload(record);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
    }
    // The stored hash stands in for the unreadable file: only an item with the same content is
    // accepted.
    if (answer && answer->status == "committed" && answer->sha256 &&
        asciiLowercased(*answer->sha256) == record.wholeSha256) {
        // The answer's id goes first, and the recorded one serves if the answer names none.
        const std::optional<std::string> itemID = answer->itemID ? answer->itemID : record.itemId;
        if (itemID) {
            const ZorvaneCommittedItemPresence presence = probeCommittedItem(client_, *itemID);
            if (presence == ZorvaneCommittedItemPresence::present) {
                ZorvaneUploadState committed = record;
                committed.phase = ZorvaneUploadPhase::committed;
                committed.itemId = itemID;
                committed.serverSha256 = asciiLowercased(*answer->sha256);
                committed.updatedAtMs = now();
                // Stored before delivery, as in finalizeUpload, so a failure while building the
                // outcome leaves a record that names the item.
                save(committed);
                return deliver(committed);
            }
            if (presence == ZorvaneCommittedItemPresence::signedOut) throw ZorvaneShareError::notAuthenticated();
        }
    }
    // All remaining cases end here, among them no answer, an upload still open, another hash, or
    // an item not found. The record is kept with a fresh time, and the error carries the reason
    // the file could not be read.
    touch(record);
    throw ZorvaneShareError::sourceUnavailable("The original file is no longer readable (" + reason +
                                               "). The in-progress upload was kept and was not deleted.");
}

}  // namespace kestrune
