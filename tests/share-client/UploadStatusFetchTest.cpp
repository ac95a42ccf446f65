// How a failed upload status request is told apart: no such upload, signed out, or worth asking
// again later. The request goes through the real client to the HTTPS test server.
#include "support/ShareClientFixture.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "support/ZorvaneUploadRoutes.hpp"
#include "transfers/ZorvaneUploadStatusFetchError.hpp"

#include <variant>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

using FetchKind = ZorvaneUploadStatusFetchError::Kind;

class UploadStatusFetchTest : public ShareClientFixture {
protected:
    UploadStatusFetchTest() { server.addAccount("acct-2", "Bo"); }

    // The status request of a resumable upload: GET /api/uploads/<id> through the executor with
    // two attempts, in a request scope; a failure becomes a status-fetch error.
    static std::variant<nlohmann::json, ZorvaneUploadStatusFetchError> fetchStatus(ZorvaneShareClient& client,
                                                                                   const std::string& uploadID) {
        // Both outcomes come back as a value, so a test can look at the error's kind. A body that
        // isn't JSON makes parse throw inside the try and takes the same mapping as a failed
        // request. A cancellation is different: uploadStatusFetchError throws it again, so it
        // leaves this function instead of landing in the variant.
        try {
            const auto body = client.authenticatedTransport().withRequestScope([&] {
                return client.execute(client.apiURL({"api", "uploads", uploadID}), "GET", std::nullopt, {}, 2);
            });
            return nlohmann::json::parse(body.begin(), body.end());
        } catch (...) {
            return uploadStatusFetchError(std::current_exception());
        }
    }

    ZorvaneUploadRoutes uploads{server};
};

TEST_F(UploadStatusFetchTest, ServerAnswersMapOntoTheThreeFailures) {
    // The status of acct-1's upload, which the rows that succeed must get back unchanged. The
    // upload added next belongs to acct-2 and, when acct-1 asks for it, must look the same as an
    // id that doesn't exist.
    const nlohmann::json open = uploads.addOpenUpload("acct-1", "up-1", 10, 4);
    uploads.addOpenUpload("acct-2", "up-of-bo", 10, 4);

    struct Case {
        const char* name;
        std::string uploadID;
        std::vector<TestFault> script;
        std::optional<FetchKind> expected;  // nothing: the status arrives
        // Requests the server should have logged, retries included. For dropped connections this
        // is the lower bound, not the exact number.
        std::size_t requests;
        // Whether the answer also invalidates the client's transport, as the two signed-out rows
        // expect.
        bool endsSession;
    };
    // The kind of failure and the retry are separate matters. A 503, a 500 or a dropped connection
    // leads to a second attempt, while 409 and 410 stop after one request and are still reported
    // as transient. With a single scripted 503 the script runs out, so the second request reaches
    // the ordinary route and the status arrives after 2 requests.
    const std::vector<Case> cases = {
        {"the upload exists", "up-1", {}, std::nullopt, 1, false},
        {"no such upload", "up-missing", {}, FetchKind::notFound, 1, false},
        {"another account's upload", "up-of-bo", {}, FetchKind::notFound, 1, false},
        {"a 404 is not asked again", "up-1", {TestFault::answer(404, R"({"detail":"gone"})")}, FetchKind::notFound, 1,
         false},
        {"signed out (401)", "up-1", {TestFault::unauthorized()}, FetchKind::auth, 1, true},
        {"signed out (login page)", "up-1", {TestFault::redirectToLogin()}, FetchKind::auth, 1, true},
        {"unavailable twice", "up-1", {TestFault::answer(503), TestFault::answer(503)}, FetchKind::transient, 2, false},
        {"unavailable once", "up-1", {TestFault::answer(503)}, std::nullopt, 2, false},
        {"connection dropped on every attempt", "up-1", {TestFault::drop()}, FetchKind::transient, 2, false},
        {"a refusal other than 404", "up-1",
         {TestFault::answer(409, R"({"detail":{"code":"upload_not_open","message":"closed"}})")},
         FetchKind::transient, 1, false},
        {"gone for good (410)", "up-1", {TestFault::answer(410)}, FetchKind::transient, 1, false},
        {"a server error", "up-1", {TestFault::answer(500), TestFault::answer(502)}, FetchKind::transient, 2, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each row needs a new client, because a signed-out row leaves its transport invalidated.
        auto client = makeClient();
        connectWithNewSession(*client);
        // Cleared after connecting, so that the log doesn't hold the sign-in's own requests and no
        // fault from the previous row is left to be served.
        server.http().clearLog();
        server.http().clearScripts();
        // A dropped connection keeps dropping: libcurl may resend once on a fresh connection by itself.
        const bool drops = !testCase.script.empty() && testCase.script.front().kind == TestFault::Kind::drop;
        if (!testCase.script.empty()) server.http().script("GET", "/api/uploads/.*", testCase.script, drops);

        const auto result = runAdvancing<std::variant<nlohmann::json, ZorvaneUploadStatusFetchError>>(
            [&] { return fetchStatus(*client, testCase.uploadID); });
        if (testCase.expected) {
            // A mismatch here ends the whole test, later rows included. Without the check,
            // std::get would throw bad_variant_access.
            ASSERT_TRUE(std::holds_alternative<ZorvaneUploadStatusFetchError>(result));
            EXPECT_EQ(std::get<ZorvaneUploadStatusFetchError>(result).kind(), *testCase.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<nlohmann::json>(result));
            EXPECT_EQ(std::get<nlohmann::json>(result), open);
        }
        const std::size_t requests = server.http().requestsTo("GET", "/api/uploads/" + testCase.uploadID).size();
        if (drops) {
            // Two attempts, each of which may be resent once, give between 2 and 4 requests.
            EXPECT_GE(requests, testCase.requests);
            EXPECT_LE(requests, 2 * testCase.requests);
        } else {
            EXPECT_EQ(requests, testCase.requests);
        }
        EXPECT_EQ(client->authenticatedTransport().isInvalidated(), testCase.endsSession);
    }
}

TEST_F(UploadStatusFetchTest, ASignedOutClientAsksNothingAndACancelledFetchIsNoAnswer) {
    uploads.addOpenUpload("acct-1", "up-1", 10, 4);
    auto client = makeClient();
    connectWithNewSession(*client);
    client->logout();
    client->waitForServerLogout();
    // Emptied after the sign-out, so the empty list below speaks for the fetch alone: the auth
    // failure is found without asking the server.
    server.http().clearLog();
    const auto signedOut = fetchStatus(*client, "up-1");
    ASSERT_TRUE(std::holds_alternative<ZorvaneUploadStatusFetchError>(signedOut));
    EXPECT_EQ(std::get<ZorvaneUploadStatusFetchError>(signedOut).kind(), FetchKind::auth);
    EXPECT_TRUE(server.http().requestsTo("GET", "/api/uploads/up-1").empty());

    // Cancelled while the server holds the answer: a cancellation, not a transient failure.
    connectWithNewSession(*client);
    auto gate = server.http().makeGate();
    server.http().script("GET", "/api/uploads/up-1", {TestFault::hold(gate)});
    // The returned variant is dropped, since a cancellation has to come out of the task as an
    // exception, through value().
    Task<void> fetch([&] { (void)fetchStatus(*client, "up-1"); });
    // Waits until the request has reached the server, so that the cancel falls in the middle of a
    // request and not before it.
    ASSERT_TRUE(gate->waitForArrivals(1));
    fetch.cancel();
    EXPECT_THROW(fetch.value(), CancellationError);
    // Released after value() has returned, so the fetch ended while the server was still holding
    // its answer.
    gate->release();

    // Errors that never came from the server are transient too.
    EXPECT_EQ(uploadStatusFetchError(std::make_exception_ptr(std::runtime_error("disk"))).kind(), FetchKind::transient);
    EXPECT_EQ(uploadStatusFetchError(std::make_exception_ptr(ZorvaneShareError::csrfMissing())).kind(),
              FetchKind::transient);
    // The mapping has no kind for a cancellation and throws it on, which is how it gets through
    // the catch in fetchStatus.
    EXPECT_THROW((void)uploadStatusFetchError(std::make_exception_ptr(CancellationError())), CancellationError);
}

}  // namespace
