// The road of a new file through the upload engine, against the test server's real uploads:
// what the user is shown, what the server receives and keeps, and the record on disk.
#include "UploadEngineFixture.hpp"

#include <set>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

class UploadMainRoadTest : public UploadEngineFixture {};

// Each row runs one upload through the same client and compares the full list of progress reports,
// requests and record fields, so an extra or missing step fails as well as a wrong one. The
// expected values rest on four-byte chunks: "abcde" makes two, "abcdefgh" exactly two with no
// empty third.
TEST_F(UploadMainRoadTest, NewFilesGoUpChunkByChunkWithTheirProgress) {
    const struct {
        const char* name;
        std::string bytes;
        // Chunk progress is 0.92 times the confirmed share of the file, so it moves only on
        // "Uploaded": after four of five bytes it is 0.92 * 4 / 5 = 0.736. An empty file has no
        // share to compute; its two steps are expected at 0.02, with no "Uploaded" step.
        std::vector<ProgressStep> chunkSteps;  // between "Preparing" and "Committing"
        // An empty file still sends one chunk, index 0, before its finalize.
        std::vector<std::string> putPaths;
    } rows[] = {
        {"empty file", "", {{"Hashing 1/1…", 0.02}, {"Uploading 1/1…", 0.02}}, {"/chunks/0"}},
        {"chunk size + 1",
         "abcde",
         {{"Hashing 1/2…", 0.0},
          {"Uploading 1/2…", 0.0},
          {"Uploaded 1/2", 0.92 * 4 / 5},
          {"Hashing 2/2…", 0.92 * 4 / 5},
          {"Uploading 2/2…", 0.92 * 4 / 5},
          {"Uploaded 2/2", 0.92}},
         {"/chunks/0", "/chunks/1"}},
        {"two whole chunks",
         "abcdefgh",
         {{"Hashing 1/2…", 0.0},
          {"Uploading 1/2…", 0.0},
          {"Uploaded 1/2", 0.46},
          {"Hashing 2/2…", 0.46},
          {"Uploading 2/2…", 0.46},
          {"Uploaded 2/2", 0.92}},
         {"/chunks/0", "/chunks/1"}},
    };
    // Progress at the moment it is reported, to read the record then.
    auto client = makeInlineClient();
    connectWithNewSession(*client);
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log starts afresh for each row, but the server's uploads pile up across rows, which
        // is why the checks below take the last upload.
        server.http().clearLog();
        const std::string name = "file" + std::to_string(index++) + ".heic";
        const auto file = writeSource(name, row.bytes);
        std::optional<ZorvaneUploadState> atStored;
        progressHook = [&](const std::string& text) {
            // Matched by prefix because the full text ends in digits of the file's hash. The
            // record has to be read inside the hook: by the time upload() returns it has been
            // removed.
            if (text.rfind("Stored", 0) == 0) atStored = onlyRecord();
        };
        const Run run = upload(*client, file);
        // The hook holds a reference to atStored, which dies with this pass of the loop, so it is
        // cleared before anything else can report progress.
        progressHook = nullptr;
        ASSERT_FALSE(run.error) << run.errorText();

        const std::string sha = sha256Of(row.bytes);
        std::vector<ProgressStep> expected = {{"Preparing " + name + "…", 0.005}};
        expected.insert(expected.end(), row.chunkSteps.begin(), row.chunkSteps.end());
        expected.push_back({"Committing immutable original…", 0.95});
        expected.push_back({"Stored · SHA-256 " + sha.substr(0, 12) + "…", 1.0});
        // A fatal check, since the loop below indexes both lists by the expected length.
        ASSERT_EQ(run.progress.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(run.progress[i].text, expected[i].text);
            EXPECT_NEAR(run.progress[i].fraction, expected[i].fraction, 1e-9) << expected[i].text;
        }

        // The server holds one item with exactly these bytes, made by one upload.
        ASSERT_TRUE(run.outcome && run.outcome->itemId);
        EXPECT_EQ(run.outcome->sha256, sha);
        EXPECT_EQ(itemSha256(*run.outcome->itemId), sha);
        EXPECT_TRUE(library.hasItem(*run.outcome->itemId));

        std::vector<std::string> expectedRequests = {"POST /api/uploads"};
        // The server picks the id, so the expected paths can only be built after the run.
        const std::string uploadID = serverUploads().back().uploadID;
        for (const auto& put : row.putPaths) expectedRequests.push_back("PUT /api/uploads/" + uploadID + put);
        expectedRequests.push_back("POST /api/uploads/" + uploadID + "/finalize");
        EXPECT_EQ(uploadRequests(), expectedRequests);

        // The create names the file and nothing else; no folder, no capture time for a photo.
        const auto create = server.http().requestsTo("POST", "/api/uploads").front();
        const nlohmann::json createBody = create.json();
        std::set<std::string> keys;
        for (const auto& [key, value] : createBody.items()) keys.insert(key);
        // Comparing whole sets catches an added field as well as a lost one.
        EXPECT_EQ(keys, (std::set<std::string>{"space_id", "name", "size", "mime", "browser_mtime", "capture_timezone"}));
        EXPECT_EQ(create.json()["mime"], "image/heic");
        EXPECT_EQ(create.json()["size"], row.bytes.size());
        // The key goes in a header, not in the body, and the server must have filed the upload
        // under that same key.
        EXPECT_EQ(create.headers.value("X-Zorvane-Upload-Key"), serverUploads().back().uploadKey);
        EXPECT_TRUE(isLowerHex(serverUploads().back().uploadKey, 32));

        // The record is committed with the item when the result is reported, so that a crash
        // before the caller has it leaves the item to adopt; once the caller has it, it is gone.
        ASSERT_TRUE(atStored);
        EXPECT_EQ(atStored->name, name);
        EXPECT_EQ(atStored->phase, ZorvaneUploadPhase::committed);
        EXPECT_EQ(atStored->itemId, run.outcome->itemId);
        EXPECT_EQ(atStored->serverSha256, sha);
        EXPECT_EQ(atStored->confirmedBytes, static_cast<std::int64_t>(row.bytes.size()));
        EXPECT_TRUE(records().empty());
        EXPECT_TRUE(chunkFiles().empty());
    }
}

TEST_F(UploadMainRoadTest, RetriesCarryTheSameKeyAndBackOffOnTheClock) {
    auto client = makeClient();
    connectWithNewSession(*client);
    const auto file = writeSource("a.jpg", "abcdefghij");
    // Two faults are queued, so the third create gets through: three creates in the log, but one
    // upload on the server.
    server.http().script("POST", "/api/uploads", {TestFault::answer(503), TestFault::answer(502)});
    // The pattern matches only the middle of the three chunks (4, 4 and 2 bytes); chunks 0 and 2
    // go through at the first try.
    server.http().script("PUT", "/api/uploads/.*/chunks/1", {TestFault::answer(503), TestFault::answer(429)});
    const Run run = upload(*client, file);
    ASSERT_FALSE(run.error) << run.errorText();

    const auto creates = server.http().requestsTo("POST", "/api/uploads");
    ASSERT_EQ(creates.size(), 3u);
    for (const auto& create : creates) {
        EXPECT_EQ(create.headers.value("X-Zorvane-Upload-Key"), creates.front().headers.value("X-Zorvane-Upload-Key"));
    }
    EXPECT_EQ(serverUploads().size(), 1u);
    // The wait doubles from 750 ms within one request and starts over for the next: the chunk's
    // first retry waits 750 ms again, not the 3 s that would follow the create's two waits.
    EXPECT_EQ(clock.sleeps(), (std::vector<Duration>{750ms, 1500ms, 750ms, 1500ms}));

    // A chunk that keeps failing stops after five attempts, four waits, with the record at its start.
    clock.advance(0s);
    const auto second = writeSource("b.jpg", "0123456789");
    // The last argument keeps the one answer in force for every attempt; without it the second
    // attempt would succeed.
    server.http().script("PUT", "/api/uploads/.*/chunks/1", {TestFault::answer(500)}, true);
    // The clock keeps the waits of the first upload too, so only those added from here on are
    // compared.
    const std::size_t sleepsBefore = clock.sleeps().size();
    const Run failed = upload(*client, second);
    EXPECT_EQ(failed.shareErrorKind(), ZorvaneShareError::Kind::badResponse);
    const auto waits = clock.sleeps();
    EXPECT_EQ(std::vector<Duration>(waits.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), waits.end()),
              (std::vector<Duration>{750ms, 1500ms, 3s, 6s}));
    const auto all = records();
    const auto record = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.name == "b.jpg"; });
    ASSERT_NE(record, all.end());
    EXPECT_EQ(record->phase, ZorvaneUploadPhase::uploading);
    // Chunk 0 is confirmed and chunk 1 is not, so the record stands at byte 4, where chunk 1
    // starts.
    EXPECT_EQ(record->confirmedBytes, 4);
    EXPECT_TRUE(chunkFiles().empty());
}

// Local refusals come first and must leave neither a record nor a request. A source that names
// another file than the path is a caller's mistake, so upload() itself throws instead of ending in
// a share error.
TEST_F(UploadMainRoadTest, BadFilesAndBadAnswersLoseNothing) {
    auto client = makeClient();
    connectWithNewSession(*client);
    std::filesystem::create_directory(files / "folder");
    EXPECT_EQ(upload(*client, files / "folder").shareErrorKind(), ZorvaneShareError::Kind::unsupportedFile);
    EXPECT_TRUE(upload(*client, files / "missing.jpg").error);
    EXPECT_THROW(client->upload(files / "a.jpg", "space-1", std::nullopt,
                                ZorvaneUploadSource::fileURL(files / "other.jpg"), {}),
                 std::invalid_argument);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(uploadRequests().empty());

    // Each answer is a 200 whose content is unusable. The size limit is tested one byte above 16
    // MiB: 16 * 1024 * 1024 + 1 = 16777217. An id becomes a segment of the later request paths, so
    // ".." counts as no id at all.
    const struct {
        const char* name;
        std::string answer;
        std::string text;
    } rows[] = {
        {"no upload id", R"({"chunk_size":4})", "Zorvane Share response is invalid: server did not return upload_id"},
        {"a dot for an id", R"({"upload_id":"..","chunk_size":4})",
         "Zorvane Share response is invalid: server did not return upload_id"},
        {"chunk size 0", R"({"upload_id":"u","chunk_size":0})",
         "Zorvane Share response is invalid: server returned an unreasonable chunk size"},
        {"chunk size above 16 MiB", R"({"upload_id":"u","chunk_size":16777217})",
         "Zorvane Share response is invalid: server returned an unreasonable chunk size"},
        {"committed in capitals is not committed", R"({"status":"Committed","chunk_size":4})",
         "Zorvane Share response is invalid: server did not return upload_id"},
    };
    const auto file = writeSource("c.jpg", "abcdef");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.http().clearLog();
        server.http().script("POST", "/api/uploads", {TestFault::answer(200, row.answer)});
        const Run run = upload(*client, file);
        EXPECT_EQ(run.errorText(), row.text);
        // The record waits in "creating" with its key; nothing but the create was sent.
        const auto record = onlyRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->phase, ZorvaneUploadPhase::creating);
        EXPECT_FALSE(record->uploadId);
        // The rows share one file and one store, so a record left here would still be there for
        // the next row, where onlyRecord() expects a single one.
        client->uploadStore().removeAll();
    }
}

// A chunk goes out read from the source itself, after its checksum was taken: a source changed in
// between is never stored as that chunk, and what was confirmed before stays.
TEST_F(UploadMainRoadTest, ASourceChangedBetweenAChunksChecksumAndItsSendIsRefused) {
    // The first change keeps the length, so the client can still send four bytes and the server
    // finds the mismatch: the checksum is of "efgh", the body is "EFGH". The other two leave fewer
    // than four bytes from offset 4, so the client stops by itself and chunk 1 is not in the log.
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
        std::string error;
        std::vector<std::string> puts;  // chunk paths sent
    } rows[] = {
        {"other bytes of the same length",
         [](const auto& file) { writeFile(file, std::string("abcdEFGHij")); },
         "Zorvane Share returned HTTP 400: chunk_checksum_mismatch: the chunk's SHA-256 is not X-Chunk-SHA256",
         {"/chunks/0", "/chunks/1"}},
        {"shorter than the chunk", [](const auto& file) { writeFile(file, std::string("abcde")); },
         "Integrity check failed: local file changed or ended during upload", {"/chunks/0"}},
        {"gone", [](const auto& file) { std::filesystem::remove(file); },
         "Integrity check failed: local file changed or ended during upload", {"/chunks/0"}},
    };
    // The inline client is needed here: the change must be finished before upload() goes on from
    // the report to the send.
    auto client = makeInlineClient();
    connectWithNewSession(*client);
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new name each time, because the row before has rewritten or deleted its file.
        const auto file = writeSource("s" + std::to_string(index++) + ".jpg", "abcdefghij");
        server.http().clearLog();
        progressHook = [&](const std::string& text) {
            // This report comes after "Hashing 2/3…" and before the bytes are read for sending,
            // which is exactly the gap under test.
            if (text == "Uploading 2/3\u2026") row.change(file);
        };
        const Run run = upload(*client, file);
        progressHook = nullptr;
        EXPECT_EQ(run.errorText(), row.error);

        const auto record = onlyRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->phase, ZorvaneUploadPhase::uploading);
        EXPECT_EQ(record->confirmedBytes, 4);
        std::vector<std::string> expected{"POST /api/uploads"};
        for (const auto& put : row.puts) expected.push_back("PUT /api/uploads/" + *record->uploadId + put);
        EXPECT_EQ(uploadRequests(), expected);
        const auto kept = uploads.upload(*record->uploadId);
        ASSERT_TRUE(kept);
        // One chunk proves that the refused body was not kept, even in the row where it did reach
        // the server.
        ASSERT_EQ(kept->chunks.size(), 1u);
        EXPECT_EQ(kept->chunks.front().sha256, sha256Of("abcd"));
        EXPECT_TRUE(uploads.createdItems().empty());
        client->uploadStore().removeAll();
    }
}

}  // namespace
