// The two redirects an item's media is reached through, against the real HTTPS test server:
// GET /api/items/<id>/download (the original, retried) and GET /api/items/<id>/view (the
// streaming address, sent once), each with the answers the client must refuse.
#include "support/ShareClientFixture.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneLibraryRoutes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Turns seconds into the clock's own unit so that a row can be compared with the recorded sleeps
// by ==. The cast truncates, which loses nothing for the values used here: 0.75, 1.5, 3 and 6 are
// exact in binary.
std::vector<Duration> waits(std::initializer_list<double> seconds) {
    std::vector<Duration> result;
    for (const double value : seconds) {
        result.push_back(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value)));
    }
    return result;
}

// Gives each test a server with one space and one item, and a client already signed in. The tests
// script the server's next answers, call the client through outcome() or runAdvancing, then read
// the server's log and the clock's sleeps to see what the client really did.
class OriginalAuthorization : public ShareClientFixture {
protected:
    // "item-1" is the only item seeded here, which is why a row asking for "item-9" gets the
    // route's own 404 without any script.
    OriginalAuthorization() {
        mountLibraryRoutes(server, library);
        library.addSpace("space-1", "Photos", "owner");
        downloads.addItem("space-1", "item-1", "original bytes");
    }

    void SetUp() override {
        client = makeClient();
        sessionValue = connectWithNewSession(*client);
        // Signing in has already sent requests; they are dropped so that a test counts only its
        // own.
        server.http().clearLog();
    }

    // The URL, or the error's text.
    std::string outcome(const std::function<Url()>& call) {
        // Success and refusal both become one string, so a table row needs a single expected
        // value. Only ZorvaneShareError is turned into text; another exception passes through and
        // fails the test.
        try {
            return runAdvancing<Url>(call).toString();
        } catch (const ZorvaneShareError& error) {
            return "error: " + error.errorDescription();
        }
    }

    // Must stay declared before downloads, which is built from it: members are initialised in
    // declaration order and destroyed in reverse.
    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    ZorvaneDownloadRoutes downloads{server, library};
    std::unique_ptr<ZorvaneShareClient> client;
    std::string sessionValue;
};

TEST_F(OriginalAuthorization, AnswersOfTheDownloadRoute) {
    const std::string port = std::to_string(server.http().port());
    // The query is left open at the "?" because its signed part is not known in advance; the
    // comparison below takes this ending as the mark of a prefix.
    const std::string media = "https://media.kestrune.test:" + port + "/media/original/item-1?";
    const std::string origin = "https://share.kestrune.test:" + port + "/media/original/item-1?";
    const std::string refused = "error: Zorvane Share response is invalid: unexpected original download redirect";
    using Answer = DownloadAuthorizationAnswer;
    // Returns a closure, so nothing is scripted while the table is being built; the script is set
    // only when the row's arrange runs. The faults are captured by copy because the parameter is
    // gone by then.
    const auto authorizationFaults = [&](std::vector<TestFault> faults) {
        return [this, faults] {
            server.http().script("GET", std::string(ZorvaneDownloadRoutes::authorizationPattern), faults);
        };
    };
    struct Row {
        const char* name;
        std::string itemID;
        std::function<void()> arrange;
        // The URL's start, or the whole error text.
        std::string expected;
        // Authorization requests the server received, retries included. 0 means that the client
        // refused the id before sending anything.
        std::size_t requests;
        std::vector<Duration> waits;
        // Whether the client's session must be invalidated afterwards. Only the 401 and login page
        // rows set it; the 403 row keeps the session.
        bool signedOut = false;
    };
    // Retries show in the last columns. After 503 and 503 the third request succeeds, so there are
    // 3 requests and waits of 0.75 s and 1.5 s. Five answers of 500 use up all attempts: 5
    // requests but only 4 waits, since the last failure is reported without another wait. Refused
    // redirects and the 4xx answers take one request and no wait.
    const Row rows[] = {
        {"302 to the media host", "item-1", [] {}, media, 1, {}},
        {"302 to the default host", "item-1", [&] { downloads.scriptAuthorization({Answer::toDefaultHost}); }, origin, 1, {}},
        {"302 to plain http", "item-1", [&] { downloads.scriptAuthorization({Answer::toPlainHttp}); }, refused, 1, {}},
        {"302 with user information", "item-1", [&] { downloads.scriptAuthorization({Answer::withUserInfo}); }, refused, 1, {}},
        {"302 to a foreign host", "item-1", [&] { downloads.scriptAuthorization({Answer::toElsewhere}); }, refused, 1, {}},
        {"200 without a redirect", "item-1", [&] { downloads.scriptAuthorization({Answer::okWithoutRedirect}); },
         "error: Zorvane Share response is invalid: original download did not return a media redirect", 1, {}},
        {"304 without a Location", "item-1", [&] { downloads.scriptAuthorization({Answer::notModified}); },
         "error: Zorvane Share returned HTTP 304: ", 1, {}},
        {"404 for an unknown item", "item-9", [] {}, "error: Zorvane Share returned HTTP 404: ", 1, {}},
        {"an id with a slash stays one segment", "item-1/../item-1", [] {}, "error: Zorvane Share returned HTTP 404: ", 1, {}},
        {"an id that names a folder is refused unsent", "..", [] {},
         "error: Zorvane Share response is invalid: identifier cannot be used in a request path", 0, {}},
        {"401", "item-1", authorizationFaults({TestFault::unauthorized()}),
         "error: Zorvane Share session is not signed in.", 1, {}, true},
        {"the login page", "item-1", authorizationFaults({TestFault::redirectToLogin()}),
         "error: Zorvane Share session is not signed in.", 1, {}, true},
        {"503, 503, then 302", "item-1", authorizationFaults({TestFault::answer(503), TestFault::answer(503)}), media, 3,
         waits({0.75, 1.5})},
        {"500 five times", "item-1", authorizationFaults(std::vector<TestFault>(5, TestFault::answer(500))),
         "error: Zorvane Share returned HTTP 500: ", 5, waits({0.75, 1.5, 3, 6})},
        {"403 is not retried", "item-1", authorizationFaults({TestFault::answer(403, R"({"detail":"forbidden"})")}),
         "error: Zorvane Share returned HTTP 403: forbidden", 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A row that ended signed out would make the next one fail for the wrong reason. The new
        // sign-in comes before the log is cleared, so its requests are not counted.
        if (client->authenticatedTransport().isInvalidated()) sessionValue = connectWithNewSession(*client);
        server.http().clearLog();
        server.http().clearScripts();
        // The clock keeps the sleeps of earlier rows too, so only those from this index on belong
        // to this row.
        const std::size_t sleepsBefore = clock.sleeps().size();
        row.arrange();

        const std::string got = outcome([&] { return client->authorizeOriginalDownloadWithRetry(row.itemID); });

        // An expected text ending in "?" or ": " is only a beginning: "HTTP 404: " accepts
        // whatever detail the server adds. Others, such as the 403 with its "forbidden", must
        // match in full.
        if (row.expected.ends_with("?") || row.expected.ends_with(": ")) {
            EXPECT_EQ(got.substr(0, row.expected.size()), row.expected) << got;
        } else {
            EXPECT_EQ(got, row.expected);
        }
        // Only a returned address starts this way, as errors start with "error: ". The prefix
        // check above stops at the "?", so the token has to be looked for separately.
        if (got.rfind("https://", 0) == 0) {
            const Url url = Url::parse(got);
            EXPECT_TRUE(url.queryValue("token")) << "the signed query was not kept";
        }
        EXPECT_EQ(downloads.authorizationRequests().size(), row.requests);
        const auto sleeps = clock.sleeps();
        EXPECT_EQ(std::vector<Duration>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), sleeps.end()), row.waits);
        EXPECT_EQ(client->authenticatedTransport().isInvalidated(), row.signedOut);
        // The client must hand the address back, not fetch it: a media request here would mean
        // that it followed the redirect itself.
        EXPECT_TRUE(downloads.mediaRequests().empty()) << "the redirect was followed";
        EXPECT_TRUE(downloads.elsewhereRequests().empty());
    }
    // The id was put into the path as one encoded segment.
    server.http().clearLog();
    // The result is ignored because only the path sent matters. Unencoded, the "/" would add a
    // segment and the "?" would start a query, so the request would reach another route.
    outcome([&] { return client->authorizeOriginalDownloadWithRetry("a/b?c"); });
    const auto requests = server.http().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().path, "/api/items/a%2Fb%3Fc/download");
}

TEST_F(OriginalAuthorization, RenewedSessionCookieIsRecorded) {
    // The server replaces the cookie value with its next answer, so the authorization itself
    // carries the renewal that the client has to pick up.
    server.rotateOnNextAnswer(sessionValue);
    runAdvancing<Url>([&] { return client->authorizeOriginalDownloadWithRetry("item-1"); });
    const std::string renewed = server.currentValue(sessionValue);
    // Without a real change of value the two comparisons below would pass without proving
    // anything.
    ASSERT_NE(renewed, sessionValue);
    const auto selected = client->sessionCredentials().selectedCookie;
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->value, renewed);
    // The renewed value must be in the vault as well as in the client's memory; if only one were
    // updated, the two would disagree about the session.
    EXPECT_EQ(vaultValue(), renewed);
}

TEST_F(OriginalAuthorization, StreamingAddressOnlyFromTheMediaHostUnderItsPrefix) {
    const std::string viewPattern = "/api/items/[^/]+/view";
    const std::string port = std::to_string(server.http().port());
    library.addItem("space-1", {{"id", "v1"}, {"kind", "video"}, {"name", "clip.mov"}});
    const std::string refused = "error: Zorvane Share response is invalid: unexpected stream redirect target";
    struct Row {
        const char* name;
        // A Location the view route answers 302 with; empty keeps the route's own 303.
        std::string location;
        std::string expected;
    };
    // The host is compared without regard to case and comes back in lower case, while the path
    // prefix must match exactly, including its final slash. The media host is accepted both with
    // the server's port and with none.
    const Row rows[] = {
        {"the route's own 303", "", "https://media.kestrune.test/media/view/v1?exp=1900000000&sig=c2lnbmVk"},
        {"302 with a signature", "https://media.kestrune.test:" + port + "/media/view/v1?sig=abc",
         "https://media.kestrune.test:" + port + "/media/view/v1?sig=abc"},
        {"media host in capitals", "https://MEDIA.KESTRUNE.TEST/media/view/v1?sig=abc",
         "https://media.kestrune.test/media/view/v1?sig=abc"},
        {"plain http", "http://media.kestrune.test/media/view/v1?sig=abc", refused},
        {"the default host", "https://share.kestrune.test:" + port + "/media/view/v1?sig=abc", refused},
        {"the prefix without its slash", "https://media.kestrune.test/media/view?sig=abc", refused},
        {"the prefix in capitals", "https://media.kestrune.test/MEDIA/VIEW/v1?sig=abc", refused},
        {"a foreign host", "https://elsewhere.kestrune.test/media/view/v1", refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.http().clearScripts();
        server.http().clearLog();
        // With an empty location nothing is scripted, so the route gives its own 303; this covers
        // both redirect codes.
        if (!row.location.empty()) server.http().script("GET", viewPattern, {TestFault::redirect(row.location, 302)});
        EXPECT_EQ(outcome([&] { return client->streamURL("v1"); }), row.expected);
        const auto requests = server.http().requestsTo("GET", "/api/items/v1/view");
        ASSERT_EQ(requests.size(), 1u) << "sent once, never retried";
        EXPECT_EQ(requests.front().headers.value("Accept"), "video/*,*/*;q=0.8");
        EXPECT_FALSE(requests.front().headers.contains("X-CSRF-Token"));
        // Counts requests to every route, unlike the check above, so a fetch of the redirect's
        // target would show here.
        EXPECT_EQ(server.http().requests().size(), 1u) << "the redirect was followed";
    }
    // No redirect at all.
    server.http().clearScripts();
    // An answer that is no redirect fails even with status 200, and the error names that status.
    server.http().script("GET", viewPattern, {TestFault::answer(200, "not a redirect")});
    EXPECT_EQ(outcome([&] { return client->streamURL("v1"); }),
              "error: Zorvane Share returned HTTP 200: stream authorization did not return a signed media redirect");
}

}  // namespace
