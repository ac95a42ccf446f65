// Passkey sign-in through the system browser, end to end: the real client, the callback router,
// a test browser that loads the server's passkey page over real HTTPS, and the real test server
// with its PKCE codes and sessions; the real sharing client adopts the resulting cookie.
#include "platform/concurrency/Task.hpp"
#include "sign-in/WebPasskeyCallbackRouter.hpp"
#include "sign-in/ZorvanePasskeyError.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"
#include "support/ShareClientFixture.hpp"
#include "support/TestGate.hpp"
#include "support/TestSystemBrowser.hpp"
#include "support/ZorvanePasskeyLoginRoutes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr const char* kExchangePath = "/api/auth/app/passkey/exchange";

// Fixture in which the test thread plays the user: signIn() runs in a Task while the test steers
// the browser, gives up or starts another attempt. The page, the code and the exchange come from
// the routes installed on the fixture's server, and the callback gets back to the client through
// the shared router.
class WebPasskeySignInTest : public ShareClientFixture {
protected:
    // The space "s1" and the approval belong to the same account, so a session won by signing in
    // can be traced to that account and to what it may see.
    WebPasskeySignInTest() {
        server.setSpaces("acct-1", nlohmann::json::parse(R"([{"id":"s1","name":"Trips","type":"album","role":"editor"}])"));
        routes.approve("acct-1");
    }

    // The sign-in's outcome: the cookie, or the passkey error's description.
    struct Outcome {
        std::optional<HttpCookie> cookie;
        std::optional<ZorvanePasskeyError> error;
    };
    // Takes the task's result and turns a passkey error into a value the test can inspect, so
    // exactly one of the two fields is set. An exception of another type is not caught here and
    // fails the test.
    static Outcome outcomeOf(Task<HttpCookie>& task) {
        try {
            return {task.value(), std::nullopt};
        } catch (const ZorvanePasskeyError& error) {
            return {std::nullopt, error};
        }
    }
    Task<HttpCookie> startSignIn() {
        return Task<HttpCookie>([this] { return passkeyClient.signIn(); });
    }
    // For sign-ins that must fail: an unexpected cookie is recorded as a failure, and the returned
    // "(no error)" then makes the caller's text comparison fail too.
    std::string errorText(Task<HttpCookie> task) {
        const auto outcome = outcomeOf(task);
        EXPECT_FALSE(outcome.cookie) << "signed in where it should have failed";
        return outcome.error ? outcome.error->errorDescription() : std::string("(no error)");
    }
    std::size_t requestsTo(std::string_view host) {
        std::size_t count = 0;
        for (const auto& request : server.http().requests()) count += request.host == host;
        return count;
    }
    std::size_t exchangeRequests() { return server.http().requestsTo("POST", kExchangePath).size(); }

    // Declaration order matters for these members: the browser is built with the router, and the
    // client with both, so each must exist before the one that uses it. Destruction runs the other
    // way and takes the client first.
    ZorvanePasskeyLoginRoutes routes{server};
    WebPasskeyCallbackRouter router;
    TestSystemBrowser browser{server.sessionConfiguration(), router};
    ZorvaneWebPasskeyLoginClient passkeyClient{server.origin(), browser, server.sessionConfiguration(), router};
};

TEST_F(WebPasskeySignInTest, SignsInThroughTheBrowserAndTheSharingClientAdoptsTheSession) {
    auto task = startSignIn();
    const auto outcome = outcomeOf(task);
    ASSERT_TRUE(outcome.cookie) << outcome.error->what();
    EXPECT_FALSE(passkeyClient.hasActiveAttempt());

    // The page got a fresh state and an S256 challenge of the verifier the exchange later sent.
    ASSERT_EQ(browser.openedURLs().size(), 1u);
    const Url page = Url::parse(browser.openedURLs()[0]);
    EXPECT_EQ(page.path(), "/auth/passkey");
    const auto items = page.queryItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].first, "state");
    // 32 bytes in unpadded base64url make 43 characters, since 256 bits at 6 bits a character need
    // 42.67, rounded up. The code verifier below has the same length.
    EXPECT_EQ(items[0].second.size(), 43u);
    EXPECT_EQ(items[1].first, "code_challenge");
    EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"code_challenge_method", "S256"}));
    EXPECT_EQ(items[3], (std::pair<std::string, std::string>{"redirect_uri", "zorvane.kestrune:/auth/passkey"}));

    const auto exchanges = routes.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_FALSE(exchanges[0].hadCookie);
    EXPECT_EQ(exchanges[0].codeVerifier.size(), 43u);
    // The challenge the server stored for this code must be the one in the page's URL, and the
    // next check derives it again from the verifier. Together they tie the page, the code and the
    // exchange to a single attempt.
    EXPECT_EQ(routes.issuedChallenges().at(exchanges[0].code), items[1].second);
    EXPECT_EQ(ZorvaneWebPasskeyLoginClient::codeChallenge(exchanges[0].codeVerifier), items[1].second);

    EXPECT_EQ(outcome.cookie->value, exchanges[0].sessionValue);
    EXPECT_TRUE(outcome.cookie->secure && outcome.cookie->httpOnly && outcome.cookie->hostOnly);
    // The cookie's value is looked up among the server's own sessions, which shows it belongs to
    // the account approved in the fixture and is not merely well formed.
    EXPECT_EQ(server.session(outcome.cookie->value)->accountID, "acct-1");

    auto shareClient = makeClient();
    const auto spaces = shareClient->connect(ZorvaneShareSessionSource::cookie(*outcome.cookie));
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0].id, "s1");
}

TEST_F(WebPasskeySignInTest, ANewerSignInEndsTheFirstWhoseLateCallbackChangesNothing) {
    // In this mode the browser loads the page and keeps the callback without handing it to the
    // router, so the first attempt stays open.
    browser.setMode(TestSystemBrowser::Mode::doNothing);
    auto first = startSignIn();
    // The first callback exists only once the page has loaded, so this wait has to come before it
    // is read and before the mode changes.
    ASSERT_TRUE(browser.waitForLoads(1));
    const auto firstCallback = browser.lastCallback();
    ASSERT_TRUE(firstCallback);

    browser.setMode(TestSystemBrowser::Mode::deliver);
    auto second = startSignIn();
    // Nothing has delivered the first callback, so it is the start of the second sign-in that ends
    // this wait.
    const auto firstOutcome = outcomeOf(first);
    ASSERT_TRUE(firstOutcome.error);
    EXPECT_EQ(firstOutcome.error->kind(), ZorvanePasskeyError::Kind::cancelled);
    const auto secondOutcome = outcomeOf(second);
    ASSERT_TRUE(secondOutcome.cookie);

    // The two attempts had their own state and verifier.
    ASSERT_EQ(browser.openedURLs().size(), 2u);
    EXPECT_NE(Url::parse(browser.openedURLs()[0]).queryValue("state"), Url::parse(browser.openedURLs()[1]).queryValue("state"));

    // The first state no longer belongs to an open attempt, so the router reports the callback as
    // not taken. The single exchange counted below is the second sign-in's.
    EXPECT_FALSE(router.deliver(*firstCallback));
    EXPECT_FALSE(passkeyClient.hasActiveAttempt());
    EXPECT_EQ(routes.exchanges().size(), 1u);
}

TEST_F(WebPasskeySignInTest, EveryWayOfGivingUpEndsTheAttemptAsCancelled) {
    struct Way {
        const char* name;
        // Runs once the attempt is open; gets the task to cancel.
        std::function<void(Task<HttpCookie>&)> giveUp;
        // When true, the server holds the page back and the user gives up during the load. When
        // false, the page has loaded but its callback is never delivered, so the client is waiting
        // for the router.
        bool holdPage;
    };
    const Way ways[] = {
        // The sheet is dismissed while the browser is still loading the page.
        {"cancelActiveAttempt", [this](Task<HttpCookie>&) { passkeyClient.cancelActiveAttempt(); }, true},
        {"task cancelled", [](Task<HttpCookie>& task) { task.cancel(); }, false},
        // The user closed the browser's tab, which gives no signal, then pressed "Stop waiting".
        {"stop waiting", [this](Task<HttpCookie>&) { passkeyClient.cancelActiveAttempt(); }, false},
    };
    // The browser counts its loads across all rows, so this running total says which load a row
    // waits for: the second row waits for load 2 before giving up, the third for load 3.
    std::size_t loads = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto gate = std::make_shared<TestGate>();
        if (way.holdPage) {
            server.http().script("GET", "/auth/passkey", {TestFault::hold(gate)});
            browser.setMode(TestSystemBrowser::Mode::deliver);
        } else {
            browser.setMode(TestSystemBrowser::Mode::doNothing);
        }
        auto task = startSignIn();
        if (way.holdPage) {
            // An arrival at the gate proves that the request reached the server while the attempt
            // was open. Waiting for a finished load instead would never end, because the gate is
            // released only after giving up.
            ASSERT_TRUE(gate->waitForArrivals(1));
        } else {
            ASSERT_TRUE(browser.waitForLoads(loads + 1));
        }
        way.giveUp(task);
        const auto outcome = outcomeOf(task);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), ZorvanePasskeyError::Kind::cancelled);
        EXPECT_FALSE(passkeyClient.hasActiveAttempt());
        // A page that answers after the end delivers a callback nobody takes.
        gate->release();
        // For the held page this load can finish only now, after the release. The other rows have
        // already reached their count, so for them the call just moves the total on.
        ASSERT_TRUE(browser.waitForLoads(++loads));
    }
    for (const auto& delivery : browser.deliveries()) EXPECT_FALSE(delivery.taken) << delivery.url;
    EXPECT_EQ(exchangeRequests(), 0u);
}

TEST_F(WebPasskeySignInTest, ABrowserThatCannotShowThePageEndsTheAttemptSayingSo) {
    // Refused at once, or taken and then reported failed (the opener found no browser): either
    // way the wait ends instead of lasting until the user gives up.
    for (const auto mode : {TestSystemBrowser::Mode::failToStart, TestSystemBrowser::Mode::failAfterStart}) {
        SCOPED_TRACE(mode == TestSystemBrowser::Mode::failToStart ? "fails to start" : "fails after start");
        browser.setMode(mode);
        auto task = startSignIn();
        const auto outcome = outcomeOf(task);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), ZorvanePasskeyError::Kind::notHandled);
        EXPECT_EQ(outcome.error->errorDescription(), ZorvanePasskeyError::browserNotOpened().errorDescription());
        EXPECT_FALSE(passkeyClient.hasActiveAttempt());
        // Neither mode gets as far as loading the page, so the server sees no request at all, and
        // the loop can expect zero in both rounds.
        EXPECT_EQ(server.http().requests().size(), 0u);
    }
}

TEST_F(WebPasskeySignInTest, ACallbackThatFailsTheCheckEndsTheAttemptWithoutAnExchange) {
    struct Row {
        // Changes the callback URL on its way from the page to the router, so the rest of the
        // sign-in stays genuine and only the altered part can cause the failure.
        std::function<std::string(const std::string&)> rewrite;
        std::string error;
    };
    // The two texts separate two stages: a URL with the wrong scheme, a host or a fragment is not
    // a passkey callback at all, while one of the right form with a bad query fails validation.
    const std::string unexpected = "The passkey response was invalid: unexpected passkey callback";
    const std::string failed = "The passkey response was invalid: passkey callback validation failed";
    const Row rows[] = {
        {[](const std::string& url) { return url + "&extra=1"; }, failed},
        {[](const std::string& url) { return url + "#fragment"; }, unexpected},
        {[](const std::string& url) { return "zorvane.kestrune://host" + url.substr(std::string("zorvane.kestrune:").size()); },
         unexpected},
        {[](const std::string& url) { return "zorvane.other" + url.substr(std::string("zorvane.kestrune").size()); },
         unexpected},
        {[](const std::string& url) {
             // The code comes before the state in the callback, so the text from "&state=" on is
             // the genuine state. With that kept, the 513-character code is the only thing left to
             // refuse.
             const auto state = url.find("&state=");
             return "zorvane.kestrune:/auth/passkey?code=" + std::string(513, 'c') + url.substr(state);
         },
         failed},
    };
    for (const auto& row : rows) {
        browser.setRewrite(row.rewrite);
        EXPECT_EQ(errorText(startSignIn()), row.error);
        EXPECT_FALSE(passkeyClient.hasActiveAttempt());
    }
    EXPECT_EQ(exchangeRequests(), 0u);
}

TEST_F(WebPasskeySignInTest, AReplayedCodeIsRefused) {
    auto first = startSignIn();
    ASSERT_TRUE(outcomeOf(first).cookie);
    const std::string usedCode = routes.exchanges().at(0).code;

    // The spent code is joined to the new attempt's own state, so the client's callback check
    // passes and the refusal has to come from the server's exchange.
    browser.setRewrite([&](const std::string& url) {
        const auto state = url.find("&state=");
        return "zorvane.kestrune:/auth/passkey?code=" + usedCode + url.substr(state);
    });
    EXPECT_EQ(errorText(startSignIn()), "Passkey request failed: invalid_grant");
    const auto exchanges = routes.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[1].code, usedCode);
    // The server recorded the second exchange but made no session for it, so the code bought only
    // the first one.
    EXPECT_TRUE(exchanges[1].sessionValue.empty());
}

TEST_F(WebPasskeySignInTest, ExchangeAnswersThatAreNoSessionFail) {
    const std::string elsewhere = server.http().elsewhereOrigin().toString() + std::string(kExchangePath).substr(1);
    struct Row {
        // A fault replaces the server's whole answer to the exchange, while cookieLine leaves the
        // real exchange in place and changes just the Set-Cookie line. No row uses both.
        std::optional<TestFault> fault;
        std::function<std::string(const std::string&)> cookieLine;
        std::string error;
    };
    // A refusal shows the code found under "detail" in the JSON body. When that is absent, or the
    // body is HTML or empty, the text falls back to the status, as in "HTTP 400".
    const Row rows[] = {
        {TestFault::answer(400, R"({"detail":{"code":"invalid_grant"}})"), {}, "Passkey request failed: invalid_grant"},
        {TestFault::answer(400, R"({"detail":{}})"), {}, "Passkey request failed: HTTP 400"},
        {TestFault::answer(500, "<html>down</html>"), {}, "Passkey request failed: HTTP 500"},
        {TestFault::answer(500), {}, "Passkey request failed: HTTP 500"},
        {TestFault::answer(200, "{}"), {}, "The server verified the passkey but did not issue a session."},
        {std::nullopt,
         [](const std::string& value) { return "__Host-zorvane_session=" + value + "; Path=/; Secure"; },
         "The passkey response was invalid: session cookie origin is invalid"},
        {std::nullopt, [](const std::string&) { return "__Host-zorvane_session=; Path=/; Secure; HttpOnly"; },
         "The passkey response was invalid: session cookie origin is invalid"},
        // The parser drops a "__Host-" cookie with a Domain.
        {std::nullopt,
         [](const std::string& value) {
             return "__Host-zorvane_session=" + value + "; Domain=share.kestrune.test; Path=/; Secure; HttpOnly";
         },
         "The server verified the passkey but did not issue a session."},
        // Followed, a 307 would carry the code and its verifier to the other host.
        {TestFault::redirect(elsewhere, 307), {}, "The passkey response was invalid: unexpected response origin"},
        {TestFault::redirect(std::string(kExchangePath) + "/again", 308), {}, "Passkey request failed: HTTP 308"},
    };
    for (const auto& row : rows) {
        if (row.fault) server.http().script("POST", kExchangePath, {*row.fault});
        // Set for every row, also when empty, so that no row inherits the cookie line of the one
        // before.
        routes.setSessionCookieLine(row.cookieLine);
        EXPECT_EQ(errorText(startSignIn()), row.error);
    }
    EXPECT_EQ(requestsTo(HttpsTestServer::elsewhereHost), 0u);
    // Ten rows must give ten exchanges: a failed exchange is not repeated, not even after a 500,
    // because a code is good for one use.
    EXPECT_EQ(exchangeRequests(), std::size(rows));
}

}  // namespace
