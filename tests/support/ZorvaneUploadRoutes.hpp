#pragma once

#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// The server's resumable uploads, with real state kept per account and the bytes on disk in the
// server's temporary folder:
//   POST   /api/uploads                     create (CSRF, write role on the space, body checked),
//                                           idempotent per account and "X-Zorvane-Upload-Key"
//   PUT    /api/uploads/<id>/chunks/<i>     one chunk, streamed to disk while hashed; checked
//                                           against "X-Chunk-SHA256" and its expected length
//   GET    /api/uploads/<id>                the status record, built from what the server holds
//   POST   /api/uploads/<id>/finalize       assembles the chunks into an item of `library`
//   DELETE /api/uploads/<id>                abort: terminal, bytes dropped
// Refusals use the server's error shape {"detail":{"code":…,"message":…}}, the code also in the
// message: 404 "upload_not_found" (any other account's upload too), 409 "upload_not_open",
// 409 "upload_key_conflict", 409 "upload_incomplete", 400 "chunk_checksum_mismatch",
// 400 "chunk_size_mismatch", 400 "bad_chunk_index", 400 "invalid_upload", 403 "forbidden".
// The committed item's probe is the library's GET /api/items/<id>/view.
//
// Faults: the server's scripts work on these routes (patterns below): TestFault::dropInBody on a
// chunk keeps nothing of it, dropAfterHandling loses the answer after the server acted, answer()
// sequences give 5xx. rewriteStatus() gives non-JSON or hostile status answers, the setters put
// an upload into the states a client must cope with, and the hooks tell a test (and may hold the
// request) when an upload was created, a chunk body is part-way, a chunk was stored, or an
// upload committed. Mounts itself on `server`, which it must not outlive; thread-safe.
class ZorvaneUploadRoutes {
public:
    static constexpr std::int64_t defaultChunkSize = 8 << 20;

    // Path patterns for HttpsTestServer::script.
    static constexpr const char* createPattern = "/api/uploads";
    static constexpr const char* uploadPattern = "/api/uploads/[^/]+";
    static constexpr const char* chunkPattern = "/api/uploads/[^/]+/chunks/[^/]+";
    static constexpr const char* finalizePattern = "/api/uploads/[^/]+/finalize";

    // Finalized uploads become items of `library` (in the upload's space and folder, their bytes in
    // server.contentStore()); creates are checked against its spaces and roles.
    ZorvaneUploadRoutes(ZorvaneTestServer& server, ZorvaneLibraryServerState& library);
    // With a library of its own (library()), in which "space-1" is owned.
    explicit ZorvaneUploadRoutes(ZorvaneTestServer& server);
    ~ZorvaneUploadRoutes();
    ZorvaneUploadRoutes(const ZorvaneUploadRoutes&) = delete;
    ZorvaneUploadRoutes& operator=(const ZorvaneUploadRoutes&) = delete;

    ZorvaneLibraryServerState& library() { return library_; }

    // --- Settings ---
    // The chunk size of uploads created from now on (8 MiB unless set).
    void setChunkSize(std::int64_t bytes);
    // Digests in answers (status chunks and sha256, committed create answers, finalize answers)
    // in upper-case hex from now on.
    void answerDigestsInUpperCase(bool upper);

    // --- Fixtures: put an upload into a state ---
    // An open upload with no chunks yet; returns its status record.
    nlohmann::json addOpenUpload(const std::string& accountID, const std::string& uploadID, std::int64_t expectedSize,
                                 std::int64_t chunkSize);
    // The open upload expires: chunks and finalize are refused, the status says "expired".
    void expire(const std::string& uploadID);
    // "assembling", with or without a finalize running on the server, recoverable or not.
    void setAssembling(const std::string& uploadID, bool finalizeInProgress, bool recoverable);
    // "stored" (assembled but no item yet), recoverable or not. A recoverable assembling or stored
    // upload can be finalized again.
    void setStored(const std::string& uploadID, bool recoverable);
    // Terminal "committed" with these values, whatever the upload holds (another SHA-256, no item).
    void setCommitted(const std::string& uploadID, std::optional<std::string> itemID,
                      std::optional<std::string> sha256);
    // Any status word, terminal or not.
    void setStatusWord(const std::string& uploadID, const std::string& status, bool terminal);
    // GET answers for this upload become rewrite(the real record) as the body (200,
    // application/json): hostile numbers, missing keys, or not JSON at all. Null ends it.
    void rewriteStatus(const std::string& uploadID, std::function<std::string(nlohmann::json status)> rewrite);

    // --- Hooks: run on the server's thread before the answer; they may block to hold it (wait on
    // a gate from server.http().makeGate(), which stopping the server releases) ---
    struct Hooks {
        // A create made a new upload (not for a repeated key).
        std::function<void(const std::string& accountID, const std::string& uploadID)> created;
        // A chunk body has reached `chunkBodyBytes` bytes (the request is still reading).
        std::uint64_t chunkBodyBytes = 0;
        std::function<void(const std::string& uploadID, std::int64_t index)> chunkBodyPartWay;
        // A chunk was checked and stored (replacing an earlier copy).
        std::function<void(const std::string& uploadID, std::int64_t index)> chunkStored;
        // A finalize created the item (before its answer).
        std::function<void(const std::string& uploadID, const std::string& itemID)> committed;
    };
    void setHooks(Hooks hooks);

    // --- What the server keeps ---
    struct Chunk {
        std::int64_t index = 0;
        std::int64_t size = 0;
        std::string sha256;  // lower-case
        // The digest of every copy stored for this index, in order (a re-send adds one).
        std::vector<std::string> storedSha256s;
    };
    struct Upload {
        std::string uploadID;
        std::string accountID;
        std::string uploadKey;
        // The create request's body as first received.
        nlohmann::json createBody;
        std::string spaceID;
        std::optional<std::string> parentID;
        std::int64_t expectedSize = 0;
        std::int64_t chunkSize = 0;
        std::int64_t totalChunks = 0;
        std::string status;
        bool terminal = false;
        bool expired = false;
        bool finalizeInProgress = false;
        bool recoverable = false;
        bool aborted = false;
        std::vector<Chunk> chunks;  // by index
        std::optional<std::string> itemID;
        std::optional<std::string> sha256;
        // Create requests answered for this key (the first included), finalize requests that
        // committed or repeated the commit.
        int creates = 0;
        int finalizes = 0;
        // Bytes of this upload still on disk (chunk files).
        std::uint64_t bytesOnDisk = 0;
    };
    std::optional<Upload> upload(const std::string& uploadID) const;
    // Every upload of the account, in creation order.
    std::vector<Upload> uploads(const std::string& accountID) const;
    std::optional<Upload> uploadForKey(const std::string& accountID, const std::string& uploadKey) const;
    // The status record GET answers now (without a rewrite).
    std::optional<nlohmann::json> status(const std::string& uploadID) const;
    // The ids of the items finalize created, in order.
    std::vector<std::string> createdItems() const;

    class State;

private:
    ZorvaneUploadRoutes(ZorvaneTestServer& server, std::unique_ptr<ZorvaneLibraryServerState> own,
                        ZorvaneLibraryServerState* library);

    // Shared with the routes, so a request that arrives after this object is gone finds it alive.
    std::shared_ptr<State> state_;
    ZorvaneLibraryServerState& library_;
    // Last, so that it goes first (see RouteMount).
    RouteMount mount_;
};

}  // namespace kestrune::testing
