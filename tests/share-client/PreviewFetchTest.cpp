/*
 * Drives the share client's preview loading against an in-process test server and checks what
 * comes back, what was sent and what state is left behind. Table tests arrange a route or scripted
 * fault, run one call, reduce its result to an Outcome and compare that with an Expected, then
 * read the server's request log. The fixture supplies a settable date, so marks on unavailable
 * previews can age without waiting. Marks and the media and repair gates are reached through
 * static accessors, so tests clear the marks around themselves and check that permits come back.
 * Concurrency tests hold requests open on the server and look at the client's own queue before
 * letting them go.
 */
#include "platform/concurrency/CancellationError.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "share-client/ZorvaneSharePreviewGate.hpp"
#include "support/HangGuard.hpp"
#include "support/ShareClientFixture.hpp"
#include "support/ZorvanePreviewRoutes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes above 0x7F survive the conversion even where char is signed: the char for 0xFF becomes 255
// again, modulo 256.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Both JPEG samples share the four leading bytes FF D8 FF E0 and differ after them, so a test can
// tell which size it was served.
const std::string kPresentation = "\xFF\xD8\xFF\xE0 presentation";
const std::string kThumbnail = "\xFF\xD8\xFF\xE0 thumbnail";
// Does not begin with FF D8 FF, so the item route must refuse it while a preview URL may still
// return it.
const std::string kPng = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR";

// What a call ended with, in a form a table can hold.
struct Outcome {
    std::optional<Bytes> bytes;
    std::optional<ZorvaneShareError::Kind> kind;
    int status = 0;
    std::string text;
    // Stays false for a ZorvaneShareError, so a table row can tell a server's refusal from a
    // connection that never produced an answer.
    bool otherError = false;  // a transport or platform error

    // Runs the call and turns its result or exception into plain fields. Handlers are tried in
    // order, so the ZorvaneShareError one has to stand before the general one, or kind, status and
    // text could be lost. An exception not derived from std::exception passes through.
    static Outcome of(const std::function<Bytes()>& call) {
        Outcome outcome;
        try {
            outcome.bytes = call();
        } catch (const ZorvaneShareError& error) {
            outcome.kind = error.kind();
            outcome.status = error.status();
            outcome.text = error.text();
        } catch (const std::exception&) {
            outcome.otherError = true;
        }
        return outcome;
    }
};

// The table side of an Outcome. Bytes are kept as a string so rows can name the sample constants
// directly; expectOutcome converts them when comparing.
struct Expected {
    std::optional<std::string> bytes;
    std::optional<ZorvaneShareError::Kind> kind;
    int status = 0;
    std::string text;
    bool otherError = false;

    static Expected returning(std::string bytes) {
        Expected expected;
        expected.bytes = std::move(bytes);
        return expected;
    }
    // For an HTTP status the client reports as badResponse. The text is the error's own text, such
    // as the "detail" value of a scripted answer, or empty where a bare 503 is scripted.
    static Expected failing(int status, std::string text) {
        return {std::nullopt, ZorvaneShareError::Kind::badResponse, status, std::move(text), false};
    }
    // Leaves status at 0, and expectOutcome compares it, so these errors must carry no HTTP
    // status. A 401 that ends the session is expected this way: notAuthenticated with status 0,
    // not 401.
    static Expected failingWith(ZorvaneShareError::Kind kind, std::string text = {}) {
        return {std::nullopt, kind, 0, std::move(text), false};
    }
    static Expected transportError() { return {std::nullopt, std::nullopt, 0, {}, true}; }
};

// Success is decided by the bytes alone. For a failure, kind, status and otherError must agree,
// and the text is compared only when a kind is expected.
void expectOutcome(const Outcome& outcome, const Expected& expected) {
    if (expected.bytes) {
        // ASSERT leaves only this helper, not the calling test, so a table loop carries on with
        // its next row. It also guards the dereference below.
        ASSERT_TRUE(outcome.bytes) << "failed with " << outcome.text;
        EXPECT_EQ(*outcome.bytes, bytesOf(*expected.bytes));
        return;
    }
    EXPECT_FALSE(outcome.bytes);
    EXPECT_EQ(outcome.kind, expected.kind);
    EXPECT_EQ(outcome.status, expected.status);
    if (expected.kind) {
        EXPECT_EQ(outcome.text, expected.text);
    }
    EXPECT_EQ(outcome.otherError, expected.otherError);
}

class PreviewFetchTest : public ShareClientFixture {
protected:
    // Holds a space and a slash, so a path built without encoding would not match: the space must
    // become %20 and the slash %2F to stay within one path segment.
    static constexpr const char* itemID = "p 1/x";
    static constexpr const char* encodedID = "p%201%2Fx";

    // The marks outlive a single client, so they are emptied before and after each test of this
    // fixture. Otherwise a mark for the same item key could make a later test fail without sending
    // a request.
    PreviewFetchTest() { ZorvaneUnavailableSharePreviews::shared().clear(); }
    ~PreviewFetchTest() override { ZorvaneUnavailableSharePreviews::shared().clear(); }

    // A signed-in client whose dates come from `nowSeconds`.
    std::unique_ptr<ZorvaneShareClient> makeDatedClient() {
        // The date function reads nowSeconds at each call, so a test can age marks while the
        // client is in use. It captures the fixture, which therefore has to outlive the client.
        // Retry pauses use the separate `clock`, so advancing that does not age a mark.
        auto client = std::make_unique<ZorvaneShareClient>(ZorvaneShareClient::Dependencies{
            server.settings(), server.sessionConfiguration(), vault, sharedCookies, webView, mainExecutor, clock,
            [this] { return Date{nowSeconds.load()}; }});
        client->setOnSessionInvalidated([this] { ++sessionInvalidatedCalls; });
        // Kept for the later checks of the CSRF token and cookie. A second call replaces it, so
        // those checks refer to the newest session.
        sessionValue = connectWithNewSession(*client);
        // Drops the sign-in traffic, so request counts and the checks on POSTs see only what the
        // preview calls send.
        server.http().clearLog();
        return client;
    }

    // Revision 3 and size 512 give the "3-512" part of the mark key. For the id "p 1/x" the whole
    // key is "p 1/x|3-512", with the id unencoded.
    static ZorvaneShareItem item(const std::string& id) {
        ZorvaneShareItem item;
        item.id = id;
        item.kind = "file";
        item.previewRevision = 3;
        item.size = 512;
        return item;
    }

    // The requests that reached the item and preview routes, as "METHOD path?query".
    std::vector<std::string> previewRequests() {
        std::vector<std::string> lines;
        for (const auto& request : server.http().requests()) {
            // Repairs are kept too, since their path also starts with /api/items/. The path is
            // compared in its encoded form, which is why the expected lines use encodedID.
            if (!request.path.starts_with("/api/items/") && !request.path.starts_with("/media/")) continue;
            lines.push_back(request.method + " " + request.path + (request.query.empty() ? "" : "?" + request.query));
        }
        return lines;
    }

    // Atomic because client calls run on Task threads may read the date while the test thread
    // holds or changes it. It moves only when a test sets it.
    std::atomic<double> nowSeconds{Date::now().secondsSince1970};
    ZorvanePreviewRoutes routes{server};
    std::string sessionValue;
};

// Covers the whole previewData sequence: load, repair on a 404, load again. A mark is left only
// when a repair was tried and the repair or the load after it ended in 404, 415 or 422. The same
// statuses on a first load, or a 503 at any point, leave none, so the item can be asked for again.
TEST_F(PreviewFetchTest, ItemPreviewScenarios) {
    const std::string get = std::string("GET /api/items/") + encodedID + "/preview";
    const std::string getThumb = get + "?size=thumb";
    const std::string repair = std::string("POST /api/items/") + encodedID + "/preview/repair";
    const std::string pattern = ZorvanePreviewRoutes::previewPattern;
    const std::string repairPattern = ZorvanePreviewRoutes::repairPattern;
    using K = ZorvaneShareError::Kind;
    using L = std::vector<std::string>;

    struct Row {
        const char* name;
        std::function<void(ZorvanePreviewRoutes&, HttpsTestServer&)> arrange;
        bool thumbnail;
        std::optional<double> markedSecondsAgo;  // a mark of the item's key set before the call
        Expected expected;
        bool markedAfter;
        // Repairs counted by the route itself, not POSTs sent. A POST answered by a script does
        // not count: the failing repair row sends four and expects 0.
        std::size_t repairs;
        // Absent where the HTTP stack may resend on its own (a dropped reused connection).
        std::optional<std::vector<std::string>> received;
    };
    const auto present = [](ZorvanePreviewRoutes& r, HttpsTestServer&) { r.setPreview(itemID, kPresentation, kThumbnail); };
    // Puts a working preview beneath the script, so a GET after the last step reaches the real
    // route. With one 503 step, the first GET fails and the second returns the preview, giving
    // {get, get}. With repeatLast the final step goes on answering and the route is not reached.
    const auto scripted = [&](std::vector<TestFault> steps, bool repeatLast = false) {
        // Captures by value because `steps` is a parameter that is gone by the time a row runs its
        // arrange function.
        return [=](ZorvanePreviewRoutes& r, HttpsTestServer& http) {
            r.setPreview(itemID, kPresentation, kThumbnail);
            http.script("GET", pattern, steps, repeatLast);
        };
    };
    // Each load gets two tries of its own. In "503 after the repair" the first GET is a 404, the
    // repair succeeds, and the second load spends both its tries on 503: three GETs around one
    // POST. A repair gets four tries, as the failing repair row shows.
    const std::vector<Row> rows = {
        {"presentation size", present, false, {}, Expected::returning(kPresentation), false, 0, L{get}},
        {"thumbnail", present, true, {}, Expected::returning(kThumbnail), false, 0, L{getThumb}},
        {"PNG is refused",
         [](ZorvanePreviewRoutes& r, HttpsTestServer&) { r.setPreview(itemID, kPng, kPng); }, false, {},
         Expected::failingWith(K::invalidResponse, "presentation preview is not JPEG data"), false, 0, L{get}},
        {"three signature bytes are not enough",
         [](ZorvanePreviewRoutes& r, HttpsTestServer&) { r.setPreview(itemID, "\xFF\xD8\xFF", "\xFF\xD8\xFF"); }, true,
         {}, Expected::failingWith(K::invalidResponse, "presentation preview is not JPEG data"), false, 0, L{getThumb}},
        {"503 then the preview", scripted({TestFault::answer(503)}), false, {}, Expected::returning(kPresentation), false,
         0, L{get, get}},
        {"503 twice spends the budget", scripted({TestFault::answer(503), TestFault::answer(503)}), false, {},
         Expected::failing(503, ""), false, 0, L{get, get}},
        {"a first 422 is not a mark",
         scripted({TestFault::answer(422, R"({"detail":"cannot render"})")}), false, {},
         Expected::failing(422, "cannot render"), false, 0, L{get}},
        {"a first 415 is not a mark",
         scripted({TestFault::answer(415, R"({"detail":"unsupported"})")}), false, {},
         Expected::failing(415, "unsupported"), false, 0, L{get}},
        {"dropped connections", scripted({TestFault::drop()}, true), false, {}, Expected::transportError(), false, 0,
         std::nullopt},
        {"401 signs out", scripted({TestFault::unauthorized()}), false, {},
         Expected::failingWith(K::notAuthenticated), false, 0, L{get}},
        {"missing, repaired, loaded",
         [](ZorvanePreviewRoutes& r, HttpsTestServer&) { r.setMissing(itemID, kPresentation, kThumbnail); }, true, {},
         Expected::returning(kThumbnail), false, 1, L{getThumb, repair, getThumb}},
        {"unrepairable 422",
         [](ZorvanePreviewRoutes& r, HttpsTestServer&) { r.setUnrepairable(itemID, 422); }, false, {},
         Expected::failing(422, "preview cannot be built"), true, 1, L{get, repair}},
        {"unrepairable 415",
         [](ZorvanePreviewRoutes& r, HttpsTestServer&) { r.setUnrepairable(itemID, 415); }, false, {},
         Expected::failing(415, "preview cannot be built"), true, 1, L{get, repair}},
        {"unrepairable 404",
         [](ZorvanePreviewRoutes& r, HttpsTestServer&) { r.setUnrepairable(itemID, 404); }, false, {},
         Expected::failing(404, "preview cannot be built"), true, 1, L{get, repair}},
        {"still 404 after the repair",
         scripted({TestFault::answer(404, R"({"detail":"no preview"})"), TestFault::answer(404, R"({"detail":"still none"})")}),
         false, {}, Expected::failing(404, "still none"), true, 1, L{get, repair, get}},
        {"422 after the repair",
         scripted({TestFault::answer(404), TestFault::answer(422, R"({"detail":"cannot render"})")}), false, {},
         Expected::failing(422, "cannot render"), true, 1, L{get, repair, get}},
        {"503 after the repair is not a mark",
         scripted({TestFault::answer(404), TestFault::answer(503), TestFault::answer(503)}), false, {},
         Expected::failing(503, ""), false, 1, L{get, repair, get, get}},
        {"a failing repair is not a mark",
         [&](ZorvanePreviewRoutes& r, HttpsTestServer& http) {
             // The GET meets the route's own 404, which starts the repair; only the POSTs are
             // scripted to fail.
             r.setMissing(itemID, kPresentation, kThumbnail);
             http.script("POST", repairPattern, {TestFault::answer(503)}, true);
         },
         false, {}, Expected::failing(503, ""), false, 0, L{get, repair, repair, repair, repair}},
        {"marked just now", present, true, 1799.9,
         Expected::failing(422, "preview unavailable for this item"), true, 0, L{}},
        {"a mark runs out after 1800 s", present, false, 1800, Expected::returning(kPresentation), false, 0, L{get}},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZorvaneUnavailableSharePreviews& marks = ZorvaneUnavailableSharePreviews::shared();
        // Rows share one server, one set of routes and one item key, so marks and unused script
        // steps of the previous row have to go first.
        marks.clear();
        server.http().clearScripts();
        // A new client per row, because the 401 row leaves its client signed out.
        auto client = makeDatedClient();
        // The routes object serves all rows, so only the difference across this row's call says
        // how many repairs it caused.
        const std::size_t repairsBefore = routes.repairsOf(itemID);
        row.arrange(routes, server.http());
        const std::string key = std::string(itemID) + "|3-512";
        // Dates the mark back from the current time. At 1799.9 s old it still blocks the load; at
        // exactly 1800 s it no longer does, so the end of the period is exclusive.
        if (row.markedSecondsAgo) marks.mark(key, Date{nowSeconds.load() - *row.markedSecondsAgo});

        const Outcome outcome =
            Outcome::of([&] { return runAdvancing<Bytes>([&] { return client->previewData(item(itemID), row.thumbnail); }); });

        expectOutcome(outcome, row.expected);
        // nowSeconds has not moved during the call, so this looks at the mark at the same instant
        // the client saw.
        EXPECT_EQ(marks.isMarked(key, Date{nowSeconds.load()}), row.markedAfter);
        EXPECT_EQ(routes.repairsOf(itemID) - repairsBefore, row.repairs);
        if (row.received) {
            EXPECT_EQ(previewRequests(), *row.received);
        }
        for (const auto& request : server.http().requests()) {
            if (request.method == "GET" && request.path.starts_with("/api/items/")) {
                EXPECT_EQ(request.headers.value("Accept"), "image/jpeg");
            }
            // The log holds no sign-in POSTs, so these are repairs. Retried ones are checked as
            // well: all four POSTs of the failing repair row must carry the token and the JSON
            // body.
            if (request.method == "POST") {
                EXPECT_EQ(request.body, "{}");
                EXPECT_EQ(request.headers.value("X-CSRF-Token"), server.csrfToken(sessionValue));
                EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
            }
        }
    }
}

// The key holds id, revision and size in bytes but not which preview size was asked for, so a
// thumbnail's failed repair also blocks the presentation preview.
TEST_F(PreviewFetchTest, AMarkFromEitherSizeBlocksBothUntilItRunsOut) {
    auto client = makeDatedClient();
    routes.setUnrepairable(itemID, 422);
    const auto fetch = [&](bool thumbnail) {
        return Outcome::of([&] { return client->previewData(item(itemID), thumbnail); });
    };
    expectOutcome(fetch(true), Expected::failing(422, "preview cannot be built"));
    // The server could now serve the preview, so the next failure can only come from the mark. The
    // log is cleared so the check for no requests is not upset by the first fetch.
    routes.setPreview(itemID, kPresentation, kThumbnail);
    server.http().clearLog();

    nowSeconds = nowSeconds.load() + 1799;
    expectOutcome(fetch(false), Expected::failing(422, "preview unavailable for this item"));
    EXPECT_TRUE(previewRequests().empty());

    // Another revision of the item is another key.
    ZorvaneShareItem revised = item(itemID);
    // Gives the key "p 1/x|4-512", which has no mark, so the load goes out although "p 1/x|3-512"
    // is still blocked.
    revised.previewRevision = 4;
    EXPECT_EQ(client->previewData(revised, false), bytesOf(kPresentation));

    // 1799 + 1 makes the mark 1800 s old, the first moment it stops blocking.
    nowSeconds = nowSeconds.load() + 1;
    expectOutcome(fetch(false), Expected::returning(kPresentation));
}

// Three items need a repair while the server holds repairs open. Two must arrive and the third
// must queue in the client, which shows that the limit is applied before sending.
TEST_F(PreviewFetchTest, AtMostTwoRepairsRunAtOnce) {
    auto client = makeDatedClient();
    const std::vector<std::string> ids = {"r1", "r2", "r3"};
    for (const auto& id : ids) routes.setMissing(id, kPresentation, kThumbnail);
    auto gate = server.http().makeGate();
    routes.holdRepairs(gate);

    std::vector<std::unique_ptr<Task<Bytes>>> tasks;
    for (const auto& id : ids) {
        // Captures id by value because the loop variable changes while earlier tasks may still be
        // running; the client by reference, as it is declared before the tasks and so outlives
        // them.
        tasks.push_back(std::make_unique<Task<Bytes>>([&client, id] { return client->previewData(item(id), true); }));
    }
    ASSERT_TRUE(gate->waitForArrivals(2));
    // The third waits for a permit on this side; nothing of it reached the server.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // Arrival of two repairs says nothing about how far the third task has got, so its place in
    // the queue is polled for. The deadline turns a task that never queues into a failed check
    // instead of a hang.
    while (ZorvaneSharePreviewGate::repair().waiting() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ZorvaneSharePreviewGate::repair().waiting(), 1u);
    // Must come before the values are read: the tasks cannot finish while their repairs are held,
    // and value() would wait on them.
    gate->release();
    for (auto& task : tasks) EXPECT_EQ(task->value(), bytesOf(kThumbnail));
    // The peak covers the whole run, so it also shows that the third repair began only after
    // another had ended. Each id is repaired once, and no permit is left taken.
    EXPECT_EQ(routes.peakRepairsInFlight(), 2u);
    for (const auto& id : ids) EXPECT_EQ(routes.repairsOf(id), 1u);
    EXPECT_EQ(ZorvaneSharePreviewGate::repair().inFlight(), 0);
}

// Five loads of one and the same preview. Four reach the server and one waits, so equal requests
// are not merged and each takes its own media permit.
TEST_F(PreviewFetchTest, AtMostFourPreviewsRunAtOnce) {
    auto client = makeDatedClient();
    routes.setPreview(itemID, kPresentation, kThumbnail);
    auto gate = server.http().makeGate();
    routes.holdPreviews(gate);

    std::vector<std::unique_ptr<Task<Bytes>>> tasks;
    for (int i = 0; i < 5; ++i) {
        // Calls presentationPreview directly, without the marks or the repair step, so only the
        // media gate limits these loads.
        tasks.push_back(std::make_unique<Task<Bytes>>([&client] { return client->presentationPreview(itemID, false); }));
    }
    ASSERT_TRUE(gate->waitForArrivals(4));
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (ZorvaneSharePreviewGate::media().waiting() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ZorvaneSharePreviewGate::media().waiting(), 1u);
    gate->release();
    for (auto& task : tasks) EXPECT_EQ(task->value(), bytesOf(kPresentation));
    EXPECT_EQ(routes.peakPreviewsInFlight(), 4u);
    EXPECT_EQ(ZorvaneSharePreviewGate::media().inFlight(), 0);
}

// Covers remoteImageData, which takes a full URL. It accepts https URLs on the media and primary
// hosts, refuses others before anything is sent, and returns the image bytes without requiring
// JPEG.
TEST_F(PreviewFetchTest, PreviewURLs) {
    auto client = makeDatedClient();
    HttpsTestServer& http = server.http();
    routes.setPreview(itemID, kPresentation, kThumbnail);
    const Url signedURL = routes.addMediaPreview("t1", kThumbnail);
    const Url pngURL = routes.addMediaPreview("png", kPng);
    const Url itemURL = server.origin().appendingPathSegments({"api", "items", itemID, "preview"});
    const std::string mediaPattern = ZorvanePreviewRoutes::mediaPreviewPattern;
    const std::string signedQuery = "s=" + ZorvanePreviewRoutes::signatureOf("t1") + "&e=4102444800";
    const std::string mediaHost(HttpsTestServer::mediaHost);
    const std::string originHost(HttpsTestServer::originHost);
    using K = ZorvaneShareError::Kind;

    struct Row {
        const char* name;
        Url url;
        std::vector<TestFault> mediaScript;
        std::vector<TestFault> originScript;
        Expected expected;
        // Counts of requests that reached each host, retries and followed redirects included. A
        // followed redirect from the item route gives 1 and 1; three 503s and a success give 4 on
        // the media host.
        std::size_t mediaRequests;
        std::size_t originRequests;
    };
    // A refused redirect surfaces as its own status, 302, after one request. The rows for plain
    // http, user information and a foreign host expect 0 and 0, since the URL is turned down
    // before any connection.
    const std::vector<Row> rows = {
        {"media host", signedURL, {}, {}, Expected::returning(kThumbnail), 1, 0},
        {"primary host", itemURL, {}, {}, Expected::returning(kPresentation), 0, 1},
        {"503 three times, then the bytes", signedURL,
         {TestFault::answer(503), TestFault::answer(503), TestFault::answer(503)}, {},
         Expected::returning(kThumbnail), 4, 0},
        {"unknown token", routes.mediaPreviewURL("gone", "s=sig-gone&e=4102444800"), {}, {},
         Expected::failing(404, "preview failed"), 1, 0},
        {"bad signature", routes.mediaPreviewURL("t1", "s=forged&e=4102444800"), {}, {},
         Expected::failing(403, "preview forbidden"), 1, 0},
        {"expired", routes.mediaPreviewURL("t1", "s=" + ZorvanePreviewRoutes::signatureOf("t1") + "&e=1"), {}, {},
         Expected::failing(403, "preview forbidden"), 1, 0},
        {"PNG passes through", pngURL, {}, {}, Expected::returning(kPng), 1, 0},
        {"redirect elsewhere is refused", signedURL,
         {TestFault::redirect(http.elsewhereOrigin().toString() + "/media/preview/t1?" + signedQuery)}, {},
         Expected::failing(302, "preview failed"), 1, 0},
        {"redirect to the media host is followed", itemURL, {}, {TestFault::redirect(signedURL.toString())},
         Expected::returning(kThumbnail), 1, 1},
        {"401 from the media host signs out", signedURL, {TestFault::unauthorized()}, {},
         Expected::failingWith(K::notAuthenticated), 1, 0},
        {"plain http", Url::parse("http://" + mediaHost + ":" + std::to_string(http.port()) + "/media/preview/t1?" + signedQuery),
         {}, {}, Expected::failingWith(K::invalidResponse, "preview URL is not allowed"), 0, 0},
        {"user information", Url::parse("https://user@" + mediaHost + ":" + std::to_string(http.port()) + "/media/preview/t1"),
         {}, {}, Expected::failingWith(K::invalidResponse, "preview URL is not allowed"), 0, 0},
        {"foreign host", http.elsewhereOrigin().appendingPathSegments({"media", "preview", "t1"}), {}, {},
         Expected::failingWith(K::invalidResponse, "preview URL is not allowed"), 0, 0},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The 401 row ends the session, and the rows after it would then fail for that reason.
        // makeDatedClient also renews sessionValue, which the cookie check below relies on.
        if (client->authenticatedTransport().isInvalidated()) client = makeDatedClient();
        http.clearScripts();
        http.clearLog();
        if (!row.mediaScript.empty()) http.script("GET", mediaPattern, row.mediaScript);
        if (!row.originScript.empty()) http.script("GET", ZorvanePreviewRoutes::previewPattern, row.originScript);

        const Outcome outcome = Outcome::of([&] { return runAdvancing<Bytes>([&] { return client->remoteImageData(row.url); }); });

        expectOutcome(outcome, row.expected);
        std::size_t media = 0;
        std::size_t origin = 0;
        for (const auto& request : http.requests()) {
            // Checked for every row, so neither a redirect nor a direct URL may cause a request to
            // the other host.
            EXPECT_NE(request.host, HttpsTestServer::elsewhereHost);
            if (request.host == mediaHost) {
                ++media;
                // The session never travels to the media host.
                EXPECT_FALSE(request.headers.contains("Cookie"));
            } else if (request.path.starts_with("/api/items/")) {
                ++origin;
                EXPECT_EQ(request.cookie(ZorvaneTestServer::sessionCookieName), server.currentValue(sessionValue));
            }
            if (request.path.starts_with("/api/items/") || request.host == mediaHost) {
                EXPECT_EQ(request.headers.value("Accept"), "image/jpeg,image/webp,image/png,image/*;q=0.8");
            }
        }
        EXPECT_EQ(media, row.mediaRequests);
        EXPECT_EQ(origin, row.originRequests);
        // Refused URLs and failed loads must give back their permit too, or a few failures would
        // use up the gate for later loads.
        EXPECT_EQ(ZorvaneSharePreviewGate::media().inFlight(), 0);
    }
}

// A 503 is followed by a pause, and the permit has to be returned before it starts; otherwise four
// URLs in their pauses would block all other media loads.
TEST_F(PreviewFetchTest, RetryPausesHoldNoMediaPermit) {
    auto client = makeDatedClient();
    const Url url = routes.addMediaPreview("t1", kThumbnail);
    server.http().script("GET", ZorvanePreviewRoutes::mediaPreviewPattern,
                         {TestFault::answer(503), TestFault::answer(503)});

    // Run as a Task with the clock moved by hand, so the test can look at the gate in the middle
    // of a pause.
    Task<Bytes> task([&] { return client->remoteImageData(url); });
    for (std::size_t pause = 0; pause < 2; ++pause) {
        // The sleep list keeps earlier pauses, so the wait is for one entry more each time: 1 for
        // the first pause, 2 for the second. Entry `pause` is then the length to advance by.
        ASSERT_TRUE(clock.waitForSleeps(pause + 1, kHangGuard));
        // Other thumbnails may load while this URL waits out its pause.
        EXPECT_EQ(ZorvaneSharePreviewGate::media().inFlight(), 0);
        clock.advance(clock.sleeps()[pause]);
    }
    EXPECT_EQ(task.value(), bytesOf(kThumbnail));
}

// The size limit is inclusive: a body of exactly maximumPreviewBytes is returned whole, and one
// byte more fails. Both the item route and preview URLs are held to it.
TEST_F(PreviewFetchTest, PreviewBodiesAreBounded) {
    auto client = makeDatedClient();
    const std::uint64_t limit = ZorvaneShareClient::maximumPreviewBytes;
    std::string atLimit(limit, 'x');
    // Overwrites four bytes without changing the length. Item previews must look like JPEG data,
    // so a body of plain 'x' would be refused for its content and not tell anything about size.
    atLimit.replace(0, 4, "\xFF\xD8\xFF\xE0");
    const std::string overLimit = atLimit + "x";
    routes.setPreview("fits", atLimit, atLimit);
    routes.setPreview("large", overLimit, overLimit);
    const Url fits = routes.addMediaPreview("fits", atLimit);
    const Url large = routes.addMediaPreview("large", overLimit);

    struct Row {
        const char* name;
        std::function<Bytes()> call;
        bool succeeds;
    };
    const std::vector<Row> rows = {
        {"item preview at the limit", [&] { return client->presentationPreview("fits", false); }, true},
        {"item preview past it", [&] { return client->presentationPreview("large", false); }, false},
        {"preview URL at the limit", [&] { return client->remoteImageData(fits); }, true},
        {"preview URL past it", [&] { return client->remoteImageData(large); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = Outcome::of([&] { return runAdvancing<Bytes>(row.call); });
        if (row.succeeds) {
            ASSERT_TRUE(outcome.bytes);
            EXPECT_EQ(outcome.bytes->size(), limit);
        } else {
            // Only the absence of bytes is required; which error reports the oversized body is
            // left open.
            EXPECT_FALSE(outcome.bytes);
        }
    }
}

// Loading and repairing are passed to fetchSharePreviewThroughGate as separate functions, so a
// connected client can load while an unconnected one attempts the repair.
TEST_F(PreviewFetchTest, ARepairWithoutATokenSendsNothingAndMarksNothing) {
    auto client = makeDatedClient();
    auto fresh = makeClient();  // never connected: no CSRF token
    routes.setMissing(itemID, kPresentation, kThumbnail);
    // A store of its own, so count() sees only what these two fetches leave.
    ZorvaneUnavailableSharePreviews marks;
    const auto fetch = [&](ZorvaneShareClient& repairer) {
        return Outcome::of([&] {
            return fetchSharePreviewThroughGate(
                itemID, "3-512", [&] { return client->presentationPreview(itemID, false); },
                [&] { repairer.repairPreview(itemID); }, [this] { return Date{nowSeconds.load()}; }, marks);
        });
    };

    // The load's 404 leads to the repair, which fails with csrfMissing before sending. The log
    // therefore holds the single GET, and the item stays unmarked.
    expectOutcome(fetch(*fresh), Expected::failingWith(ZorvaneShareError::Kind::csrfMissing));
    EXPECT_EQ(marks.count(), 0u);
    EXPECT_EQ(previewRequests(), (std::vector<std::string>{std::string("GET /api/items/") + encodedID + "/preview"}));

    // The same item now succeeds through the connected client. A total of one repair also confirms
    // that the first attempt never reached the repair route.
    expectOutcome(fetch(*client), Expected::returning(kPresentation));
    EXPECT_EQ(routes.repairsOf(itemID), 1u);
}

// A preview that waited for a media permit while its session ended must not then go out in the
// session that replaced it, with that session's cookie, nor end that session.
TEST_F(PreviewFetchTest, APreviewWaitingForAPermitAcrossASessionChangeIsCancelled) {
    server.addAccount("acct-2", "Bo");
    auto client = makeDatedClient();
    routes.setPreview(itemID, kPresentation, kThumbnail);
    const Url itemURL = server.origin().appendingPathSegments({"api", "items", itemID, "preview"});

    struct Case {
        const char* name;
        std::function<void()> endSession;
    };
    const std::vector<Case> cases = {
        {"a sign-in as another account",
         [&] { client->connect(ZorvaneShareSessionSource::cookie(server.sessionCookie(server.signIn("acct-2")))); }},
        {"a sign-out", [&] { client->logout(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A case that signs the client out leaves nothing to end, so a session is set up again
        // where needed and the cases do not depend on their order.
        if (client->authenticatedTransport().isInvalidated()) connectWithNewSession(*client);
        // A private gate with one permit, taken by the test itself, so the preview is certain to
        // queue. It is declared before the task and so is destroyed after it, as the task holds
        // its address.
        ZorvaneSharePreviewGate gate(1);
        gate.acquirePermit();
        Task<Bytes> preview([&] { return client->previewImageData(itemURL, &gate); });
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (gate.waiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // The session may only be ended once the preview is queued. Ending it earlier would start
        // the preview in the new state and test a different path.
        ASSERT_EQ(gate.waiting(), 1u);

        testCase.endSession();
        // Read after the session change, so the comparison below detects only a further change
        // made by the cancelled preview.
        const auto generation = client->authenticatedTransport().generation();
        server.http().clearLog();
        // Lets the queued preview proceed. It must notice the session change now that it has a
        // permit, throw CancellationError and send nothing.
        gate.releasePermit();
        EXPECT_THROW(preview.value(), CancellationError);
        EXPECT_TRUE(previewRequests().empty());
        EXPECT_EQ(client->authenticatedTransport().generation(), generation) << "the next session goes on";
    }
    // Callbacks may still be queued for the main executor, so they are run before the count is
    // read; a count of 0 would mean little otherwise. Neither a deliberate session change nor the
    // cancelled preview may report an invalidated session.
    drainMain();
    EXPECT_EQ(sessionInvalidatedCalls, 0);
}

// Setting a mark also removes those that have run out. At 2800, "a" is 1800 s old and is dropped
// as "c" is added, so the count stays 2 instead of reaching 3. "b", 0.1 s old, remains.
TEST(UnavailableSharePreviewsTest, MarksRunOutAndAreDroppedWhenAnotherIsSet) {
    ZorvaneUnavailableSharePreviews marks;
    marks.mark("a|1-1", Date{1000});
    EXPECT_TRUE(marks.isMarked("a|1-1", Date{2799.9}));
    marks.mark("b|1-1", Date{2799.9});
    EXPECT_EQ(marks.count(), 2u);
    marks.mark("c|1-1", Date{2800});
    EXPECT_EQ(marks.count(), 2u);
    EXPECT_FALSE(marks.isMarked("a|1-1", Date{2800}));
    EXPECT_TRUE(marks.isMarked("b|1-1", Date{2800}));
}

// The id is encoded as a single path segment: in "../x?y" the slash becomes %2F and the question
// mark %3F, so an id can neither add path segments nor start the query. Only the thumbnail adds a
// size parameter.
TEST(SharePreviewPathTest, Paths) {
    EXPECT_EQ(sharePreviewPath("a1", false), "/api/items/a1/preview");
    EXPECT_EQ(sharePreviewPath("a1", true), "/api/items/a1/preview?size=thumb");
    EXPECT_EQ(sharePreviewPath("../x?y", true), "/api/items/..%2Fx%3Fy/preview?size=thumb");
}

}  // namespace
}  // namespace kestrune::testing
