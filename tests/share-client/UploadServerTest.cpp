// The test server's resumable uploads, driven with raw requests: what the upload engine's tests
// rely on the server to keep, refuse and answer.
#include "platform/crypto/Sha256.hpp"
#include "platform/net/HttpSession.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ZorvaneUploadRoutes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace kestrune;
using namespace kestrune::testing;
using nlohmann::json;

namespace {

// Lower-case hex, the form the tests compare the server's digests with.
std::string digestOf(std::span<const std::uint8_t> bytes) { return hexLower(Sha256::of(bytes)); }

// Brings up a server with library and upload routes and talks to it over HTTP as either of two
// signed-in accounts. The helpers build ordinary valid requests, so a test only spells out what it
// wants to be different, and then checks the answer against the server's own records in uploads
// and library.
class UploadServerTest : public ::testing::Test {
protected:
    // One space is owned and one may only be viewed, which the refusal cases need, and folder-1 is
    // the valid parent. The small chunk size keeps bodies short: 10000 bytes become chunks of
    // 4096, 4096 and 1808.
    UploadServerTest() {
        server.addAccount("acct-1", "Ada");
        server.addAccount("acct-2", "Bo");
        library.addSpace("space-1", "Photos", "owner");
        library.addSpace("shared-view", "Shared", "viewer");
        library.addItem("space-1", {{"id", "folder-1"}, {"kind", "folder"}, {"name", "Trips"}});
        // The library routes serve the item view and item deletion that the finalize test uses.
        mountLibraryRoutes(server, library);
        sessions["acct-1"] = server.signIn("acct-1");
        sessions["acct-2"] = server.signIn("acct-2");
        uploads.setChunkSize(4096);
    }

    // Signs the request by hand with the account's cookie and the CSRF token that belongs to it.
    // Without a body none is set, and no content type is added, so callers pass one where it
    // matters. An unknown account throws from sessions.at.
    HttpResponse send(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                      std::vector<std::pair<std::string, std::string>> headers = {},
                      const std::string& account = "acct-1") {
        HttpRequest request(method, server.origin().resolve(path));
        const std::string& value = sessions.at(account);
        request.headers.add("Cookie", std::string(ZorvaneTestServer::sessionCookieName) + "=" + value);
        request.headers.add("X-CSRF-Token", server.csrfToken(value));
        for (const auto& [name, field] : headers) request.headers.add(name, field);
        if (body) request.setBody(std::string_view(*body));
        return http.send(request);
    }

    HttpResponse create(const json& body, const std::string& key, const std::string& account = "acct-1") {
        return send("POST", "/api/uploads", body.dump(),
                    {{"Content-Type", "application/json"}, {"X-Zorvane-Upload-Key", key}}, account);
    }

    // Without a sha256 the true digest of the bytes is sent, so a refusal must have another cause.
    // A given string goes out as it is, even an empty one. Pass via to use another session for a
    // request that is meant to break.
    HttpResponse putChunk(const std::string& uploadID, std::int64_t index, std::span<const std::uint8_t> bytes,
                          std::optional<std::string> sha256 = {}, const std::string& account = "acct-1",
                          HttpSession* via = nullptr) {
        HttpRequest request("PUT", server.origin().resolve("/api/uploads/" + uploadID + "/chunks/" + std::to_string(index)));
        const std::string& value = sessions.at(account);
        request.headers.add("Cookie", std::string(ZorvaneTestServer::sessionCookieName) + "=" + value);
        request.headers.add("X-CSRF-Token", server.csrfToken(value));
        request.headers.add("Content-Type", "application/octet-stream");
        request.headers.add("X-Chunk-SHA256", sha256.value_or(digestOf(bytes)));
        request.setBody(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return (via ? *via : http).send(request);
    }

    // A faulted request goes on a connection of its own: libcurl sends a request again by itself
    // when a reused connection breaks under it.
    std::unique_ptr<HttpSession> freshSession() const {
        auto configuration = server.sessionConfiguration();
        // The helpers write the Cookie header themselves; cookies stored by the session would mix
        // with it.
        configuration.handlesCookies = false;
        return std::make_unique<HttpSession>(configuration);
    }

    // Throws when the body is not JSON, so a test of such an answer has to read bodyText() itself.
    static json bodyOf(const HttpResponse& response) { return json::parse(response.bodyText()); }
    // Also a check of the shape: it throws unless detail is an object with a text code, so a
    // plain-text detail fails the test.
    static std::string codeOf(const HttpResponse& response) {
        return json::parse(response.bodyText())["detail"]["code"].get<std::string>();
    }

    // The size is taken as given, negative ones included, for the refusal cases. The name is part
    // of the body, so changing it under a used key changes what the server compares.
    static json fileBody(std::int64_t size, const std::string& name = "a.bin") {
        return {{"space_id", "space-1"}, {"name", name}, {"size", size}, {"mime", "application/octet-stream"},
                {"capture_timezone", "Europe/Paris"}};
    }

    // A view into bytes, which must outlive it. The 4096 has to match the chunk size set in the
    // constructor. For 10000 bytes, index 2 starts at 8192 and is 1808 long. The index must not
    // start past the end, or the unsigned subtraction wraps round.
    std::span<const std::uint8_t> chunkOf(const std::vector<std::uint8_t>& bytes, std::int64_t index) {
        const auto from = static_cast<std::size_t>(index * 4096);
        return std::span(bytes).subspan(from, std::min<std::size_t>(4096, bytes.size() - from));
    }

    // The order of these members matters: the library and upload routes and the HTTP session are
    // built from server, so it has to come first, and it is destroyed last.
    ZorvaneTestServer server;
    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    ZorvaneUploadRoutes uploads{server, library};
    std::map<std::string, std::string> sessions;
    // One session serves both accounts, which works because it keeps no cookies and each request
    // names its own.
    HttpSession http{[this] {
        auto configuration = server.sessionConfiguration();
        configuration.handlesCookies = false;
        return configuration;
    }()};
};

}  // namespace

// Sends one key again with the same body, with another body and from another account, then runs
// through creates that differ in one respect each. Besides the answers it checks the server's
// records, so a refusal that still left an upload behind would fail.
TEST_F(UploadServerTest, CreateIsIdempotentPerAccountAndKeyAndRefusesWhatARealServerRefuses) {
    const auto first = create(fileBody(10'000), "key-1");
    ASSERT_EQ(first.status, 201) << first.bodyText();
    const std::string uploadID = bodyOf(first)["upload_id"];
    EXPECT_EQ(bodyOf(first)["chunk_size"], 4096);

    const auto again = create(fileBody(10'000), "key-1");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(bodyOf(again)["upload_id"], uploadID);
    EXPECT_EQ(bodyOf(again)["chunk_size"], 4096);

    // One byte more under the same key: the key alone must not hand back an upload meant for
    // another file.
    const auto conflict = create(fileBody(10'001), "key-1");
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(codeOf(conflict), "upload_key_conflict");
    // The word must be in the message as well as in the code, for a client that reads only the
    // message.
    EXPECT_NE(bodyOf(conflict)["detail"]["message"].get<std::string>().find("upload_key_conflict"), std::string::npos);

    // Keys belong to an account: the same key of another account is another upload.
    const auto other = create(fileBody(10'000), "key-1", "acct-2");
    ASSERT_EQ(other.status, 201);
    EXPECT_NE(bodyOf(other)["upload_id"], uploadID);

    const auto kept = uploads.uploads("acct-1");
    // One record after three requests. creates is 2 because the first create and its repeat count
    // and the conflict does not; 10000 bytes at 4096 a chunk make the 3 chunks.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].uploadKey, "key-1");
    EXPECT_EQ(kept[0].creates, 2);
    EXPECT_EQ(kept[0].totalChunks, 3);

    // Each body starts out valid and has one thing changed, so the status and code expected below
    // can only come from that change.
    json inFolder = fileBody(1);
    inFolder["parent_id"] = "folder-1";
    json viewer = fileBody(1);
    viewer["space_id"] = "shared-view";
    json negative = fileBody(-1);
    json noName = fileBody(1);
    noName.erase("name");
    json wrongType = fileBody(1);
    wrongType["size"] = "1";
    json unknownFolder = fileBody(1);
    unknownFolder["parent_id"] = "nowhere";
    // A null code marks a create that must succeed. An empty key means the key header is left out
    // of the request.
    const struct {
        const char* name;
        json body;
        std::string key;
        int status;
        const char* code;
    } cases[] = {
        {"in a folder", inFolder, "k-folder", 201, nullptr},
        {"an empty file", fileBody(0), "k-empty", 201, nullptr},
        {"a space it may only view", viewer, "k-viewer", 403, "forbidden"},
        {"a negative size", negative, "k-negative", 400, "invalid_upload"},
        {"no name", noName, "k-noname", 400, "invalid_upload"},
        {"a size that is text", wrongType, "k-text", 400, "invalid_upload"},
        {"a folder that is not there", unknownFolder, "k-nofolder", 404, "parent_not_found"},
        {"no key", fileBody(1), "", 400, "upload_key_required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = c.key.empty() ? send("POST", "/api/uploads", c.body.dump(), {{"Content-Type", "application/json"}})
                                          : create(c.body, c.key);
        EXPECT_EQ(answer.status, c.status) << answer.bodyText();
        if (c.code) {
            EXPECT_EQ(codeOf(answer), c.code);
        }
        // Looks the key up after each case: a record must be there for a 201 and for nothing else.
        EXPECT_EQ(uploads.uploadForKey("acct-1", c.key).has_value(), c.status == 201);
    }
    EXPECT_EQ(uploads.uploadForKey("acct-1", "k-folder")->parentID, "folder-1");
    EXPECT_EQ(uploads.uploadForKey("acct-1", "k-empty")->totalChunks, 1) << "an empty file is one empty chunk";

    // Without the session's CSRF token nothing is created.
    HttpRequest forged("POST", server.origin().resolve("/api/uploads"));
    forged.headers.add("Cookie", std::string(ZorvaneTestServer::sessionCookieName) + "=" + sessions["acct-1"]);
    forged.headers.add("X-Zorvane-Upload-Key", "k-forged");
    forged.setBody(std::string_view(fileBody(1).dump()));
    EXPECT_EQ(http.send(forged).status, 403);
    EXPECT_FALSE(uploads.uploadForKey("acct-1", "k-forged"));
}

// Sends chunks that are wrong in one way each, then one that breaks off, then good ones, and looks
// after each stage at what the server holds in its records and on disk.
TEST_F(UploadServerTest, ChunksAreCheckedAndARefusedOrBrokenChunkKeepsNothing) {
    const auto bytes = patternBytes(10'000, 3);
    const std::string uploadID = bodyOf(create(fileBody(10'000), "key-1"))["upload_id"];
    // The same key under the second account, giving an upload that exists but is not acct-1's.
    const std::string otherID = bodyOf(create(fileBody(10'000), "key-1", "acct-2"))["upload_id"];
    const auto chunk0 = chunkOf(bytes, 0);
    const auto chunk2 = chunkOf(bytes, 2);
    // 4095 bytes where 4096 are due.
    const std::vector<std::uint8_t> shortChunk(chunk0.begin(), chunk0.end() - 1);
    // Starts one byte early, at 8191, so it has 1809 bytes where the last chunk should have 1808.
    const std::vector<std::uint8_t> longLast(bytes.begin() + 8192 - 1, bytes.end());

    // Where sha256 is nullopt the digest matches the body, so length, index or owner must be the
    // cause of the refusal. The valid indexes are 0 to 2, which makes 3 the first one past the
    // end. Another account's upload has to look just like one that does not exist.
    const struct {
        const char* name;
        std::string uploadID;
        std::int64_t index;
        std::vector<std::uint8_t> body;
        std::optional<std::string> sha256;
        int status;
        const char* code;
    } refusals[] = {
        {"a digest of other bytes", uploadID, 0, {chunk0.begin(), chunk0.end()}, digestOf(chunk2), 400,
         "chunk_checksum_mismatch"},
        {"no digest", uploadID, 0, {chunk0.begin(), chunk0.end()}, std::string(), 400, "chunk_checksum_mismatch"},
        {"one byte short", uploadID, 0, shortChunk, std::nullopt, 400, "chunk_size_mismatch"},
        {"a last chunk too long", uploadID, 2, longLast, std::nullopt, 400, "chunk_size_mismatch"},
        {"an index past the end", uploadID, 3, {}, std::nullopt, 400, "bad_chunk_index"},
        {"an unknown upload", "upload-404", 0, {chunk0.begin(), chunk0.end()}, std::nullopt, 404, "upload_not_found"},
        {"another account's upload", otherID, 0, {chunk0.begin(), chunk0.end()}, std::nullopt, 404,
         "upload_not_found"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const auto answer = putChunk(c.uploadID, c.index, c.body, c.sha256);
        EXPECT_EQ(answer.status, c.status) << answer.bodyText();
        EXPECT_EQ(codeOf(answer), c.code);
    }
    // Checked once after all the refusals, so any one of them that stored something shows here,
    // the other account's upload included.
    EXPECT_TRUE(uploads.upload(uploadID)->chunks.empty());
    EXPECT_EQ(uploads.upload(uploadID)->bytesOnDisk, 0u);
    EXPECT_TRUE(uploads.upload(otherID)->chunks.empty());

    // The connection dropped part-way through a chunk body: nothing of it stays, on disk either.
    server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern, {TestFault::dropInBody(1000)});
    auto fresh = freshSession();
    EXPECT_THROW(putChunk(uploadID, 0, chunk0, std::nullopt, "acct-1", fresh.get()), HttpTransportError);
    EXPECT_TRUE(uploads.upload(uploadID)->chunks.empty());
    EXPECT_EQ(listTree(server.http().temporaryFolder() / "uploads" / uploadID), std::vector<std::string>{});
    // The request log shows that 1000 of the 4096 bytes did arrive, so the empty folder means they
    // were removed and not that nothing was ever sent.
    EXPECT_EQ(server.http().requestsTo("PUT", "/api/uploads/" + uploadID + "/chunks/0").back().bodyLength, 1000u);

    // A good chunk is kept; a re-send replaces it, and the server remembers both copies.
    const std::vector<std::uint8_t> otherBytes(4096, 'x');
    EXPECT_EQ(putChunk(uploadID, 0, otherBytes).status, 200);
    EXPECT_EQ(putChunk(uploadID, 0, chunk0).status, 200);
    const auto stored = uploads.upload(uploadID)->chunks;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].sha256, digestOf(chunk0));
    // In order of arrival, the replaced copy first; the sha256 above is that of the latest copy.
    EXPECT_EQ(stored[0].storedSha256s, (std::vector<std::string>{digestOf(otherBytes), digestOf(chunk0)}));
    // One chunk's worth, not 8192: the replaced bytes no longer take up room.
    EXPECT_EQ(uploads.upload(uploadID)->bytesOnDisk, 4096u);

    // An aborted upload takes no chunk and keeps no byte.
    EXPECT_EQ(send("DELETE", "/api/uploads/" + uploadID).status, 200);
    // Chunk 1 has the right length and digest, so the 409 can only come from the upload's state.
    const auto closed = putChunk(uploadID, 1, chunkOf(bytes, 1));
    EXPECT_EQ(closed.status, 409);
    EXPECT_EQ(codeOf(closed), "upload_not_open");
    EXPECT_EQ(uploads.upload(uploadID)->bytesOnDisk, 0u);
    EXPECT_EQ(uploads.status(uploadID).value()["terminal"], true);
    EXPECT_EQ(send("POST", "/api/uploads/" + uploadID + "/finalize", "{}").status, 409);
}

// Uploads the same file four times with the chunks in different orders and checks each item's
// digest and content against the original bytes, then repeats finalize and create to see that no
// second item appears.
TEST_F(UploadServerTest, FinalizeMakesOneItemWithTheDigestOfTheBytesWhateverOrderTheChunksCameIn) {
    // 16484 bytes: four full chunks and a fifth of 100 bytes.
    const auto bytes = patternBytes(4 * 4096 + 100, 8);
    // A full chunk long, so it can stand in for indexes 0 to 3; at index 4, where 100 bytes are
    // due, it would be refused for its length.
    const std::vector<std::uint8_t> wrong(4096, 'w');
    // Each step stores a chunk (index), with the wrong bytes when marked.
    const struct {
        const char* name;
        std::vector<std::pair<std::int64_t, bool>> steps;
    } orders[] = {
        {"in order", {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}}},
        {"backwards", {{4, false}, {3, false}, {2, false}, {1, false}, {0, false}}},
        {"an early chunk replaced late", {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {0, false}}},
        {"a gap filled last", {{0, false}, {2, false}, {3, false}, {4, false}, {1, true}, {1, false}}},
    };
    int number = 0;
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        // A key of its own per round, else the second create would get the first round's commit
        // back. It is also the file name, which the item is checked for.
        const std::string key = "key-" + std::to_string(++number);
        const std::string uploadID = bodyOf(create(fileBody(static_cast<std::int64_t>(bytes.size()), key), key))["upload_id"];
        // Finalizing with no chunks yet must fail and also leave the upload open, or the chunks
        // sent next would be refused.
        const auto early = send("POST", "/api/uploads/" + uploadID + "/finalize", "{}");
        EXPECT_EQ(early.status, 409);
        EXPECT_EQ(codeOf(early), "upload_incomplete");
        for (const auto& [index, useWrong] : order.steps) {
            ASSERT_EQ(putChunk(uploadID, index, useWrong ? std::span<const std::uint8_t>(wrong) : chunkOf(bytes, index)).status,
                      200);
        }
        const auto done = send("POST", "/api/uploads/" + uploadID + "/finalize", "{}");
        ASSERT_EQ(done.status, 200) << done.bodyText();
        const std::string itemID = bodyOf(done)["item"]["id"];
        EXPECT_EQ(bodyOf(done)["sha256"], digestOf(bytes));

        const auto item = library.item(itemID).value();
        EXPECT_EQ(item["name"], key);
        EXPECT_EQ(item["size"], bytes.size());
        EXPECT_EQ(item["sha256"], digestOf(bytes));
        EXPECT_EQ(library.itemSpace(itemID), "space-1");
        // Compares the bytes the library serves the item from, not just the digest that was
        // recorded.
        EXPECT_EQ(readFile(library.itemContent(itemID)->path), bytes);

        // A repeated finalize and a repeated create tell the same commit; still one item.
        EXPECT_EQ(bodyOf(send("POST", "/api/uploads/" + uploadID + "/finalize", "{}")), bodyOf(done));
        const auto repeated = bodyOf(create(fileBody(static_cast<std::int64_t>(bytes.size()), key), key));
        // Compares the whole object, so an extra field such as upload_id would fail the test too.
        EXPECT_EQ(repeated, (json{{"status", "committed"}, {"item_id", itemID}, {"sha256", digestOf(bytes)}}));
        const auto status = bodyOf(send("GET", "/api/uploads/" + uploadID));
        EXPECT_EQ(status["status"], "committed");
        EXPECT_EQ(status["terminal"], true);
        EXPECT_EQ(status["item_id"], itemID);
        EXPECT_EQ(uploads.upload(uploadID)->bytesOnDisk, 0u) << "the chunks went into the item";
    }
    // One item per order, although each upload was finalized three times: too early, for real and
    // again.
    EXPECT_EQ(uploads.createdItems().size(), std::size(orders));

    // The probe: the item's view redirects while it exists and is 404 once deleted.
    const std::string itemID = uploads.createdItems().front();
    HttpRequest probe("GET", server.origin().resolve("/api/items/" + itemID + "/view"));
    // The redirect itself is the answer to check, so the client must hand it back and not follow
    // it.
    probe.redirects = RedirectPolicy::returnRedirect;
    probe.headers.add("Cookie", std::string(ZorvaneTestServer::sessionCookieName) + "=" + sessions["acct-1"]);
    EXPECT_EQ(http.send(probe).status, 303);
    EXPECT_EQ(send("DELETE", "/api/items/" + itemID).status, 200);
    // The same request as before the deletion, so the item being gone is all that can have changed
    // the answer.
    EXPECT_EQ(http.send(probe).status, 404);
}

// Uses the server's default chunk size in place of the fixture's 4096, to show that the request
// log cuts down a large body while its length and digest still describe all of it.
TEST_F(UploadServerTest, BigChunksStreamToDiskAndTheLogKeepsOnlyTheirStart) {
    uploads.setChunkSize(ZorvaneUploadRoutes::defaultChunkSize);
    // Five bytes over one chunk, so there is a full chunk and a second one of 5 bytes. chunkOf
    // cannot cut these, as it assumes 4096.
    const auto bytes = patternBytes(ZorvaneUploadRoutes::defaultChunkSize + 5, 6);
    const std::string uploadID = bodyOf(create(fileBody(static_cast<std::int64_t>(bytes.size())), "big"))["upload_id"];
    const auto first = std::span(bytes).first(ZorvaneUploadRoutes::defaultChunkSize);
    ASSERT_EQ(putChunk(uploadID, 0, first).status, 200);
    ASSERT_EQ(putChunk(uploadID, 1, std::span(bytes).subspan(ZorvaneUploadRoutes::defaultChunkSize)).status, 200);
    const auto logged = server.http().requestsTo("PUT", "/api/uploads/" + uploadID + "/chunks/0").at(0);
    // The length and digest cover the full body; only the kept copy, checked below, is short.
    EXPECT_EQ(logged.bodyLength, first.size());
    EXPECT_EQ(logged.bodySha256, digestOf(first));
    EXPECT_EQ(logged.body.size(), HttpsTestServer::loggedBodyBytes);
    const auto done = send("POST", "/api/uploads/" + uploadID + "/finalize", "{}");
    EXPECT_EQ(bodyOf(done)["sha256"], digestOf(bytes));
}

// Puts five finished-looking uploads into different states straight on the server, then checks
// what each one reports and whether it still takes a chunk or a finalize.
TEST_F(UploadServerTest, StatesAndRewrittenAnswersAreWhatTheStatusSays) {
    const auto bytes = patternBytes(5000, 1);
    // Both chunks, 4096 and 904 bytes, are in place, so a later 409 from finalize is due to the
    // state and not to missing bytes. The checks are EXPECT_ because ASSERT_ returns without a
    // value, which a lambda that returns an id cannot do.
    const auto start = [&](const std::string& key) {
        const std::string id = bodyOf(create(fileBody(5000, key), key))["upload_id"];
        EXPECT_EQ(putChunk(id, 0, chunkOf(bytes, 0)).status, 200);
        EXPECT_EQ(putChunk(id, 1, chunkOf(bytes, 1)).status, 200);
        return id;
    };
    const std::string expired = start("expired");
    uploads.expire(expired);
    const std::string busy = start("busy");
    uploads.setAssembling(busy, true, true);
    const std::string recoverable = start("recoverable");
    uploads.setStored(recoverable, true);
    const std::string stalled = start("stalled");
    uploads.setStored(stalled, false);
    const std::string other = start("other");
    // An item and digest chosen by the test, with the 64 characters of a SHA-256 in hex, so they
    // can be told apart from anything made out of the real bytes.
    uploads.setCommitted(other, "item-elsewhere", std::string(64, 'a'));

    // The expired upload still calls itself "open" and refuses both requests all the same, so a
    // client cannot go by the status word alone. The two "stored" rows differ only in the flag
    // given to setStored, and only the first of them can be finalized.
    const struct {
        std::string uploadID;
        const char* status;
        bool expired;
        bool terminal;
        int chunkAnswer;     // a re-sent chunk 1
        int finalizeAnswer;
    } cases[] = {
        {expired, "open", true, false, 409, 409},
        {busy, "assembling", false, false, 409, 409},
        {recoverable, "stored", false, false, 409, 200},
        {stalled, "stored", false, false, 409, 409},
        {other, "committed", false, true, 409, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The status has to be read first: the finalize at the end of the loop commits the
        // recoverable upload and so changes what it reports.
        const auto status = bodyOf(send("GET", "/api/uploads/" + c.uploadID));
        EXPECT_EQ(status["status"], c.status);
        EXPECT_EQ(status["expired"], c.expired);
        EXPECT_EQ(status["terminal"], c.terminal);
        EXPECT_EQ(status["chunks"].size(), 2u);
        EXPECT_EQ(status["received_bytes"], 5000);
        // A valid re-send of a chunk the server already has, refused in each of these states.
        EXPECT_EQ(putChunk(c.uploadID, 1, chunkOf(bytes, 1)).status, c.chunkAnswer);
        EXPECT_EQ(send("POST", "/api/uploads/" + c.uploadID + "/finalize", "{}").status, c.finalizeAnswer);
    }
    // Finalize repeats the digest set above and does not work one out from the 5000 bytes stored.
    EXPECT_EQ(bodyOf(send("POST", "/api/uploads/" + other + "/finalize", "{}"))["sha256"], std::string(64, 'a'));
    // The first item the server made itself comes from the recoverable upload, so its digest must
    // be that of the real bytes.
    EXPECT_EQ(library.item(uploads.createdItems().at(0)).value()["sha256"], digestOf(bytes)) << "the recoverable one";

    // Digests in upper case, hostile numbers, and an answer that is not JSON.
    uploads.answerDigestsInUpperCase(true);
    const auto upper = bodyOf(send("GET", "/api/uploads/" + expired));
    std::string upperDigest = digestOf(chunkOf(bytes, 0));
    // The cast to unsigned char is needed because toupper is undefined for negative values; the
    // digits pass through unchanged.
    for (auto& letter : upperDigest) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    EXPECT_EQ(upper["chunks"][0]["sha256"], upperDigest);
    // The function gets the status the server would have sent and returns the text to send in its
    // place. It returns text, not JSON, so the second rewrite below can answer with HTML.
    uploads.rewriteStatus(expired, [](json status) {
        status["total_chunks"] = 1'000'000'000'000LL;
        status["chunk_size"] = -1;
        return status.dump();
    });
    EXPECT_EQ(bodyOf(send("GET", "/api/uploads/" + expired))["total_chunks"], 1'000'000'000'000LL);
    uploads.rewriteStatus(expired, [](json) { return std::string("<html>busy</html>"); });
    // Read as text because bodyOf would throw on this answer.
    EXPECT_EQ(send("GET", "/api/uploads/" + expired).bodyText(), "<html>busy</html>");
}

// Has each hook write down what the server held at that moment, then compares the whole list, so
// both the order of the hooks and the state they saw are checked.
TEST_F(UploadServerTest, HooksRunWhenTheServerHasActedAndBeforeItAnswers) {
    // Chunks of 4096 and 1904 bytes, both longer than the 1000 bytes after which the part-way hook
    // runs, so it runs once for each.
    const auto bytes = patternBytes(6000, 2);
    const std::string uploadID = bodyOf(create(fileBody(6000), "hooks"))["upload_id"];
    std::vector<std::string> seen;
    // Guards seen, which the hooks write while the test thread is waiting for the answer.
    std::mutex seenMutex;
    ZorvaneUploadRoutes::Hooks hooks;
    hooks.chunkBodyBytes = 1000;
    // The hooks refer to locals of this test but stay set on the fixture's uploads, so no request
    // may come in after the body returns.
    hooks.chunkBodyPartWay = [&](const std::string& id, std::int64_t index) {
        std::lock_guard lock(seenMutex);
        // Part-way: the chunk is not stored yet.
        seen.push_back("part-way " + std::to_string(index) + " stored " +
                       std::to_string(uploads.upload(id)->chunks.size()));
    };
    hooks.chunkStored = [&](const std::string& id, std::int64_t index) {
        std::lock_guard lock(seenMutex);
        seen.push_back("stored " + std::to_string(index) + " stored " + std::to_string(uploads.upload(id)->chunks.size()));
    };
    // By this point the item must be in the library and the status must already say "committed",
    // so a test that acts from this hook finds the commit complete.
    hooks.committed = [&](const std::string& id, const std::string& itemID) {
        std::lock_guard lock(seenMutex);
        seen.push_back(std::string("committed ") + (library.hasItem(itemID) ? "item" : "no item") + " " +
                       uploads.status(id).value()["status"].get<std::string>());
    };
    uploads.setHooks(hooks);
    // A chunk stored while its answer is lost: the hook has run, the client got nothing.
    server.http().script("PUT", ZorvaneUploadRoutes::chunkPattern, {TestFault::dropAfterHandling()});
    auto fresh = freshSession();
    EXPECT_THROW(putChunk(uploadID, 0, chunkOf(bytes, 0), std::nullopt, "acct-1", fresh.get()), HttpTransportError);
    EXPECT_EQ(putChunk(uploadID, 1, chunkOf(bytes, 1)).status, 200);
    EXPECT_EQ(send("POST", "/api/uploads/" + uploadID + "/finalize", "{}").status, 200);
    // The counts give the order away: chunk 0 is announced with 0 stored and again with 1, chunk 1
    // with 1 and then 2. The "stored 0" entry is there although its answer never reached the
    // client.
    EXPECT_EQ(seen, (std::vector<std::string>{"part-way 0 stored 0", "stored 0 stored 1", "part-way 1 stored 1",
                                              "stored 1 stored 2", "committed item committed"}));
}

// Loses the answer to a create and then to a finalize, and repeats each as a client would. The
// repeat must find what the first attempt did and must not do it again.
TEST_F(UploadServerTest, AnswersLostAfterTheServerActedLeaveTheActDoneAndRepeatable) {
    const auto bytes = patternBytes(3000, 4);
    auto fresh = freshSession();
    // Like send(), but on the separate session, since the requests made through it are the ones
    // that break.
    const auto viaFresh = [&](const std::string& method, const std::string& path, const json& body,
                              std::vector<std::pair<std::string, std::string>> headers) {
        HttpRequest request(method, server.origin().resolve(path));
        request.headers.add("Cookie", std::string(ZorvaneTestServer::sessionCookieName) + "=" + sessions["acct-1"]);
        request.headers.add("X-CSRF-Token", server.csrfToken(sessions["acct-1"]));
        request.headers.add("Content-Type", "application/json");
        for (const auto& [name, value] : headers) request.headers.add(name, value);
        request.setBody(std::string_view(body.dump()));
        return fresh->send(request);
    };

    server.http().script("POST", ZorvaneUploadRoutes::createPattern, {TestFault::dropAfterHandling()});
    EXPECT_THROW(viaFresh("POST", "/api/uploads", fileBody(3000), {{"X-Zorvane-Upload-Key", "lost"}}),
                 HttpTransportError);
    // Looked up by key, because the lost answer was the only place the client could have learned
    // the id.
    const auto made = uploads.uploadForKey("acct-1", "lost");
    ASSERT_TRUE(made) << "the server made the upload before the answer was lost";
    EXPECT_EQ(bodyOf(create(fileBody(3000), "lost"))["upload_id"], made->uploadID);
    EXPECT_EQ(uploads.uploads("acct-1").size(), 1u);

    // 3000 bytes fit in one chunk of 4096, so the whole file goes up as chunk 0.
    ASSERT_EQ(putChunk(made->uploadID, 0, bytes).status, 200);
    server.http().script("POST", ZorvaneUploadRoutes::finalizePattern, {TestFault::dropAfterHandling()});
    EXPECT_THROW(viaFresh("POST", "/api/uploads/" + made->uploadID + "/finalize", json::object(), {}),
                 HttpTransportError);
    // Asserted and not just expected, because the first item is read by index below.
    ASSERT_EQ(uploads.createdItems().size(), 1u);
    const auto again = bodyOf(send("POST", "/api/uploads/" + made->uploadID + "/finalize", "{}"));
    EXPECT_EQ(again, (json{{"item", {{"id", uploads.createdItems()[0]}}}, {"sha256", digestOf(bytes)}}));
    EXPECT_EQ(uploads.createdItems().size(), 1u);
    // Both finalize requests reached the server and were counted, yet the item count above stayed
    // at 1.
    EXPECT_EQ(uploads.upload(made->uploadID)->finalizes, 2);

    // 5xx answers from a script leave the server untouched.
    server.http().script("POST", ZorvaneUploadRoutes::createPattern,
                         {TestFault::answer(503, R"({"detail":"busy"})"), TestFault::answer(502)});
    EXPECT_EQ(create(fileBody(3000), "busy").status, 503);
    EXPECT_EQ(create(fileBody(3000), "busy").status, 502);
    EXPECT_FALSE(uploads.uploadForKey("acct-1", "busy"));
    // A 201 and not a 200: had either failed attempt registered the key, this would be answered as
    // a repeat.
    EXPECT_EQ(create(fileBody(3000), "busy").status, 201);
}
