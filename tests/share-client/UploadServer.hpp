/*
 * Keeps upload records in memory behind HTTP handlers that the constructor registers, so requests
 * and a test's direct calls work on the same state. A record starts in create, gains bytes in
 * putChunk, and ends when finalize joins those bytes into a library item or the DELETE handler
 * aborts it. One mutex covers the records, the made items, the id counter, the chunk size and the
 * hook; find and statusOf take no lock themselves and rely on the caller holding it. Tests look in
 * through copies from uploads, upload and items, and change a record through edit.
 */
#pragma once

// The server side of resumable uploads for the engine's tests, kept per account with real bytes:
// create (idempotent per account and upload key), chunk PUT (checksum and length checked), status,
// finalize (an item in the library state) and abort. Mounted beside the library routes.
#include "platform/crypto/Sha256.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

class UploadServer {
public:
    // One client upload. Its chunkSize is copied from the server when it is created, so a later
    // setChunkSize does not shift the chunk limits of an upload already under way.
    struct Upload {
        std::string id;
        std::string accountID;
        std::string key;
        nlohmann::json createBody;
        std::int64_t size = 0;
        std::int64_t chunkSize = 0;
        // Keyed by chunk index, so chunks may arrive in any order and a re-sent index replaces the
        // earlier bytes. Emptied on commit and on abort.
        std::map<std::int64_t, std::string> chunks;
        // "open", "committed", "aborted", or a word a test put there.
        std::string status = "open";
        std::optional<std::string> itemID;
        std::optional<std::string> sha256;
        // This flag and expired only show up in the status answer; recoverable also lets finalize
        // accept an upload whose status is not "open".
        bool finalizeInProgress = false;
        bool recoverable = false;
        bool expired = false;

        // Rounds up, and counts an empty file as one empty chunk. With chunkSize 4096, size 10000
        // gives 9999 / 4096 + 1 = 3, and size 8192 gives 8191 / 4096 + 1 = 2, not 3. chunkSize is
        // the divisor, so it must be above zero.
        std::int64_t totalChunks() const { return size <= 0 ? 1 : (size - 1) / chunkSize + 1; }
        // The last chunk carries the rest: size 10000 with chunkSize 4096 gives 4096, 4096 and
        // 1808. The index must be below totalChunks(); index 3 here would give 10000 - 12288, a
        // negative length.
        std::int64_t expectedLength(std::int64_t index) const {
            return size == 0 ? 0 : std::min(size - index * chunkSize, chunkSize);
        }
    };

    // The handlers capture this, so the object has to outlive any request the server still passes
    // to them. The mutex member rules out copying and moving, which keeps the captured address
    // right.
    UploadServer(ZorvaneTestServer& server, ZorvaneLibraryServerState& library) : library_(library) {
        server.mutatingRoute("POST", "/api/uploads", [this](const auto& session, const auto& request, auto& response) {
            create(session, request, response);
        });
        server.mutatingRoute("PUT", "/api/uploads/([^/]+)/chunks/([0-9]+)",
                             [this](const auto& session, const auto& request, auto& response) {
                                 putChunk(session, request, response);
                             });
        server.authenticatedRoute("GET", "/api/uploads/([^/]+)",
                                  [this](const auto& session, const auto& request, auto& response) {
                                      std::lock_guard lock(mutex_);
                                      // captures[0] is the first group of the route's pattern, the
                                      // upload id; in the chunk route captures[1] is the index.
                                      Upload* upload = find(session, request.captures[0]);
                                      if (!upload) return notFound(response);
                                      response.setJson(statusOf(*upload));
                                  });
        server.mutatingRoute("POST", "/api/uploads/([^/]+)/finalize",
                             [this](const auto& session, const auto& request, auto& response) {
                                 finalize(session, request, response);
                             });
        server.mutatingRoute("DELETE", "/api/uploads/([^/]+)",
                             [this](const auto& session, const auto& request, auto& response) {
                                 std::lock_guard lock(mutex_);
                                 Upload* upload = find(session, request.captures[0]);
                                 if (!upload) return notFound(response);
                                 // A committed upload stays committed and keeps its item, yet the
                                 // answer is 204 all the same, as it is for a repeated abort.
                                 if (upload->status != "committed") {
                                     upload->status = "aborted";
                                     upload->chunks.clear();
                                 }
                                 response.status = 204;
                             });
    }

    // Applies to uploads created from now on.
    void setChunkSize(std::int64_t size) {
        std::lock_guard lock(mutex_);
        chunkSize_ = size;
    }
    // Called (outside the lock) after chunk `index` of an upload was stored.
    void onChunkStored(std::function<void(std::int64_t index)> hook) {
        std::lock_guard lock(mutex_);
        chunkStored_ = std::move(hook);
    }
    // Copies, in the map's text order of ids, which is not the order of creation: "up-10" comes
    // before "up-2".
    std::vector<Upload> uploads() const {
        std::lock_guard lock(mutex_);
        std::vector<Upload> all;
        for (const auto& [id, upload] : uploads_) all.push_back(upload);
        return all;
    }
    // A snapshot; to see what later requests did, call it again.
    std::optional<Upload> upload(const std::string& id) const {
        std::lock_guard lock(mutex_);
        const auto found = uploads_.find(id);
        if (found == uploads_.end()) return std::nullopt;
        return found->second;
    }
    // Changes an upload in place (to put it into a state the test needs).
    void edit(const std::string& id, const std::function<void(Upload&)>& change) {
        // The lock is held while change runs and the mutex is not recursive, so change must not
        // call back into this object. A test that sets "committed" here must also fill itemID and
        // sha256, since create and finalize read both without a check.
        std::lock_guard lock(mutex_);
        // at() throws std::out_of_range for an unknown id instead of making an empty upload.
        change(uploads_.at(id));
    }
    // Every item finalize made: id -> (space, parent, sha256).
    struct Item {
        std::string spaceID;
        std::optional<std::string> parentID;
        std::string name;
        std::string sha256;
    };
    std::map<std::string, Item> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

    static std::string hexOf(const std::string& bytes) {
        return hexLower(Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }

private:
    static void notFound(TestResponse& response) {
        response.setJson({{"detail", {{"message", "no such upload"}, {"code", "upload_not_found"}}}}, 404);
    }

    // Call with mutex_ held, and use the pointer only while it stays held. Another account's
    // upload gives nullptr just like an unknown id, so both end in the same 404.
    Upload* find(const ZorvaneTestServer::Session& session, const std::string& id) {
        const auto found = uploads_.find(id);
        if (found == uploads_.end() || found->second.accountID != session.accountID) return nullptr;
        return &found->second;
    }

    // Call with mutex_ held. Digests and the byte count are worked out from the stored chunks on
    // each call, so after a commit or an abort, which clear the chunks, they report nothing
    // received.
    nlohmann::json statusOf(const Upload& upload) const {
        nlohmann::json chunks = nlohmann::json::array();
        std::int64_t bytes = 0;
        for (const auto& [index, data] : upload.chunks) {
            chunks.push_back({{"chunk_index", index}, {"size", data.size()}, {"sha256", hexOf(data)}});
            bytes += static_cast<std::int64_t>(data.size());
        }
        // Any other word, including one a test made up, counts as not terminal.
        const bool terminal = upload.status == "committed" || upload.status == "aborted";
        return {{"upload_id", upload.id},
                {"status", upload.status},
                {"expected_size", upload.size},
                {"chunk_size", upload.chunkSize},
                {"total_chunks", upload.totalChunks()},
                {"received_chunks", upload.chunks.size()},
                {"received_bytes", bytes},
                {"chunks", chunks},
                {"expired", upload.expired},
                {"terminal", terminal},
                {"finalize_in_progress", upload.finalizeInProgress},
                {"recoverable", upload.recoverable},
                {"item_id", upload.itemID ? nlohmann::json(*upload.itemID) : nlohmann::json()},
                {"sha256", upload.sha256 ? nlohmann::json(*upload.sha256) : nlohmann::json()}};
    }

    void create(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response) {
        const auto key = request.headers.value("X-Zorvane-Upload-Key");
        // With exceptions turned off, text that is not JSON gives a discarded value, which fails
        // is_object() below and ends in the 400.
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!key || key->empty() || !body.is_object() || !body.contains("space_id") || !body.contains("size") ||
            !body["size"].is_number_integer() || body["size"].get<std::int64_t>() < 0) {
            response.setJson({{"detail", "bad create"}}, 400);
            return;
        }
        std::lock_guard lock(mutex_);
        // The key decides before anything is made. A different body under a known key is a
        // conflict even after the commit; the same body gets the item once committed, else the
        // existing id with its present status, which may be "aborted". Bodies are compared as JSON
        // values, so spacing and member order do not matter.
        for (auto& [id, upload] : uploads_) {
            if (upload.accountID != session.accountID || upload.key != *key) continue;
            if (upload.createBody != body) {
                response.setJson({{"detail", {{"message", "upload_key_conflict"}}}}, 409);
            } else if (upload.status == "committed") {
                response.setJson({{"status", "committed"}, {"item_id", *upload.itemID}, {"sha256", *upload.sha256}});
            } else {
                response.setJson({{"upload_id", id}, {"chunk_size", upload.chunkSize}, {"status", upload.status}});
            }
            return;
        }
        Upload upload;
        // Uploads and items draw on one counter: a first upload "up-1" finalized straight away
        // makes "item-2".
        upload.id = "up-" + std::to_string(++counter_);
        upload.accountID = session.accountID;
        upload.key = *key;
        upload.createBody = body;
        upload.size = body["size"].get<std::int64_t>();
        upload.chunkSize = chunkSize_;
        uploads_[upload.id] = upload;
        response.setJson({{"upload_id", upload.id}, {"chunk_size", upload.chunkSize}, {"status", "open"}});
    }

    void putChunk(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response) {
        // Filled under the lock and called after it is released, so that the hook may use
        // uploads(), upload() or edit() without locking the mutex twice.
        std::function<void(std::int64_t)> hook;
        std::int64_t index = std::stoll(request.captures[1]);
        {
            std::lock_guard lock(mutex_);
            Upload* upload = find(session, request.captures[0]);
            if (!upload) return notFound(response);
            if (upload->status != "open") {
                response.setJson({{"detail", {{"message", "upload is closed"}, {"code", "upload_not_open"}}}}, 409);
                return;
            }
            // The index test comes first because expectedLength needs a valid index. A missing
            // digest header is an empty optional, which never equals the computed digest, so it is
            // refused too. The comparison is exact, so the digest has to be in lower case.
            if (index >= upload->totalChunks() ||
                static_cast<std::int64_t>(request.body.size()) != upload->expectedLength(index) ||
                request.headers.value("X-Chunk-SHA256") != hexOf(request.body)) {
                response.setJson({{"detail", "chunk refused"}}, 400);
                return;
            }
            upload->chunks[index] = request.body;
            hook = chunkStored_;
        }
        if (hook) hook(index);
        response.status = 204;
    }

    void finalize(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response) {
        std::lock_guard lock(mutex_);
        Upload* upload = find(session, request.captures[0]);
        if (!upload) return notFound(response);
        // A repeated finalize gets the first one's item and digest again and adds nothing to the
        // library.
        if (upload->status == "committed") {
            response.setJson({{"item", {{"id", *upload->itemID}}}, {"sha256", *upload->sha256}});
            return;
        }
        // An aborted upload marked recoverable gets past this check but fails below, because the
        // abort cleared its chunks.
        if (upload->status != "open" && !upload->recoverable) {
            response.setJson({{"detail", {{"message", "upload is closed"}, {"code", "upload_not_open"}}}}, 409);
            return;
        }
        std::string bytes;
        // Goes by index, not by arrival, so the joined bytes are in file order. Lengths are
        // checked again since edit can change a stored chunk. An empty file still needs its one
        // empty chunk 0.
        for (std::int64_t index = 0; index < upload->totalChunks(); ++index) {
            const auto chunk = upload->chunks.find(index);
            if (chunk == upload->chunks.end() ||
                static_cast<std::int64_t>(chunk->second.size()) != upload->expectedLength(index)) {
                response.setJson({{"detail", "chunks missing"}}, 409);
                return;
            }
            bytes += chunk->second;
        }
        const std::string itemID = "item-" + std::to_string(++counter_);
        const std::string spaceID = upload->createBody["space_id"].get<std::string>();
        std::optional<std::string> parentID;
        if (upload->createBody.contains("parent_id")) parentID = upload->createBody["parent_id"].get<std::string>();
        const std::string name = upload->createBody.value("name", std::string());
        library_.addItem(spaceID, {{"id", itemID}, {"kind", "file"}, {"name", name}}, parentID);
        upload->status = "committed";
        upload->itemID = itemID;
        // The digest of the whole file, taken before the chunks are dropped.
        upload->sha256 = hexOf(bytes);
        upload->chunks.clear();
        items_[itemID] = {spaceID, parentID, name, *upload->sha256};
        response.setJson({{"item", {{"id", itemID}}}, {"sha256", *upload->sha256}});
    }

    ZorvaneLibraryServerState& library_;
    mutable std::mutex mutex_;
    // 8 MiB, or 8,388,608 bytes, unless a test calls setChunkSize.
    std::int64_t chunkSize_ = 8 * 1024 * 1024;
    std::map<std::string, Upload> uploads_;
    std::map<std::string, Item> items_;
    std::function<void(std::int64_t)> chunkStored_;
    int counter_ = 0;
};

}  // namespace kestrune::testing
