// What an upload does with what an earlier attempt left, and with failures on the way: one table
// of starting records and server states, checked against the requests the server received, the
// record on disk, the result and the items the server keeps.
#include "UploadEngineFixture.hpp"

#include <set>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Ten bytes fix the request lists below: a complete upload sends chunks 0, 1 and 2. Another length
// would change the number of PUT lines and the offsets that the shrinking and growing rows count
// on.
constexpr const char* kBytes = "abcdefghij";  // three chunks of 4, 4 and 2 bytes

std::string readText(const std::filesystem::path& file) {
    const auto bytes = readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// The helpers here build what an earlier attempt leaves behind: they script a fault, run a real
// upload through the client under test and expect it to end as planned. The record on disk and the
// upload on the server therefore come from the engine itself, and a row then changes just the part
// it is about.
class UploadRecoveryTest : public UploadEngineFixture {
public:
    // The table's steps reach into the fixture.
    using UploadEngineFixture::library;
    using UploadEngineFixture::onlyRecord;
    using UploadEngineFixture::progressHook;
    using UploadEngineFixture::upload;
    using UploadEngineFixture::serverUploads;
    using UploadEngineFixture::uploads;
    using ShareClientFixture::server;

    // The test takes this set before and after the attempt under test; the ids that appear only in
    // the second set belong to uploads the attempt made.
    std::set<std::string> uploadIDs() const {
        std::set<std::string> ids;
        for (const auto& upload : serverUploads()) ids.insert(upload.uploadID);
        return ids;
    }

    // A first attempt that stops at chunk 1 (answered 500 every time), leaving an uploading record.
    void failAtChunk1(ZorvaneShareClient& client, const std::filesystem::path& file) {
        // The pattern names chunk 1 alone, so chunk 0 gets through and a resumed upload starts at
        // chunk 1. The fault stays armed until the test clears the scripts; without that the
        // attempt under test would fail here too.
        server.http().script("PUT", "/api/uploads/.*/chunks/1", {TestFault::answer(500)}, true);
        EXPECT_TRUE(upload(client, file).error);
    }
    // A first attempt whose finalize failed and whose status could not be asked: a finalizing record.
    void failAtFinalize(ZorvaneShareClient& client, const std::filesystem::path& file, TestFault finalize) {
        // The caller picks how finalize fails. With dropAfterHandling the server has committed and
        // just the answer is lost; with a plain 500 the upload is still unfinished when the
        // attempt gives up.
        server.http().script("POST", "/api/uploads/.*/finalize", {finalize});
        // An answered status would let this attempt settle the upload by itself, by finalizing
        // again or by taking the committed item, and no finalizing record would be left.
        server.http().script("GET", "/api/uploads/[^/]+", {TestFault::answer(503)}, true);
        EXPECT_TRUE(upload(client, file).error);
    }
    // A first attempt that committed, its record left as a crash right after the commit leaves
    // it: the caller never had the outcome.
    void commitWithoutDelivery(ZorvaneShareClient& client, const std::filesystem::path& file) {
        // Acknowledging the outcome removes the record, so it is copied at the "Stored" report,
        // when it is committed and still on disk, and written back once the upload has finished.
        std::optional<ZorvaneUploadState> atStored;
        progressHook = [&](const std::string& text) {
            if (text.rfind("Stored", 0) == 0) atStored = onlyRecord();
        };
        EXPECT_FALSE(upload(client, file).error);
        // The hook refers to a local of this function, so it has to be gone before the function
        // returns.
        progressHook = nullptr;
        // A failed assertion leaves this helper before the empty optional is read, but it does not
        // end the calling test.
        ASSERT_TRUE(atStored && atStored->phase == ZorvaneUploadPhase::committed);
        client.uploadStore().save(*atStored);
    }
    // The server upload of the record the earlier attempt left.
    std::string earlierUploadID() {
        // A function that returns a value cannot use the fatal assertions, so a missing record or
        // id is reported as a failure and an empty string goes back to the row.
        const auto record = onlyRecord();
        EXPECT_TRUE(record && record->uploadId);
        return record && record->uploadId ? *record->uploadId : std::string();
    }
};

// One scenario: `before` builds the starting state, `during` arms the attempt under test, and the
// other fields are what that single attempt must show. The test clears scripts and the request log
// between the two steps, so faults meant for the attempt belong in `during`.
struct Row {
    const char* name;
    // The earlier attempt and the server's state before the attempt under test.
    std::function<void(UploadRecoveryTest&, ZorvaneShareClient&, const std::filesystem::path&)> before;
    // Faults and hooks of the attempt under test.
    std::function<void(UploadRecoveryTest&, const std::filesystem::path&)> during;
    // "{old}" is the upload the earlier attempt made, "{new}" one made by this attempt, "{item}"
    // the item the old one committed.
    std::vector<std::string> requests;
    // Empty: an outcome is expected. Otherwise the error's text, or its start when it ends in "*".
    std::string error;
    // The phase of the record afterwards; absent: no record (a result the caller has leaves none).
    std::optional<ZorvaneUploadPhase> phase;
    // Items the server made during the attempt under test.
    std::size_t newItems;
};

// Each row runs an earlier attempt, takes snapshots, arms the faults, uploads once more and
// compares requests, result, record and items. The rows share one client and one server, so what
// the server holds is judged by differences against the snapshots, and the record store is emptied
// at the end of a row.
TEST_F(UploadRecoveryTest, EachStartingRecordAndServerStateEndsAsPlanned) {
    using P = ZorvaneUploadPhase;
    const std::string sha = sha256Of(kBytes);
    // The same digest in capitals. Rows below expect it to match in a status answer but to be
    // refused in a finalize answer, so the two comparisons differ in how they treat letter case.
    const std::string upperSha = [&] {
        std::string text = sha;
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    const std::string notConfirmed =
        "The server has not confirmed this upload yet. Retry later; it will not create a second item.";
    // The parameter pack lets one lambda fill both `before`, which gets three arguments, and
    // `during`, which gets two.
    auto nothing = [](auto&...) {};
    // An upload with nothing to resume: no status and no item is asked for. Rows that first settle
    // an old upload put those requests in front of this list.
    const std::vector<std::string> freshRoad = {"POST /api/uploads", "PUT /api/uploads/{new}/chunks/0",
                                                "PUT /api/uploads/{new}/chunks/1", "PUT /api/uploads/{new}/chunks/2",
                                                "POST /api/uploads/{new}/finalize"};
    // The first list is taken by value, so freshRoad stays unchanged for the rows that follow.
    auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The id is captured by value because the lambda is kept in the row and runs long after this
    // call. The expected requests hold no GET or DELETE for the damaged id: the attempt goes
    // straight to a new create.
    auto tamperedUploadID = [&](const char* name, std::string id) {
        return Row{name,
                   [id](auto& t, auto& client, const auto& file) {
                       t.failAtChunk1(client, file);
                       // Starting from a genuine record and changing one field makes sure it is
                       // the id, and nothing else in the record, that gets it dropped.
                       auto record = *t.onlyRecord();
                       record.uploadId = id;
                       client.uploadStore().save(record);
                   },
                   nothing, freshRoad, "", std::nullopt, 1};
    };
    // Rows for a changed file whose old upload cannot be settled because the session ends. The
    // request list stops at the fault, no item is made, and the record keeps the phase uploading.
    auto staleSignedOut = [&](const char* name, const char* method, const char* path, TestFault fault,
                              std::vector<std::string> requests) {
        return Row{name,
                   [](auto& t, auto& client, const auto& file) {
                       t.failAtChunk1(client, file);
                       // Again ten bytes, so the size alone does not show that the content
                       // changed.
                       writeFile(file, std::string("ABCDEFGHIJ"));
                   },
                   [method, path, fault](auto& t, const auto&) { t.server.http().script(method, path, {fault}); },
                   std::move(requests), "Zorvane Share session is not signed in.", P::uploading, 0};
    };

    // The order of the fields is name, before, during, requests, error, phase, new items. Some
    // lambdas hold sha and upperSha by reference, so both have to outlive this table.
    const std::vector<Row> rows = {
        {"no record", nothing, nothing, freshRoad, "", std::nullopt, 1},
        {"creating, the lost create had reached the server",
         [](auto& t, auto& client, const auto& file) {
             // The server handles the create but the answer is lost on each try, so the record
             // stays creating without an upload id. The next attempt repeats the create under the
             // same key, is given the existing upload, asks its status and sends the chunks from
             // 0.
             t.server.http().script("POST", "/api/uploads", {TestFault::dropAfterHandling()}, true);
             EXPECT_TRUE(t.upload(client, file).error);
         },
         nothing,
         {"POST /api/uploads", "GET /api/uploads/{old}", "PUT /api/uploads/{old}/chunks/0",
          "PUT /api/uploads/{old}/chunks/1", "PUT /api/uploads/{old}/chunks/2", "POST /api/uploads/{old}/finalize"},
         "", std::nullopt, 1},
        {"creating, the create keeps failing",
         [](auto& t, auto& client, const auto& file) {
             // No create is ever confirmed here. The attempt under test gets 503 each time, gives
             // up after five POSTs and leaves the record creating, so its key can be used again.
             t.server.http().script("POST", "/api/uploads", {TestFault::answer(500)}, true);
             EXPECT_TRUE(t.upload(client, file).error);
         },
         [](auto& t, const auto&) { t.server.http().script("POST", "/api/uploads", {TestFault::answer(503)}, true); },
         std::vector<std::string>(5, "POST /api/uploads"),
         "The upload identity is not confirmed yet. Retry later; the original upload key will be reused.",
         P::creating, 0},
        {"uploading, chunk 1 stored but its answer lost",
         [](auto& t, auto& client, const auto& file) {
             // The server holds chunks 0 and 1 although the client saw chunk 1 fail. The status
             // answer settles it, and only chunk 2, the last 2 bytes, is sent.
             t.server.http().script("PUT", "/api/uploads/.*/chunks/1", {TestFault::dropAfterHandling()}, true);
             EXPECT_TRUE(t.upload(client, file).error);
         },
         nothing,
         {"GET /api/uploads/{old}", "PUT /api/uploads/{old}/chunks/2", "POST /api/uploads/{old}/finalize"}, "",
         std::nullopt, 1},
        {"uploading, the server lost the upload",
         [](auto& t, auto& client, const auto& file) { t.failAtChunk1(client, file); },
         [](auto& t, const auto&) { t.server.http().script("GET", "/api/uploads/[^/]+", {TestFault::answer(404)}); },
         concat({"GET /api/uploads/{old}"}, freshRoad), "", std::nullopt, 1},
        {"uploading, the server committed other bytes under the key",
         [](auto& t, auto& client, const auto& file) {
             t.failAtChunk1(client, file);
             // The committed digest is not that of the local bytes, so the item is not even looked
             // up. The attempt ends with an integrity error and the record goes, since this key
             // can no longer lead to this file.
             t.uploads.setCommitted(t.earlierUploadID(), "item-other", sha256Of("other"));
         },
         nothing, {"GET /api/uploads/{old}"},
         "Integrity check failed: same upload key resolved to a different object", std::nullopt, 0},
        {"uploading, the server committed these bytes (digest in capitals)",
         [&](auto& t, auto& client, const auto& file) {
             t.failAtChunk1(client, file);
             // The item has to exist in the library: the client confirms it with the view request
             // before taking it as the result, and the test checks for it again at the end.
             t.library.addItem("space-1", {{"id", "item-kept"}, {"kind", "file"}});
             t.uploads.setCommitted(t.earlierUploadID(), "item-kept", upperSha);
         },
         nothing, {"GET /api/uploads/{old}", "GET /api/items/item-kept/view"}, "", std::nullopt, 0},
        {"uploading, the committed item is gone",
         [&](auto& t, auto& client, const auto& file) {
             t.failAtChunk1(client, file);
             // This item is never added to the library, so the view request finds nothing. The
             // digest matches, yet a result that no longer exists is not handed out: the record is
             // dropped and the file uploaded anew.
             t.uploads.setCommitted(t.earlierUploadID(), "item-deleted", sha);
         },
         nothing, concat({"GET /api/uploads/{old}", "GET /api/items/item-deleted/view"}, freshRoad), "", std::nullopt,
         1},
        {"uploading, the committed item cannot be confirmed",
         [&](auto& t, auto& client, const auto& file) {
             t.failAtChunk1(client, file);
             // Here the view request answers 500, which says nothing about whether the item
             // exists. Unlike the row before, the record is kept and nothing is uploaded, because
             // a fresh upload could create a second item.
             t.uploads.setCommitted(t.earlierUploadID(), "item-x", sha);
         },
         [](auto& t, const auto&) { t.server.http().script("GET", "/api/items/.*", {TestFault::answer(500)}); },
         {"GET /api/uploads/{old}", "GET /api/items/item-x/view"},
         "The server could not confirm the previous result. Retry later.", P::uploading, 0},
        {"uploading, the server is assembling it",
         [](auto& t, auto& client, const auto& file) {
             t.failAtChunk1(client, file);
             // While the server is assembling, the client sends neither chunks nor a finalize. It
             // keeps the record and reports the upload as not confirmed.
             t.uploads.setAssembling(t.earlierUploadID(), true, true);
         },
         nothing, {"GET /api/uploads/{old}"}, notConfirmed, P::uploading, 0},
        {"uploading, hostile numbers in the status",
         [](auto& t, auto& client, const auto& file) { t.failAtChunk1(client, file); },
         [](auto& t, const auto&) {
             // The numbers contradict each other: 10 bytes in chunks of 1 byte make 10 chunks, not
             // 1000000000000. The answer has to be refused before the count drives a loop or an
             // allocation, and it counts as unconfirmed, so the record stays.
             t.server.http().script(
                 "GET", "/api/uploads/[^/]+",
                 {TestFault::answer(200, R"({"upload_id":"x","status":"open","expected_size":10,"chunk_size":1,)"
                                         R"("total_chunks":1000000000000,"received_chunks":0,"received_bytes":0,)"
                                         R"("chunks":[],"expired":false,"terminal":false,)"
                                         R"("finalize_in_progress":false,"recoverable":false})")});
         },
         {"GET /api/uploads/{old}"}, notConfirmed, P::uploading, 0},
        {"uploading, a status that is not JSON",
         [](auto& t, auto& client, const auto& file) { t.failAtChunk1(client, file); },
         [](auto& t, const auto&) {
             // A 200 with an unreadable body is no proof that the upload is lost. It is handled
             // like an unconfirmed state, whereas the 404 in an earlier row starts a fresh upload.
             t.server.http().script("GET", "/api/uploads/[^/]+", {TestFault::answer(200, "<html>busy</html>")});
         },
         {"GET /api/uploads/{old}"}, notConfirmed, P::uploading, 0},
        // A record whose upload id cannot go into a path could never be asked about: it is dropped
        // as damaged, and the upload starts afresh.
        tamperedUploadID("uploading, an empty upload id", ""),
        tamperedUploadID("uploading, the upload id \".\"", "."),
        tamperedUploadID("uploading, the upload id \"..\"", ".."),
        {"finalizing, the server holds it stored and recoverable",
         [](auto& t, auto& client, const auto& file) {
             t.failAtFinalize(client, file, TestFault::answer(500));
             // The server already has the bytes, so the resumed attempt repeats just the finalize
             // and sends no chunk.
             t.uploads.setStored(t.earlierUploadID(), true);
         },
         nothing, {"GET /api/uploads/{old}", "POST /api/uploads/{old}/finalize"}, "", std::nullopt, 1},
        {"finalizing, the lost finalize answer had committed",
         [](auto& t, auto& client, const auto& file) {
             // The item was made by the earlier attempt, so this one must find it through the
             // status, confirm it and make no new one.
             t.failAtFinalize(client, file, TestFault::dropAfterHandling());
         },
         nothing, {"GET /api/uploads/{old}", "GET /api/items/{item}/view"}, "", std::nullopt, 0},
        {"delivered: the next upload of the file is a new item",
         [](auto& t, auto& client, const auto& file) { EXPECT_FALSE(t.upload(client, file).error); }, nothing,
         freshRoad, "", std::nullopt, 1},
        {"committed but never delivered: its item is the result",
         [](auto& t, auto& client, const auto& file) { t.commitWithoutDelivery(client, file); }, nothing,
         {"GET /api/items/{item}/view"}, "", std::nullopt, 0},
        {"committed but never delivered, the item deleted since",
         [](auto& t, auto& client, const auto& file) { t.commitWithoutDelivery(client, file); },
         [](auto& t, const auto&) { t.server.http().script("GET", "/api/items/.*", {TestFault::answer(404)}); },
         concat({"GET /api/items/{item}/view"}, freshRoad), "", std::nullopt, 1},
        {"committed but never delivered, the item cannot be confirmed",
         [](auto& t, auto& client, const auto& file) { t.commitWithoutDelivery(client, file); },
         [](auto& t, const auto&) { t.server.http().script("GET", "/api/items/.*", {TestFault::answer(500)}); },
         {"GET /api/items/{item}/view"}, "The server could not confirm the previous result. Retry later.",
         P::committed, 0},
        {"committed but never delivered, without an item id",
         [](auto& t, auto& client, const auto& file) {
             t.commitWithoutDelivery(client, file);
             auto record = *t.onlyRecord();
             // Without an item id there is nothing to confirm, so no view request is sent and the
             // file is uploaded as if no record existed.
             record.itemId.reset();
             client.uploadStore().save(record);
         },
         nothing, freshRoad, "", std::nullopt, 1},
        {"stale: the file changed after the first attempt",
         [](auto& t, auto& client, const auto& file) {
             t.failAtChunk1(client, file);
             // The first POST repeats the old record's create to learn which upload belongs to its
             // key, the DELETE aborts that upload, and then freshRoad brings a POST of its own for
             // the new bytes.
             writeFile(file, std::string("ABCDEFGHIJ"));
         },
         nothing, concat({"POST /api/uploads", "DELETE /api/uploads/{old}"}, freshRoad), "", std::nullopt, 1},
        // An answer that ends the session while the old upload is settled leaves no one to upload
        // for: no new record, and the old one kept to settle its upload next time.
        staleSignedOut("stale, the abort answered as signed out", "DELETE", ZorvaneUploadRoutes::uploadPattern,
                       TestFault::unauthorized(), {"POST /api/uploads", "DELETE /api/uploads/{old}"}),
        staleSignedOut("stale, the abort sent to the sign-in page", "DELETE", ZorvaneUploadRoutes::uploadPattern,
                       TestFault::redirectToLogin(), {"POST /api/uploads", "DELETE /api/uploads/{old}"}),
        staleSignedOut("stale, the repeated create answered as signed out", "POST", ZorvaneUploadRoutes::createPattern,
                       TestFault::unauthorized(), {"POST /api/uploads"}),
        {"unreadable source, the server still has it open",
         [](auto& t, auto& client, const auto& file) { t.failAtChunk1(client, file); },
         [](auto& t, const auto& file) {
             // The file has to exist when the call starts and be gone before its bytes are read,
             // so it is removed at the "Preparing" report. The path is captured by value because
             // the hook outlives this lambda.
             t.progressHook = [file](const std::string& text) {
                 if (text.rfind("Preparing", 0) == 0) std::filesystem::remove(file);
             };
         },
         {"POST /api/uploads"}, "The original file is no longer readable (*", P::uploading, 0},
        {"unreadable source, the server committed it",
         [](auto& t, auto& client, const auto& file) {
             // The repeated create leads to the upload that was already committed, so the result
             // can be handed out after the view request without reading the source at all.
             t.failAtFinalize(client, file, TestFault::dropAfterHandling());
         },
         [](auto& t, const auto& file) {
             t.progressHook = [file](const std::string& text) {
                 if (text.rfind("Preparing", 0) == 0) std::filesystem::remove(file);
             };
         },
         {"POST /api/uploads", "GET /api/items/{item}/view"}, "", std::nullopt, 0},
        {"unreadable source, a result never delivered",
         [](auto& t, auto& client, const auto& file) { t.commitWithoutDelivery(client, file); },
         [](auto& t, const auto& file) {
             // A committed record needs no source either: one view request confirms the item, and
             // the missing file does not matter.
             t.progressHook = [file](const std::string& text) {
                 if (text.rfind("Preparing", 0) == 0) std::filesystem::remove(file);
             };
         },
         {"GET /api/items/{item}/view"}, "", std::nullopt, 0},
        {"unreadable source, a result never delivered whose item is gone",
         [](auto& t, auto& client, const auto& file) { t.commitWithoutDelivery(client, file); },
         [](auto& t, const auto& file) {
             // With the item gone the record is worthless, and with the file gone there is nothing
             // to upload again. The attempt therefore fails and leaves no record.
             t.server.http().script("GET", "/api/items/.*", {TestFault::answer(404)});
             t.progressHook = [file](const std::string& text) {
                 if (text.rfind("Preparing", 0) == 0) std::filesystem::remove(file);
             };
         },
         {"GET /api/items/{item}/view"}, "The original file is no longer readable (*", std::nullopt, 0},
        {"a chunk refused as closed, with the code only in the error's body",
         nothing,
         [](auto& t, const auto&) {
             // The fault is used once. The client has to find the code inside the nested detail
             // object, ask for the status, see the upload still open and send chunk 1 again; chunk
             // 0 is not repeated.
             t.server.http().script(
                 "PUT", "/api/uploads/.*/chunks/1",
                 {TestFault::answer(409, R"({"detail":{"message":"closed for now","code":"upload_not_open"}})")});
         },
         {"POST /api/uploads", "PUT /api/uploads/{new}/chunks/0", "PUT /api/uploads/{new}/chunks/1",
          "GET /api/uploads/{new}", "PUT /api/uploads/{new}/chunks/1", "PUT /api/uploads/{new}/chunks/2",
          "POST /api/uploads/{new}/finalize"},
         "", std::nullopt, 1},
        {"a finalize answer without an item",
         nothing,
         [&](auto& t, const auto&) {
             // The scripted answer stands in for the server's own handling, so no item is made.
             // The client keeps the finalizing record, which lets a later attempt ask what became
             // of the upload.
             t.server.http().script("POST", "/api/uploads/.*/finalize",
                                    {TestFault::answer(200, R"({"sha256":")" + sha + R"("})")});
         },
         freshRoad, "Zorvane Share response is invalid: server committed the upload without an item id",
         P::finalizing, 0},
        {"a finalize answer with an empty item id",
         nothing,
         [&](auto& t, const auto&) {
             // An empty id is treated exactly like a missing one, with the same error and the same
             // record left behind.
             t.server.http().script("POST", "/api/uploads/.*/finalize",
                                    {TestFault::answer(200, R"({"item":{"id":""},"sha256":")" + sha + R"("})")});
         },
         freshRoad, "Zorvane Share response is invalid: server committed the upload without an item id",
         P::finalizing, 0},
        {"a finalize answer whose digest is in capitals",
         nothing,
         [&](auto& t, const auto&) {
             // The item id is fine here, so the digest alone causes the failure. The message
             // quotes both digests as they were compared.
             t.server.http().script("POST", "/api/uploads/.*/finalize",
                                    {TestFault::answer(200, R"({"item":{"id":"i9"},"sha256":")" + upperSha + R"("})")});
         },
         freshRoad, "Integrity check failed: local SHA-256 " + sha + " != stored " + upperSha, P::finalizing, 0},
        {"a finalize that keeps failing ends after three passes",
         nothing,
         [](auto& t, const auto&) {
             // The finalize of the normal road fails first, then three rounds of status and
             // finalize follow. That makes four finalize requests and three status requests before
             // the client stops and keeps the record.
             t.server.http().script("POST", "/api/uploads/.*/finalize", {TestFault::answer(500)}, true);
         },
         concat(freshRoad, {"GET /api/uploads/{new}", "POST /api/uploads/{new}/finalize", "GET /api/uploads/{new}",
                            "POST /api/uploads/{new}/finalize", "GET /api/uploads/{new}",
                            "POST /api/uploads/{new}/finalize"}),
         notConfirmed, P::finalizing, 0},
        {"the file changed before finalize",
         nothing,
         [](auto& t, const auto& file) {
             // The chunks are already on the server and the new content has the same length, so
             // the client has to compare content before it finalizes. It then aborts the upload
             // and drops the record.
             t.progressHook = [file](const std::string& text) {
                 if (text.rfind("Committing", 0) == 0) writeFile(file, std::string("ABCDEFGHIJ"));
             };
         },
         {"POST /api/uploads", "PUT /api/uploads/{new}/chunks/0", "PUT /api/uploads/{new}/chunks/1",
          "PUT /api/uploads/{new}/chunks/2", "DELETE /api/uploads/{new}"},
         "Integrity check failed: local file changed before finalize", std::nullopt, 0},
        {"the file grew before the create",
         nothing,
         [](auto& t, const auto& file) {
             // Eleven bytes instead of ten are noticed before anything is sent, so the request
             // list is empty and no record remains.
             t.progressHook = [file](const std::string& text) {
                 if (text.rfind("Preparing", 0) == 0) writeFile(file, std::string("abcdefghijk"));
             };
         },
         {}, "Integrity check failed: local file size changed before upload", std::nullopt, 0},
        {"the file shrank between chunks",
         nothing,
         [](auto& t, const auto& file) {
             // After chunk 0 the file has 5 bytes, which leaves 1 byte where chunk 1 needs 4. The
             // attempt stops before that PUT and, unlike the change before finalize, neither
             // aborts the upload nor drops the record.
             t.progressHook = [file](const std::string& text) {
                 if (text == "Uploaded 1/3") writeFile(file, std::string("abcde"));
             };
         },
         {"POST /api/uploads", "PUT /api/uploads/{new}/chunks/0"},
         "Integrity check failed: local file changed or ended during upload", P::uploading, 0},
        {"a resumed chunk answered as signed out",
         [](auto& t, auto& client, const auto& file) { t.failAtChunk1(client, file); },
         [](auto& t, const auto&) {
             // Being signed out is not retried: one PUT of chunk 1, then the error. The record
             // keeps the upload id so the upload can be resumed after signing in.
             t.server.http().script("PUT", "/api/uploads/.*/chunks/1", {TestFault::unauthorized()});
         },
         {"GET /api/uploads/{old}", "PUT /api/uploads/{old}/chunks/1"}, "Zorvane Share session is not signed in.",
         P::uploading, 0},
    };

    // The hooks delete or rewrite files in the middle of an upload and read the record at a given
    // report, so reports have to run while the call is at that point.
    auto client = makeInlineClient();
    connectWithNewSession(*client);
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A file name of its own keeps a row from meeting another row's source, and the last check
        // uses the name to find this row's uploads.
        const auto file = writeSource("row" + std::to_string(index++) + ".jpg", kBytes);
        progressHook = nullptr;
        // Lasting faults of the previous row must go before `before` runs, or the earlier attempt
        // would fail in the wrong place.
        server.http().clearScripts();
        // A row that ended signed out leaves the transport invalidated, and the next row's earlier
        // attempt needs a session that works.
        if (client->authenticatedTransport().isInvalidated()) connectWithNewSession(*client);
        row.before(*this, *client, file);
        // The snapshots belong between `before` and the upload: what the earlier attempt made
        // counts as old, what appears later as new.
        const std::set<std::string> oldIDs = uploadIDs();
        const std::size_t itemsBefore = uploads.createdItems().size();
        std::optional<ZorvaneUploadState> earlier = onlyRecord();
        // This removes what the helpers armed, such as the lasting 500 on chunk 1. It has to come
        // before `during`, which scripts the faults of this attempt.
        server.http().clearScripts();
        server.http().clearLog();
        row.during(*this, file);
        // The record when the outcome is reported: the caller's result is on disk until it has it.
        std::optional<ZorvaneUploadState> atStored;
        // The capture copies the row's own hook before the assignment replaces it; calling
        // progressHook from inside would call this lambda again. The row's hook runs first, then
        // the record is read.
        progressHook = [this, &atStored, rowHook = progressHook](const std::string& text) {
            if (rowHook) rowHook(text);
            if (text.rfind("Stored", 0) == 0) atStored = onlyRecord();
        };

        const Run run = upload(*client, file);
        progressHook = nullptr;

        // Which upload is which: ids of this row only.
        std::set<std::string> rowOld;
        if (earlier && earlier->uploadId) rowOld.insert(*earlier->uploadId);
        for (const auto& upload : serverUploads()) {
            // A record left in creating has no upload id, so its upload can be found only by the
            // key both sides share.
            if (upload.uploadKey == (earlier ? earlier->uploadKey : std::string())) rowOld.insert(upload.uploadID);
        }
        std::set<std::string> rowNew;
        for (const auto& id : uploadIDs()) {
            if (!oldIDs.count(id)) rowNew.insert(id);
        }
        std::set<std::string> oldItem;
        for (const auto& id : rowOld) {
            // Uploads without an item add nothing, and the set stays empty for rows whose old
            // upload never committed.
            if (const auto upload = uploads.upload(id); upload && upload->itemID) oldItem.insert(*upload->itemID);
        }
        std::vector<std::string> expected;
        for (std::string line : row.requests) {
            for (const auto& [placeholder, ids] :
                 {std::pair{std::string("{old}"), rowOld}, std::pair{std::string("{new}"), rowNew},
                  std::pair{std::string("{item}"), oldItem}}) {
                // With "{old}" standing for u1, "GET /api/uploads/{old}" becomes "GET
                // /api/uploads/u1". If no id is known the placeholder stays in the line, and the
                // comparison below fails visibly.
                const auto at = line.find(placeholder);
                if (at != std::string::npos && !ids.empty()) line.replace(at, placeholder.size(), *ids.begin());
            }
            expected.push_back(line);
        }
        // Order and number both count, so an extra retry or a needless status request fails the
        // row.
        EXPECT_EQ(uploadRequests(), expected);
        const bool signedOut = run.shareErrorKind() == ZorvaneShareError::Kind::notAuthenticated;
        for (const auto& line : expected) {
            // An abort the server took leaves the upload aborted and its bytes dropped; one refused
            // as signed out leaves it open.
            if (line.rfind("DELETE /api/uploads/", 0) == 0) {
                // The id is whatever follows the prefix of the expected line, by now with its
                // placeholder filled in.
                const auto aborted = uploads.upload(line.substr(std::string("DELETE /api/uploads/").size()));
                ASSERT_TRUE(aborted);
                EXPECT_EQ(aborted->aborted, !signedOut);
                EXPECT_EQ(aborted->bytesOnDisk == 0u, !signedOut);
            }
        }
        // No chunk was ever stored twice with different bytes.
        for (const auto& upload : serverUploads()) {
            for (const auto& chunk : upload.chunks) {
                // A resent chunk may be stored more than once, but its digests must agree. For a
                // chunk never stored the loop has no pass, so front() is not called on an empty
                // list.
                for (const auto& stored : chunk.storedSha256s) EXPECT_EQ(stored, chunk.storedSha256s.front());
            }
        }

        // The bytes the file holds now (a row may have changed them).
        const std::string fileSha = std::filesystem::exists(file) ? sha256Of(readText(file)) : sha;
        if (row.error.empty()) {
            EXPECT_FALSE(run.error) << run.errorText();
            ASSERT_TRUE(run.outcome && run.outcome->itemId);
            // For a changed file this is the digest of the new content. For a file that was
            // removed, the digest of the original bytes stands in.
            EXPECT_EQ(run.outcome->sha256, fileSha);
            EXPECT_TRUE(library.hasItem(*run.outcome->itemId));
        } else if (row.error.back() == '*') {
            // The star is cut off and the rest must be the start of the error text; what follows
            // the opening bracket is left unchecked.
            EXPECT_EQ(run.errorText().rfind(row.error.substr(0, row.error.size() - 1), 0), 0u) << run.errorText();
        } else {
            EXPECT_EQ(run.errorText(), row.error);
        }
        const auto record = onlyRecord();
        // Both sides are optionals, so a row without a phase passes only if no record is left.
        EXPECT_EQ(record ? std::optional(record->phase) : std::nullopt, row.phase);
        if (run.outcome) {
            // An outcome requires that the "Stored" report came and that a committed record with
            // the same item was on disk at that moment. A crash just after it would then still
            // find the result.
            ASSERT_TRUE(atStored);
            EXPECT_EQ(atStored->phase, ZorvaneUploadPhase::committed);
            EXPECT_EQ(atStored->itemId, run.outcome->itemId);
        }
        if (record && earlier && row.phase != ZorvaneUploadPhase::committed) {
            // A kept record keeps its key, so the next attempt reaches the same server upload.
            EXPECT_EQ(record->uploadKey, earlier->uploadKey);
        }
        // Items from `before` are already in the first count, so a resumed result must add 0 and a
        // fresh upload 1.
        EXPECT_EQ(uploads.createdItems().size() - itemsBefore, row.newItems);
        // The server never keeps bytes that differ from the file's.
        const std::vector<std::string> made = uploads.createdItems();
        for (const auto& upload : serverUploads()) {
            // Uploads of other rows are left out by the file name, and those whose item is not
            // among the created ones by the second condition.
            if (upload.itemID && upload.createBody.value("name", "") == file.filename().string() &&
                std::count(made.begin(), made.end(), *upload.itemID)) {
                EXPECT_EQ(upload.sha256, fileSha) << upload.uploadID;
            }
        }
        // No ending, failed ones included, may leave temporary chunk files behind.
        EXPECT_TRUE(chunkFiles().empty());
        // The next row reads its state through onlyRecord, so a record left from this row would be
        // taken for its own.
        client->uploadStore().removeAll();
    }
}

}  // namespace
