/*
 * Serves a resumable, chunked upload protocol for tests: a client creates an upload under its own
 * key, sends numbered chunks, asks for the status, and finalizes or aborts. The routes share one
 * mutex-guarded state object, and chunk bytes wait in one folder per upload until finalize joins
 * them into a file of the content store and adds an item to the library. Slow work such as reading
 * a body or joining files runs without the mutex, so chunk uploads and finalize lock twice, before
 * and after it. The remaining public methods let a test force states, install hooks and inspect
 * the result.
 */
#include "support/ZorvaneUploadRoutes.hpp"

#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace kestrune::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// SHA-256 that can be copied part-way: a chunk arriving in order is hashed into a copy of the
// upload's running digest, which replaces it only once the chunk is accepted.
class RunningSha256 {
public:
    // Either constructor throws instead of leaving a null context, so the other methods use
    // context_ without checking it.
    RunningSha256() : context_(EVP_MD_CTX_new()) {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("upload routes: SHA-256 unavailable");
        }
    }
    RunningSha256(const RunningSha256& other) : context_(EVP_MD_CTX_new()) {
        if (context_ == nullptr || EVP_MD_CTX_copy_ex(context_, other.context_) != 1) {
            throw std::runtime_error("upload routes: SHA-256 copy failed");
        }
    }
    // Takes its argument by value: the copy is made first and may throw while this digest is still
    // intact, then the swap hands the old context to the parameter, whose destructor frees it.
    // Self-assignment works for the same reason.
    RunningSha256& operator=(RunningSha256 other) {
        std::swap(context_, other.context_);
        return *this;
    }
    ~RunningSha256() { EVP_MD_CTX_free(context_); }

    void update(const void* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
    // Finishing a digest ends its context, so a copy is finished and this one can go on taking
    // data.
    std::string hex() const {
        RunningSha256 copy(*this);
        Sha256Digest digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(copy.context_, digest.data(), &length);
        return hexLower(digest);
    }

private:
    EVP_MD_CTX* context_;
};

// The cast to unsigned char matters because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Accepts both cases; putChunk lowers the header's value before it compares digests.
bool isHex64(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Builds the one error shape these routes use, for example {"detail": {"code": "forbidden",
// "message": "forbidden: only owners ..."}}. It returns void so that a handler can refuse and
// leave in one return statement.
void refuse(TestResponse& response, int status, const std::string& code, const std::string& message) {
    response.setJson({{"detail", {{"code", code}, {"message", code + ": " + message}}}}, status);
}

// Rounds up: 10 bytes in chunks of 4 give 10 / 4 = 2 full chunks plus 1 for the remaining 2 bytes,
// so 3. A chunk size of 0 or less gives 0 chunks for a file that is not empty, which also avoids a
// division by zero.
std::int64_t chunkCount(std::int64_t size, std::int64_t chunkSize) {
    // An empty file is one empty chunk.
    if (size == 0 || chunkSize <= 0) return size == 0 ? 1 : 0;
    return size / chunkSize + (size % chunkSize != 0 ? 1 : 0);
}

// Feeds a whole file to `sink` in pieces.
template <class Sink>
void readPieces(const fs::path& path, Sink&& sink) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("upload routes: cannot read " + path.string());
    std::vector<char> piece(1 << 20);
    // The last, shorter read sets the stream's fail state but still delivers bytes, so gcount
    // decides whether there is something to pass on. An empty file never reaches the sink.
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        sink(piece.data(), got);
    }
    // Reaching the end of the file also stops the loop; only bad() tells a real read error from
    // that.
    if (in.bad()) throw std::runtime_error("upload routes: cannot read " + path.string());
}

}  // namespace

// Everything the route handlers and the public methods share. Methods ending in "Locked" expect
// the caller to hold the mutex and must not take it themselves, since std::mutex is not recursive.
class ZorvaneUploadRoutes::State {
public:
    struct StoredChunk {
        std::int64_t size = 0;
        std::string sha256;
        // One digest per accepted arrival, oldest first, repeats of the same bytes included; the
        // last entry equals sha256.
        std::vector<std::string> history;
    };
    struct Record {
        // Its chunks and bytesOnDisk are not kept up to date here; viewLocked fills them in on the
        // copy it returns.
        Upload view;
        std::map<std::int64_t, StoredChunk> chunks;
        // The digest of chunks 0..hashedChunks-1, in order; changes of an earlier chunk restart it.
        RunningSha256 running;
        std::int64_t hashedChunks = 0;
        // Goes up each time the running digest restarts, so that a chunk still in flight can tell
        // that the digest it copied is out of date.
        std::uint64_t generation = 0;
        // When set, its string replaces the body of the status route's answer.
        std::function<std::string(json)> rewrite;
    };

    // `own` is null when the caller supplies the library; that library must then outlive this
    // state, which keeps only a reference to it.
    State(ZorvaneTestServer& server, std::unique_ptr<ZorvaneLibraryServerState> own, ZorvaneLibraryServerState& library)
        : ownLibrary(std::move(own)),
          library(library),
          contents(server.contentStore()),
          root(server.http().temporaryFolder() / "uploads") {
        fs::create_directories(root);
    }

    std::string digest(const std::string& hex) const { return upperDigests ? upper(hex) : hex; }
    fs::path folderOf(const std::string& uploadID) const { return root / uploadID; }
    fs::path chunkFile(const std::string& uploadID, std::int64_t index) const {
        return folderOf(uploadID) / ("chunk-" + std::to_string(index));
    }
    // The index must lie in 0..totalChunks-1. With 10 bytes in chunks of 4, index 0 gives min(10,
    // 4) = 4 and index 2 gives min(10 - 8, 4) = 2.
    static std::int64_t expectedLength(const Upload& upload, std::int64_t index) {
        if (upload.expectedSize == 0) return 0;
        return std::min(upload.expectedSize - index * upload.chunkSize, upload.chunkSize);
    }
    // The three conditions are independent: expire() sets only its flag, so an expired upload can
    // still carry the status "open" and take no chunks.
    static bool acceptsChunks(const Upload& upload) {
        return upload.status == "open" && !upload.terminal && !upload.expired;
    }

    // An upload of another account is treated like one that does not exist, so the answer does not
    // reveal it. The pointer leads into the map and may be used only while the mutex is held.
    Record* findLocked(const std::string& uploadID, const std::string& accountID) {
        const auto found = records.find(uploadID);
        if (found == records.end() || found->second.view.accountID != accountID) return nullptr;
        return &found->second;
    }

    // Works on a copy, so callers can keep the result after the mutex is released.
    Upload viewLocked(const Record& record) const {
        Upload view = record.view;
        view.chunks.clear();
        view.bytesOnDisk = 0;
        for (const auto& [index, chunk] : record.chunks) {
            view.chunks.push_back({index, chunk.size, chunk.sha256, chunk.history});
        }
        std::error_code missing;
        // Sizes come from the files themselves, not from the records. After a commit or an abort
        // the chunks are still listed, while bytesOnDisk is 0 because their folder is gone.
        for (const auto& [index, chunk] : record.chunks) {
            const auto size = fs::file_size(chunkFile(view.uploadID, index), missing);
            if (!missing) view.bytesOnDisk += size;
        }
        return view;
    }

    // The JSON a client sees for an upload. Chunks appear in ascending index order because the map
    // is sorted, and an upload without an item or digest shows null for them.
    json statusLocked(const Record& record) const {
        const Upload& upload = record.view;
        json chunks = json::array();
        std::int64_t receivedBytes = 0;
        for (const auto& [index, chunk] : record.chunks) {
            chunks.push_back({{"chunk_index", index}, {"size", chunk.size}, {"sha256", digest(chunk.sha256)}});
            receivedBytes += chunk.size;
        }
        return {
            {"upload_id", upload.uploadID},
            {"status", upload.status},
            {"expected_size", upload.expectedSize},
            {"chunk_size", upload.chunkSize},
            {"total_chunks", upload.totalChunks},
            {"received_chunks", record.chunks.size()},
            {"received_bytes", receivedBytes},
            {"chunks", chunks},
            {"expired", upload.expired},
            {"terminal", upload.terminal},
            {"finalize_in_progress", upload.finalizeInProgress},
            {"recoverable", upload.recoverable},
            {"item_id", upload.itemID ? json(*upload.itemID) : json(nullptr)},
            {"sha256", upload.sha256 ? json(digest(*upload.sha256)) : json(nullptr)},
        };
    }

    // Without an item id the "item" member is left out altogether, unlike the digest, which
    // becomes null. setCommitted can bring about both cases.
    json finalizeAnswerLocked(const Upload& upload) const {
        json answer = {{"sha256", upload.sha256 ? json(digest(*upload.sha256)) : json(nullptr)}};
        if (upload.itemID) answer["item"] = {{"id", *upload.itemID}};
        return answer;
    }

    // An id that is already known gets a fresh record but keeps its old place in `order`, so it is
    // listed once.
    Record& addLocked(Upload upload) {
        // Copied because `upload` is moved from below while the id is still the key.
        const std::string id = upload.uploadID;
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
        Record& record = records[id];
        record = Record{};
        record.view = std::move(upload);
        return record;
    }

    // Removes only the files. The chunk records stay, so the status goes on listing what had
    // arrived.
    void dropBytesLocked(const Record& record) {
        std::error_code ignored;
        fs::remove_all(folderOf(record.view.uploadID), ignored);
    }

    // Brings the running digest as far as the stored chunks allow, reading the files of chunks that
    // arrived out of order.
    void absorbLocked(Record& record) {
        // Stops at the first gap. With chunks 0, 2 and 3 stored, one chunk is hashed; when chunk 1
        // arrives and is counted, this loop reads 2 and 3 and ends at four.
        while (record.hashedChunks < record.view.totalChunks && record.chunks.count(record.hashedChunks)) {
            readPieces(chunkFile(record.view.uploadID, record.hashedChunks),
                       [&](const char* data, std::size_t size) { record.running.update(data, size); });
            ++record.hashedChunks;
        }
    }

    void create(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);
    void putChunk(const ZorvaneTestServer::Session& session, const TestRequest& request, TestRequestBody& body,
                  TestResponse& response);
    void status(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);
    void finalize(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);
    void abort(const ZorvaneTestServer::Session& session, const TestRequest& request, TestResponse& response);

    std::unique_ptr<ZorvaneLibraryServerState> ownLibrary;
    ZorvaneLibraryServerState& library;
    ZorvaneItemContentStore& contents;
    const fs::path root;

    mutable std::mutex mutex;
    std::map<std::string, Record> records;
    // Upload ids in the order they were first added. The records map cannot give this, since it
    // sorts as text and puts "upload-10" before "upload-2".
    std::vector<std::string> order;
    // (account, upload key) -> upload id
    std::map<std::pair<std::string, std::string>, std::string> keys;
    // Items made by the finalize route, in commit order; setCommitted adds none.
    std::vector<std::string> items;
    // Copied into each upload created through the route, so a later change leaves existing uploads
    // as they are.
    std::int64_t chunkSize = defaultChunkSize;
    bool upperDigests = false;
    Hooks hooks;
    std::uint64_t nextID = 1;
};

// Creating is idempotent per account and upload key: the first request makes the upload, and a
// repeat with the same body gets that upload's current state back. The body is validated before
// the mutex is taken.
void ZorvaneUploadRoutes::State::create(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                        TestResponse& response) {
    const std::string key = request.headers.value("X-Zorvane-Upload-Key").value_or("");
    if (key.empty()) return refuse(response, 400, "upload_key_required", "X-Zorvane-Upload-Key is required");
    // With exceptions turned off, malformed JSON yields a discarded value, which is no object, so
    // the next check refuses it too.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refuse(response, 400, "invalid_upload", "the body is not a JSON object");
    // `required` only decides about a missing field. A field that is present must be a non-empty
    // string either way, so a null parent_id is refused.
    const auto needString = [&](const char* name, bool required) {
        if (!body.contains(name)) return !required;
        return body[name].is_string() && !body[name].get<std::string>().empty();
    };
    const auto optionalInteger = [&](const char* name) { return !body.contains(name) || body[name].is_number_integer(); };
    for (const char* name : {"space_id", "name", "mime"}) {
        if (!needString(name, true)) return refuse(response, 400, "invalid_upload", std::string(name) + " is required");
    }
    // The order of the checks matters: reading the value as an integer is reached only once its
    // presence and type are known. A size of 0 is allowed, and 5.0 is refused as a float.
    if (!body.contains("size") || !body["size"].is_number_integer() || body["size"].get<std::int64_t>() < 0) {
        return refuse(response, 400, "invalid_upload", "size must be an integer of at least 0");
    }
    if (!needString("parent_id", false) || !needString("capture_timezone", false) ||
        !optionalInteger("browser_mtime") || !optionalInteger("capture_time")) {
        return refuse(response, 400, "invalid_upload", "an optional field has the wrong type");
    }

    std::string uploadID;
    {
        std::lock_guard lock(mutex);
        const auto known = keys.find({session.accountID, key});
        // A known key is answered before the role and parent checks, so these apply to first
        // requests only. The key stays taken after an abort: a repeat then gets the old upload id
        // with status "aborted".
        if (known != keys.end()) {
            Record& record = records.at(known->second);
            // Compares the whole JSON value. The order of members makes no difference, but any
            // added, missing or changed member is a conflict.
            if (record.view.createBody != body) {
                return refuse(response, 409, "upload_key_conflict",
                              "this upload key was used for a different upload");
            }
            ++record.view.creates;
            // A committed upload answers with its item and digest in place of an upload id, so a
            // client that missed the finalize answer can still learn the result.
            if (record.view.status == "committed") {
                response.setJson({{"status", "committed"},
                                  {"item_id", record.view.itemID ? json(*record.view.itemID) : json(nullptr)},
                                  {"sha256", record.view.sha256 ? json(digest(*record.view.sha256)) : json(nullptr)}});
            } else {
                response.setJson({{"upload_id", record.view.uploadID},
                                  {"chunk_size", record.view.chunkSize},
                                  {"status", record.view.status}});
            }
            return;
        }
        const std::string spaceID = body["space_id"].get<std::string>();
        const auto role = library.spaceRole(spaceID);
        if (!role) return refuse(response, 404, "space_not_found", "no such space");
        if (*role != "owner" && *role != "editor") {
            return refuse(response, 403, "forbidden", "only owners and editors may upload to this space");
        }
        std::optional<std::string> parentID;
        if (body.contains("parent_id")) {
            parentID = body["parent_id"].get<std::string>();
            // The parent has to belong to the space being uploaded to; one in another space is
            // reported as not found.
            if (library.itemSpace(*parentID) != spaceID) return refuse(response, 404, "parent_not_found", "no such folder");
        }
        Upload upload;
        // The number is taken only after every check has passed, so refused requests leave no gaps
        // in the ids.
        uploadID = "upload-" + std::to_string(nextID++);
        upload.uploadID = uploadID;
        upload.accountID = session.accountID;
        upload.uploadKey = key;
        upload.createBody = body;
        upload.spaceID = spaceID;
        upload.parentID = parentID;
        upload.expectedSize = body["size"].get<std::int64_t>();
        upload.chunkSize = chunkSize;
        upload.totalChunks = chunkCount(upload.expectedSize, chunkSize);
        upload.status = "open";
        upload.creates = 1;
        addLocked(std::move(upload));
        keys[{session.accountID, key}] = uploadID;
        response.setJson({{"upload_id", uploadID}, {"chunk_size", chunkSize}, {"status", "open"}}, 201);
    }
    // The hook is copied under the mutex and called after its release, because it may call public
    // methods of this class that lock the same mutex. Repeated creates return earlier and do not
    // trigger it.
    std::function<void(const std::string&, const std::string&)> hook;
    {
        std::lock_guard lock(mutex);
        hook = hooks.created;
    }
    if (hook) hook(session.accountID, uploadID);
}

// Runs in three steps: check the request under the mutex, stream the body into a private file
// without it, then lock again to check the upload once more and take the chunk over. Other
// requests can therefore proceed while a slow body arrives.
void ZorvaneUploadRoutes::State::putChunk(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                          TestRequestBody& body, TestResponse& response) {
    const std::string& uploadID = request.captures.at(0);
    const std::string& indexText = request.captures.at(1);
    const std::string claimed = lower(request.headers.value("X-Chunk-SHA256").value_or(""));
    std::int64_t index = -1;
    std::int64_t expected = 0;
    // A copy of the running digest that also takes in this body. It is set only if this chunk is
    // the next one to be hashed, and it spares reading the file again later.
    std::optional<RunningSha256> speculative;
    std::uint64_t generation = 0;
    // One snapshot serves the whole request, so a setHooks call during the body takes effect from
    // the next chunk on.
    Hooks hooksNow;
    {
        std::lock_guard lock(mutex);
        Record* record = findLocked(uploadID, session.accountID);
        if (record == nullptr) return refuse(response, 404, "upload_not_found", "no such upload");
        // The route pattern lets any text through, even none, so the index is checked here. At
        // most 18 digits always fit into 64 bits, so stoll cannot overflow.
        if (indexText.empty() || indexText.size() > 18 ||
            !std::all_of(indexText.begin(), indexText.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return refuse(response, 400, "bad_chunk_index", "the chunk index is not a number");
        }
        index = std::stoll(indexText);
        if (!acceptsChunks(record->view)) return refuse(response, 409, "upload_not_open", "the upload is not open");
        if (index >= record->view.totalChunks) return refuse(response, 400, "bad_chunk_index", "no such chunk");
        if (!isHex64(claimed)) return refuse(response, 400, "chunk_checksum_mismatch", "X-Chunk-SHA256 is missing");
        expected = expectedLength(record->view, index);
        // A wrong declared length is refused before any of the body is read. A body without one is
        // measured while it arrives.
        const auto declared = body.declaredLength();
        if (declared && *declared != static_cast<std::uint64_t>(expected)) {
            return refuse(response, 400, "chunk_size_mismatch",
                          "chunk " + indexText + " must be " + std::to_string(expected) + " bytes");
        }
        if (index == record->hashedChunks) speculative = record->running;
        generation = record->generation;
        fs::create_directories(folderOf(uploadID));
        hooksNow = hooks;
    }

    // The random part keeps two simultaneous copies of the same chunk apart. The file lies in the
    // upload's own folder, so taking it over later is a plain rename.
    const fs::path incoming = folderOf(uploadID) / ("incoming-" + std::to_string(index) + "-" +
                                                    hexLower(secureRandomBytes(8)));
    Sha256 hash;
    std::uint64_t received = 0;
    bool tooLong = false;
    bool toldPartWay = false;
    bool arrived = false;
    {
        std::ofstream out(incoming, std::ios::binary | std::ios::trunc);
        arrived = body.read([&](std::string_view piece) {
            // Checked before anything is hashed or written, so the file never grows past the
            // expected size. tooLong records that the handler itself stopped the reading, which
            // tells this case from a lost connection below.
            if (received + piece.size() > static_cast<std::uint64_t>(expected)) {
                tooLong = true;
                return false;
            }
            hash.update(piece.data(), piece.size());
            if (speculative) speculative->update(piece.data(), piece.size());
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            received += piece.size();
            // Fires at most once per request, at the first piece that brings the total to
            // chunkBodyBytes or more. The mutex is not held, so the hook may change the upload's
            // state in the middle of a body.
            if (!toldPartWay && hooksNow.chunkBodyPartWay && received >= hooksNow.chunkBodyBytes) {
                toldPartWay = true;
                hooksNow.chunkBodyPartWay(uploadID, index);
            }
            return true;
        });
        // Closing flushes what is still buffered, so a failed write shows only after it; such a
        // copy is then dropped like one that did not arrive.
        out.close();
        if (!out) arrived = false;
    }
    const std::string actual = hexLower(hash.finish());
    std::error_code ignored;
    if (!arrived && !tooLong) {
        // The connection ended part-way: nothing of this copy is kept, and no one waits for an answer.
        fs::remove(incoming, ignored);
        return;
    }
    // Also catches a body that ended properly but was too short, which only an undeclared length
    // can bring this far.
    if (tooLong || received != static_cast<std::uint64_t>(expected)) {
        fs::remove(incoming, ignored);
        return refuse(response, 400, "chunk_size_mismatch",
                      "chunk " + indexText + " must be " + std::to_string(expected) + " bytes");
    }
    if (actual != claimed) {
        fs::remove(incoming, ignored);
        return refuse(response, 400, "chunk_checksum_mismatch", "the chunk's SHA-256 is not X-Chunk-SHA256");
    }

    std::size_t receivedChunks = 0;
    {
        std::lock_guard lock(mutex);
        // The upload may have been aborted, finalized or expired while the body arrived, so the
        // earlier checks no longer count and the record is looked up afresh.
        Record* record = findLocked(uploadID, session.accountID);
        if (record == nullptr || !acceptsChunks(record->view)) {
            fs::remove(incoming, ignored);
            return refuse(response, 409, "upload_not_open", "the upload is not open");
        }
        // Replaces the file of an earlier copy in one step and under the mutex, so the stored file
        // is a complete, checked chunk.
        fs::rename(incoming, chunkFile(uploadID, index));
        StoredChunk& chunk = record->chunks[index];
        // An empty digest marks an entry that the line above has just created, so a first arrival
        // is not a change.
        const bool changed = !chunk.sha256.empty() && chunk.sha256 != actual;
        chunk.size = expected;
        chunk.sha256 = actual;
        chunk.history.push_back(actual);
        // The digest already contains the old bytes and cannot give them up, so it starts again
        // from nothing. A changed chunk that was not hashed yet needs no restart.
        if (changed && index < record->hashedChunks) {
            record->running = RunningSha256();
            record->hashedChunks = 0;
            ++record->generation;
        } else if (speculative && index == record->hashedChunks && generation == record->generation) {
            // The generation check guards a case the index misses: chunk 2 is in flight with a
            // digest of chunks 0 and 1, chunk 0 is replaced, and the restart hashes 0 and 1 again.
            // hashedChunks is 2 once more, but the copy still contains the old chunk 0. It is then
            // ignored, and absorbLocked reads chunk 2 from its file.
            record->running = *speculative;
            ++record->hashedChunks;
        }
        absorbLocked(*record);
        receivedChunks = record->chunks.size();
    }
    // Called without the mutex and before the answer is filled in, when the chunk already counts
    // as stored.
    if (hooksNow.chunkStored) hooksNow.chunkStored(uploadID, index);
    response.setJson({{"chunk_index", index},
                      {"size", expected},
                      {"sha256", upperDigests ? upper(actual) : actual},
                      {"received_chunks", receivedChunks}});
}

void ZorvaneUploadRoutes::State::status(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                        TestResponse& response) {
    std::lock_guard lock(mutex);
    const Record* record = findLocked(request.captures.at(0), session.accountID);
    if (record == nullptr) return refuse(response, 404, "upload_not_found", "no such upload");
    // The function returns raw text, so a test can send a body that is not valid JSON. It runs
    // with the mutex held and must not call this class's public methods, which would deadlock.
    if (record->rewrite) {
        response.status = 200;
        response.headers.set("Content-Type", "application/json");
        response.body = record->rewrite(statusLocked(*record));
        return;
    }
    response.setJson(statusLocked(*record));
}

// Marks the upload as assembling under the mutex, joins the chunk files without it, then locks
// again to commit. A repeat after the commit gets the same answer and creates no second item.
void ZorvaneUploadRoutes::State::finalize(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                          TestResponse& response) {
    const std::string& uploadID = request.captures.at(0);
    std::vector<fs::path> files;
    std::optional<RunningSha256> running;
    std::int64_t hashedChunks = 0;
    Upload upload;
    {
        std::lock_guard lock(mutex);
        Record* record = findLocked(uploadID, session.accountID);
        if (record == nullptr) return refuse(response, 404, "upload_not_found", "no such upload");
        Upload& view = record->view;
        if (view.status == "committed") {
            ++view.finalizes;
            return response.setJson(finalizeAnswerLocked(view));
        }
        if (view.finalizeInProgress) return refuse(response, 409, "finalize_in_progress", "a finalize is running");
        // Lets a finalize that was left unfinished be taken up again, for example after
        // setAssembling(id, false, true) or setStored(id, true).
        const bool again = (view.status == "assembling" || view.status == "stored") && view.recoverable && !view.terminal;
        if (!acceptsChunks(view) && !again) return refuse(response, 409, "upload_not_open", "the upload is not open");
        for (std::int64_t index = 0; index < view.totalChunks; ++index) {
            const auto chunk = record->chunks.find(index);
            // Reports the lowest missing index. An empty file needs its one chunk of 0 bytes as
            // well.
            if (chunk == record->chunks.end() || chunk->second.size != expectedLength(view, index)) {
                return refuse(response, 409, "upload_incomplete", "chunk " + std::to_string(index) + " is missing");
            }
            files.push_back(chunkFile(uploadID, index));
        }
        // From here on acceptsChunks is false, so chunks that are new or still in flight get 409
        // and cannot replace a file while it is being read without the mutex.
        view.status = "assembling";
        view.finalizeInProgress = true;
        running = record->running;
        hashedChunks = record->hashedChunks;
        upload = view;
    }

    // The chunks become one file of the content store; only chunks the running digest has not
    // seen yet are read for it.
    const fs::path assembled = contents.incomingPath();
    std::uint64_t size = 0;
    {
        std::ofstream out(assembled, std::ios::binary | std::ios::trunc);
        for (std::size_t index = 0; index < files.size(); ++index) {
            // Every file is copied, but those below hashedChunks are already in the digest;
            // hashing them again would give a wrong result.
            const bool hashIt = static_cast<std::int64_t>(index) >= hashedChunks;
            readPieces(files[index], [&](const char* data, std::size_t count) {
                if (hashIt) running->update(data, count);
                out.write(data, static_cast<std::streamsize>(count));
                size += count;
            });
        }
        // Pending bytes must be in the file before the content store adopts it by path, size and
        // digest.
        if (!out.flush()) throw std::runtime_error("upload routes: cannot assemble " + uploadID);
    }
    const std::string sha256 = running->hex();
    const ZorvaneItemContent content = contents.adopt(assembled, size, sha256);
    // The library is called without the mutex; the upload's details come from the copy taken when
    // the finalize began.
    const std::string itemID = library.addUploadedItem(upload.spaceID, upload.parentID,
                                                       upload.createBody.value("name", std::string()),
                                                       upload.createBody.value("mime", std::string()), content);
    json answer;
    std::function<void(const std::string&, const std::string&)> hook;
    {
        std::lock_guard lock(mutex);
        Record& record = records.at(uploadID);
        Upload& view = record.view;
        view.status = "committed";
        view.terminal = true;
        view.finalizeInProgress = false;
        view.recoverable = false;
        view.itemID = itemID;
        view.sha256 = sha256;
        ++view.finalizes;
        // The chunk files can go now because the content store has adopted the joined file.
        dropBytesLocked(record);
        items.push_back(itemID);
        answer = finalizeAnswerLocked(view);
        // As in create, the hook is copied here and called once the mutex is free.
        hook = hooks.committed;
    }
    if (hook) hook(uploadID, itemID);
    response.setJson(answer);
}

void ZorvaneUploadRoutes::State::abort(const ZorvaneTestServer::Session& session, const TestRequest& request,
                                       TestResponse& response) {
    std::lock_guard lock(mutex);
    Record* record = findLocked(request.captures.at(0), session.accountID);
    if (record == nullptr) return refuse(response, 404, "upload_not_found", "no such upload");
    Upload& view = record->view;
    // Only a commit rules out an abort. Aborting twice succeeds both times, since the folder may
    // already be gone.
    if (view.status == "committed") return refuse(response, 409, "upload_not_open", "the upload is committed");
    view.status = "aborted";
    view.terminal = true;
    view.finalizeInProgress = false;
    view.recoverable = false;
    view.aborted = true;
    dropBytesLocked(*record);
    response.setJson({{"ok", true}});
}

ZorvaneUploadRoutes::ZorvaneUploadRoutes(ZorvaneTestServer& server, ZorvaneLibraryServerState& library)
    : ZorvaneUploadRoutes(server, nullptr, &library) {}

ZorvaneUploadRoutes::ZorvaneUploadRoutes(ZorvaneTestServer& server)
    : ZorvaneUploadRoutes(server, std::make_unique<ZorvaneLibraryServerState>(std::string(HttpsTestServer::mediaHost)),
                          nullptr) {}

// The other constructors end up here, with either an owned library or a pointer to the caller's.
// `*own` stays usable beside std::move(own), which is only a cast: the pointer moves inside
// make_shared, and the library keeps its address.
ZorvaneUploadRoutes::ZorvaneUploadRoutes(ZorvaneTestServer& server, std::unique_ptr<ZorvaneLibraryServerState> own,
                                         ZorvaneLibraryServerState* library)
    : state_(std::make_shared<State>(server, std::move(own), library ? *library : *own)),
      library_(state_->library),
      mount_(server.http()) {
    const auto registering = mount_.registering();
    // Gives the owned library one space that can be uploaded to, the same one addOpenUpload names.
    // A caller's library is left untouched.
    if (state_->ownLibrary) state_->ownLibrary->addSpace("space-1", "Photos", "owner");
    // The handlers hold the state itself and not this object, so it lives on for as long as a
    // registered handler does.
    const std::shared_ptr<State> state = state_;
    server.mutatingRoute("POST", createPattern,
                         [state](const auto& session, const auto& request, auto& response) {
                             state->create(session, request, response);
                         });
    // The second group may be empty, so a request without an index reaches putChunk and gets its
    // "bad_chunk_index" answer.
    server.mutatingStreamingRoute("PUT", "/api/uploads/([^/]+)/chunks/([^/]*)",
                                  [state](const auto& session, const auto& request, auto& body, auto& response) {
                                      state->putChunk(session, request, body, response);
                                  });
    server.authenticatedRoute("GET", "/api/uploads/([^/]+)",
                              [state](const auto& session, const auto& request, auto& response) {
                                  state->status(session, request, response);
                              });
    server.mutatingRoute("POST", "/api/uploads/([^/]+)/finalize",
                         [state](const auto& session, const auto& request, auto& response) {
                             state->finalize(session, request, response);
                         });
    server.mutatingRoute("DELETE", "/api/uploads/([^/]+)",
                         [state](const auto& session, const auto& request, auto& response) {
                             state->abort(session, request, response);
                         });
}

ZorvaneUploadRoutes::~ZorvaneUploadRoutes() = default;

// Zero or less is rejected because chunkCount would then give a file with content no chunks at
// all.
void ZorvaneUploadRoutes::setChunkSize(std::int64_t bytes) {
    if (bytes <= 0) throw std::invalid_argument("upload routes: the chunk size must be positive");
    std::lock_guard lock(state_->mutex);
    state_->chunkSize = bytes;
}

// Changes only how digests are written in answers; they are stored and compared in lower case.
void ZorvaneUploadRoutes::answerDigestsInUpperCase(bool upperCase) {
    std::lock_guard lock(state_->mutex);
    state_->upperDigests = upperCase;
}

// Puts an upload in place without a request and returns the status a client would see. No upload
// key is recorded, so uploadForKey does not find it and a create request never resumes it.
json ZorvaneUploadRoutes::addOpenUpload(const std::string& accountID, const std::string& uploadID,
                                        std::int64_t expectedSize, std::int64_t chunkSize) {
    std::lock_guard lock(state_->mutex);
    Upload upload;
    upload.uploadID = uploadID;
    upload.accountID = accountID;
    upload.spaceID = "space-1";
    upload.expectedSize = expectedSize;
    upload.chunkSize = chunkSize;
    upload.totalChunks = chunkCount(expectedSize, chunkSize);
    upload.status = "open";
    upload.createBody = {{"space_id", "space-1"}, {"name", uploadID}, {"size", expectedSize}, {"mime", "application/octet-stream"}};
    return state_->statusLocked(state_->addLocked(std::move(upload)));
}

// Leaves the status word alone, so clients see "open" together with expired. Like the other
// setters that take an upload id, it throws std::out_of_range for an unknown one.
void ZorvaneUploadRoutes::expire(const std::string& uploadID) {
    std::lock_guard lock(state_->mutex);
    state_->records.at(uploadID).view.expired = true;
}

// With finalizeInProgress set, a finalize gets 409 "finalize_in_progress"; without it,
// `recoverable` decides whether a finalize may run again.
void ZorvaneUploadRoutes::setAssembling(const std::string& uploadID, bool finalizeInProgress, bool recoverable) {
    std::lock_guard lock(state_->mutex);
    Upload& view = state_->records.at(uploadID).view;
    view.status = "assembling";
    view.terminal = false;
    view.finalizeInProgress = finalizeInProgress;
    view.recoverable = recoverable;
}

void ZorvaneUploadRoutes::setStored(const std::string& uploadID, bool recoverable) {
    std::lock_guard lock(state_->mutex);
    Upload& view = state_->records.at(uploadID).view;
    view.status = "stored";
    view.terminal = false;
    view.finalizeInProgress = false;
    view.recoverable = recoverable;
}

// Changes the record only: no item is added to the library or to createdItems(), and chunk files
// stay on disk. A missing item id or digest leads to answers without it.
void ZorvaneUploadRoutes::setCommitted(const std::string& uploadID, std::optional<std::string> itemID,
                                       std::optional<std::string> sha256) {
    std::lock_guard lock(state_->mutex);
    Upload& view = state_->records.at(uploadID).view;
    view.status = "committed";
    view.terminal = true;
    view.finalizeInProgress = false;
    view.recoverable = false;
    view.itemID = std::move(itemID);
    view.sha256 = std::move(sha256);
}

// Accepts any word, including ones these routes never produce, and leaves the other flags as they
// were. Any word but "open" stops further chunks.
void ZorvaneUploadRoutes::setStatusWord(const std::string& uploadID, const std::string& status, bool terminal) {
    std::lock_guard lock(state_->mutex);
    Upload& view = state_->records.at(uploadID).view;
    view.status = status;
    view.terminal = terminal;
}

// An empty function brings the normal status answer back.
void ZorvaneUploadRoutes::rewriteStatus(const std::string& uploadID, std::function<std::string(json)> rewrite) {
    std::lock_guard lock(state_->mutex);
    state_->records.at(uploadID).rewrite = std::move(rewrite);
}

void ZorvaneUploadRoutes::setHooks(Hooks hooks) {
    std::lock_guard lock(state_->mutex);
    state_->hooks = std::move(hooks);
}

std::optional<ZorvaneUploadRoutes::Upload> ZorvaneUploadRoutes::upload(const std::string& uploadID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->records.find(uploadID);
    if (found == state_->records.end()) return std::nullopt;
    return state_->viewLocked(found->second);
}

// Goes through `order`, so the result follows creation and not the sorted ids.
std::vector<ZorvaneUploadRoutes::Upload> ZorvaneUploadRoutes::uploads(const std::string& accountID) const {
    std::lock_guard lock(state_->mutex);
    std::vector<Upload> found;
    for (const auto& id : state_->order) {
        const auto record = state_->records.find(id);
        if (record != state_->records.end() && record->second.view.accountID == accountID) {
            found.push_back(state_->viewLocked(record->second));
        }
    }
    return found;
}

std::optional<ZorvaneUploadRoutes::Upload> ZorvaneUploadRoutes::uploadForKey(const std::string& accountID,
                                                                             const std::string& uploadKey) const {
    // The id is copied out and the mutex released first, because upload() takes the same mutex and
    // would deadlock inside the block.
    std::string uploadID;
    {
        std::lock_guard lock(state_->mutex);
        const auto found = state_->keys.find({accountID, uploadKey});
        if (found == state_->keys.end()) return std::nullopt;
        uploadID = found->second;
    }
    return upload(uploadID);
}

// Gives the plain status, whatever rewriteStatus has set for the route, and looks at no account.
std::optional<json> ZorvaneUploadRoutes::status(const std::string& uploadID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->records.find(uploadID);
    if (found == state_->records.end()) return std::nullopt;
    return state_->statusLocked(found->second);
}

std::vector<std::string> ZorvaneUploadRoutes::createdItems() const {
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

}  // namespace kestrune::testing
