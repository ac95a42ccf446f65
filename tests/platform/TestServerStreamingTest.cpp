/*
 * Exercises the test server's streaming in both directions, then the item content store, so that
 * tests built on them can rely on their faults. Uploads go to a sink route that hashes and stores
 * the pieces as they come, or to an ordinary route that gets the body as a whole; the server's
 * request log is then compared with what was sent. Downloads take one file range through several
 * answer shapes and compare what the client got, and which length it was told. Scripted faults are
 * used up by the request they hit, so a repeated request goes through.
 */
#include "platform/crypto/Sha256.hpp"
#include "platform/net/HttpSession.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneItemContentStore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

std::string digestOf(const std::vector<std::uint8_t>& bytes) { return hexLower(Sha256::of(bytes)); }

// The length comes from the iterators, so zero bytes in the pattern are kept.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The test server's own streaming: request bodies that go to a route piece by piece and answers
// produced piece by piece, with the faults the transfer tests build on.
class TestServerStreamingTest : public ::testing::Test {
protected:
    TestServerStreamingTest() {
        // Streams the body into a file and answers what it got.
        server.routeStreaming("PUT", "/sink/([a-z]+)", [this](const TestRequest& request, TestRequestBody& body,
                                                              TestResponse& response) {
            // The route's pattern lets only lower-case letters through, so the captured name
            // cannot leave the folder.
            const auto path = folder / request.captures.at(0);
            std::ofstream out(path, std::ios::binary);
            Sha256 hash;
            // The largest piece goes back in the answer: it is how the client side can tell a
            // streamed body from one handed over whole.
            std::size_t largest = 0;
            const bool whole = body.read([&](std::string_view piece) {
                largest = std::max(largest, piece.size());
                hash.update(piece.data(), piece.size());
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                return true;
            });
            // Closing flushes the stream before the answer is sent, so a client that has its
            // answer finds all bytes in the file.
            out.close();
            // Counted before the check, so a body that breaks off counts as a run as well as a
            // failure.
            ++sinkRuns;
            if (!whole) {
                std::filesystem::remove(path);
                ++sinkFailures;
                return;
            }
            response.setJson({{"sha256", hexLower(hash.finish())}, {"largest", largest}});
        });
        server.route("PUT", "/plain", [this](const TestRequest& request, TestResponse& response) {
            ++plainRuns;
            response.setText(std::to_string(request.body.size()));
        });
    }

    // Returns once the whole answer is there; a connection dropped on the way surfaces as
    // HttpTransportError.
    HttpResponse put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        HttpRequest request("PUT", server.url(path));
        request.setBody(bytes);
        return session->send(request);
    }

    // Members are destroyed in reverse order, so the session goes before the server, and the
    // folder the sink route writes into goes last.
    TemporaryDirectory folder;
    HttpsTestServer server;
    std::unique_ptr<HttpSession> session = std::make_unique<HttpSession>(server.sessionConfiguration());
    std::atomic<int> sinkRuns{0};
    std::atomic<int> sinkFailures{0};
    std::atomic<int> plainRuns{0};
};

}  // namespace

TEST_F(TestServerStreamingTest, StreamingRoutesGetTheBodyInPiecesAndTheLogKeepsOnlyItsPrefix) {
    const auto bytes = patternBytes(5 << 20, 9);
    const auto answer = put("/sink/big", bytes);
    ASSERT_EQ(answer.status, 200);
    const auto reply = nlohmann::json::parse(answer.bodyText());
    EXPECT_EQ(reply["sha256"], digestOf(bytes));
    // The body has 5,242,880 bytes and a piece must stay below 1,048,576, so a body delivered in
    // one piece fails here.
    EXPECT_LT(reply["largest"].get<std::size_t>(), std::size_t{1} << 20) << "the body came whole";
    EXPECT_EQ(readFile(folder / "big"), bytes);

    // Length and digest in the log cover the entire body, though only its first loggedBodyBytes
    // bytes are stored.
    const auto logged = server.requestsTo("PUT", "/sink/big").at(0);
    EXPECT_EQ(logged.bodyLength, bytes.size());
    EXPECT_EQ(logged.bodySha256, digestOf(bytes));
    EXPECT_TRUE(logged.bodyComplete);
    EXPECT_EQ(logged.body, text(bytes).substr(0, HttpsTestServer::loggedBodyBytes));

    // An ordinary route still gets the whole body, and a small one stays whole in the log.
    EXPECT_EQ(put("/plain", bytes).bodyText(), std::to_string(bytes.size()));
    const std::vector<std::uint8_t> small = {'{', '}'};
    put("/plain", small);
    EXPECT_EQ(server.requestsTo("PUT", "/plain").back().body, "{}");
    // The log is in order of arrival: front is the large request, cut to the prefix, and back is
    // the small one.
    EXPECT_EQ(server.requestsTo("PUT", "/plain").front().body.size(), HttpsTestServer::loggedBodyBytes);
}

TEST_F(TestServerStreamingTest, ADropInTheBodyEndsTheConnectionAfterExactlyThatManyBytes) {
    const auto bytes = patternBytes(3 << 20, 4);
    const struct {
        const char* path;
        // Body bytes the server takes before it ends the connection; 0 cuts before the first one.
        std::uint64_t dropAfter;
        int sinkRunsAfter;
        int plainRunsAfter;
    } cases[] = {
        {"/sink/cut", 1'000'000, 1, 0},  // the route runs and sees its read fail
        {"/sink/early", 0, 1, 0},
        {"/plain", 70'000, 0, 0},        // an ordinary route never runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // sinkFailures is not reset, so it adds up over the cases: one each for "/sink/cut" and
        // "/sink/early" gives the 2 expected after the loop.
        sinkRuns = 0;
        plainRuns = 0;
        // With an empty log, at(0) below is the request of this case.
        server.clearLog();
        server.script("PUT", c.path, {TestFault::dropInBody(c.dropAfter)});
        try {
            put(c.path, bytes);
            ADD_FAILURE() << "the client got an answer";
        } catch (const HttpTransportError& error) {
            EXPECT_TRUE(error.kind() == HttpTransportError::Kind::connectionLost ||
                        error.kind() == HttpTransportError::Kind::other)
                << error.what();
        }
        EXPECT_EQ(sinkRuns, c.sinkRunsAfter);
        EXPECT_EQ(plainRuns, c.plainRunsAfter);
        const auto logged = server.requestsTo("PUT", c.path).at(0);
        EXPECT_EQ(logged.bodyLength, c.dropAfter);
        EXPECT_FALSE(logged.bodyComplete);
        // The log must hold the digest of just the bytes taken. For a drop after 0 this vector is
        // empty and the digest is that of no bytes.
        const std::vector<std::uint8_t> received(bytes.begin(), bytes.begin() + static_cast<long>(c.dropAfter));
        EXPECT_EQ(logged.bodySha256, digestOf(received));
    }
    EXPECT_EQ(sinkFailures, 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "cut"));
    // The scripts are spent: the same requests now go through.
    EXPECT_EQ(put("/sink/cut", bytes).status, 200);
    EXPECT_EQ(readFile(folder / "cut"), bytes);
}

TEST_F(TestServerStreamingTest, StreamedAnswersFollowTheirShape) {
    const auto content = patternBytes(1 << 20, 5);
    writeFile(folder / "content", content);
    const auto gate = server.makeGate();
    const std::uint64_t from = 1000;
    const std::uint64_t length = 600'000;
    // Bytes 1,000 up to 601,000 of a file of 1,048,576: the range touches neither end, so a wrong
    // offset or length shows in the comparison.
    const std::vector<std::uint8_t> range(content.begin() + from, content.begin() + from + length);
    const auto base = TestBodyStream::fileRange(folder / "content", from, length);
    // The shapes differ in how the end is told. "cut" promises 600,000 bytes and stops after
    // 200,000; "cutchunked" stops there with no length given. "over" sends 8 bytes more than it
    // declares, which the client must leave out of the file.
    const std::map<std::string, TestBodyStream> shapes = {
        {"whole", base},
        {"chunked", base.chunked()},
        {"cut", base.droppedAfter(200'000)},
        {"cutchunked", base.chunked().droppedAfter(200'000)},
        {"over", base.followedBy("TRAILING")},
        {"endless", base.chunked().endless()},
        {"paused", base.pausedAt(300'000, gate)},
        {"generated", TestBodyStream::generated(length, [&](std::uint64_t at, std::size_t size) {
             // Called with an offset into the answer and a size; substr shortens the last piece at
             // the end of the range.
             return text(range).substr(static_cast<std::size_t>(at), size);
         })},
    };
    server.route("GET", "/answer/([a-z]+)", [&](const TestRequest& request, TestResponse& response) {
        response.stream = shapes.at(request.captures.at(0));
    });

    const struct {
        const char* shape;
        bool complete;         // the client gets the whole range
        bool declaresLength;   // Content-Length is the range's length
        // Looked at only when the request fails; a complete answer is compared with the whole
        // range instead.
        std::uint64_t atMost;  // bytes the client may have received
    } cases[] = {
        {"whole", true, true, length},          {"chunked", true, false, length},
        {"cut", false, true, 200'000},          {"cutchunked", false, false, 200'000},
        {"over", true, true, length},           {"paused", true, true, length},
        {"generated", true, true, length},      {"endless", false, false, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        std::thread releaser;
        // send keeps this thread busy until the answer is complete, so the gate has to be opened
        // from another one.
        if (std::string(c.shape) == "paused") {
            // The answer waits at the gate after its first bytes until the test lets it go on.
            releaser = std::thread([&] {
                EXPECT_TRUE(gate->waitForArrivals(1));
                gate->release();
            });
        }
        const auto target = folder / (std::string("got-") + c.shape);
        HttpRequest request("GET", server.url(std::string("/answer/") + c.shape));
        request.download = HttpDownloadTarget{target, 0};
        std::optional<std::uint64_t> declared;
        request.onProgress = [&](const HttpProgress& progress) {
            // A total of 0 counts as no length told, which leaves `declared` empty for the chunked
            // shapes.
            if (progress.totalBytesToReceive > 0) declared = progress.totalBytesToReceive;
            // The endless answer ends when the client has seen enough.
            if (progress.bytesReceived > 4 * length) throw std::runtime_error("enough");
        };
        // Each shape on connections of its own: a surplus left on a reused one would be read as the next answer.
        HttpSession fresh(server.sessionConfiguration());
        try {
            const auto answer = fresh.send(request);
            // Getting here with a shape that should fail is an error in itself, as is an exception
            // for a complete one.
            EXPECT_TRUE(c.complete);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(readFile(target), range);
        } catch (const std::exception& error) {
            EXPECT_FALSE(c.complete) << error.what();
            // An answer that broke off early may have left no file, which counts as nothing
            // received.
            const auto got = std::filesystem::exists(target) ? readFile(target) : std::vector<std::uint8_t>{};
            EXPECT_LE(got.size(), c.atMost);
            // The endless answer can run past the 600,000 bytes of the range, so only the part
            // both have is compared.
            const auto compared = std::min<std::size_t>(got.size(), range.size());
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(compared), range.begin()));
        }
        // A thread still joinable when destroyed would terminate the process. Joining here, after
        // the catch, covers success and failure alike.
        if (releaser.joinable()) releaser.join();
        if (c.declaresLength) {
            EXPECT_EQ(declared, length);
        } else {
            EXPECT_FALSE(declared.has_value());
        }
    }
}

TEST_F(TestServerStreamingTest, TheThirdHostIsReachableAndTold) {
    server.routeOn(std::string(HttpsTestServer::elsewhereHost), "GET", "/where", [](const TestRequest&, TestResponse& response) {
        response.setText("elsewhere");
    });
    const auto answer = session->send(HttpRequest("GET", server.elsewhereOrigin().resolve("/where")));
    EXPECT_EQ(answer.bodyText(), "elsewhere");
    // The log keeps the host a request was addressed to, which tells apart equal paths on
    // different hosts.
    EXPECT_EQ(server.requestsTo("GET", "/where").at(0).host, HttpsTestServer::elsewhereHost);
}

// Equal content added twice gets two ids, one per call, so removing one entry does not stand for
// removing the other. Empty content is a valid item with the digest of no bytes, while a source
// file that is absent throws.
TEST(ZorvaneItemContentStore, KeepsContentFromBytesAndFilesWithSizeAndDigest) {
    TemporaryDirectory folder;
    ZorvaneItemContentStore store(folder / "items");
    const auto bytes = patternBytes(3 << 20, 2);
    writeFile(folder / "source", bytes);
    const auto fromBytes = store.addBytes(bytes);
    const auto fromFile = store.addFile(folder / "source");
    EXPECT_NE(fromBytes.id, fromFile.id);
    for (const auto& content : {fromBytes, fromFile}) {
        EXPECT_EQ(content.size, bytes.size());
        EXPECT_EQ(content.sha256, digestOf(bytes));
        EXPECT_EQ(readFile(content.path), bytes);
        EXPECT_EQ(store.find(content.id)->path, content.path);
    }
    EXPECT_EQ(store.addBytes(std::string_view()).sha256, digestOf({}));
    EXPECT_TRUE(store.remove(fromBytes.id));
    EXPECT_FALSE(std::filesystem::exists(fromBytes.path));
    EXPECT_FALSE(store.find(fromBytes.id));
    EXPECT_THROW(store.addFile(folder / "absent"), std::runtime_error);
}
