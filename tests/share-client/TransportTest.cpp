// The authenticated transport and the request executor against the HTTPS test server.
#include "support/ShareClientFixture.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "platform/net/HttpTransportError.hpp"
#include "support/HangGuard.hpp"

#include <mutex>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// Adds a POST route that records the CSRF token of each request its handler receives, so tests can
// compare what arrived with what the caller set. Some tests call the transport's send() directly,
// others go through the client's executor with executeOn().
class TransportTest : public ShareClientFixture {
protected:
    TransportTest() {
        server.mutatingRoute("POST", "/api/test/touch",
                             [this](const ZorvaneTestServer::Session&, const TestRequest& request, TestResponse& response) {
                                 std::lock_guard lock(tokensMutex);
                                 // A request without the header is recorded as an empty string, so
                                 // it still counts as one entry in the list.
                                 tokensSeen.push_back(request.headers.value("X-CSRF-Token").value_or(""));
                                 response.setJson({{"ok", true}});
                             });
    }

    // Runs one executor call inside a request scope of the transport. Methods other than GET carry
    // the two bytes of an empty JSON object as their body. The attempts value is the executor's
    // whole budget, not the number of extra tries.
    std::vector<std::uint8_t> executeOn(ZorvaneShareClient& client, const std::string& method, const std::string& path,
                                        const HttpHeaders& headers, int attempts) {
        return client.authenticatedTransport().withRequestScope([&] {
            std::optional<std::vector<std::uint8_t>> body;
            if (method != "GET") body = std::vector<std::uint8_t>{'{', '}'};
            return client.execute(server.http().url(path), method, body, headers, attempts);
        });
    }

    // Returns a copy taken under the lock, so a test can compare it while server handlers may
    // still be adding entries.
    std::vector<std::string> tokens() {
        std::lock_guard lock(tokensMutex);
        return tokensSeen;
    }

    std::mutex tokensMutex;
    std::vector<std::string> tokensSeen;
};

}  // namespace

// Three senders need a token at the same moment and none is known yet. One of them starts the
// identity fetch and the others have to wait for its result, so the server sees one GET and three
// POSTs with the same token.
TEST_F(TransportTest, ConcurrentCallersOfOneGenerationShareOneIdentityFetch) {
    auto client = makeClient();
    auto& transport = client->authenticatedTransport();
    const std::string value = server.signIn("acct-1");
    // Only the cookie is put in place, without connecting, so the transport has a session but
    // still has to fetch its identity.
    transport.session()->cookieStore()->setCookie(server.sessionCookie(value));

    auto gate = server.http().makeGate();
    // Three holds are scripted although one fetch is expected. A surplus fetch would then also
    // stop at the gate and be counted, instead of being answered unnoticed.
    server.http().script("GET", "/api/me", {TestFault::hold(gate), TestFault::hold(gate), TestFault::hold(gate)});
    std::vector<std::unique_ptr<Task<int>>> senders;
    for (int i = 0; i < 3; ++i) {
        senders.push_back(std::make_unique<Task<int>>([&] {
            HttpRequest request("POST", server.http().url("/api/test/touch"));
            request.headers.set("X-CSRF-Token", "placeholder");
            return transport.send(std::move(request)).status;
        }));
    }
    ASSERT_TRUE(gate->waitForArrivals(1));
    // This wait is meant to time out, so a passing run spends the full 300 ms here. The gate stays
    // closed meanwhile, which keeps the first fetch outstanding while the other senders arrive.
    EXPECT_FALSE(gate->waitForArrivals(2, 300ms)) << "a second identity fetch was started";
    // Has to come before value() is asked for, since the senders cannot finish while the fetch is
    // held.
    gate->release();
    for (auto& sender : senders) EXPECT_EQ(sender->value(), 200);

    EXPECT_EQ(server.http().requestsTo("GET", "/api/me").size(), 1u);
    EXPECT_EQ(tokens(), std::vector<std::string>(3, server.csrfToken(value)));
    EXPECT_EQ(transport.accountID(), "acct-1");
    EXPECT_EQ(transport.username(), "Ada") << "the user name is trimmed";
}

// A reset while an identity fetch is outstanding must cancel the caller waiting for it, so that an
// answer for the old generation is not taken as the identity of the new one.
TEST_F(TransportTest, AnIdentityFetchEndsWithItsGeneration) {
    auto client = makeClient();
    auto& transport = client->authenticatedTransport();
    const std::string value = server.signIn("acct-1");
    transport.session()->cookieStore()->setCookie(server.sessionCookie(value));

    auto gate = server.http().makeGate();
    server.http().script("GET", "/api/me", {TestFault::hold(gate)});
    Task<void> waiting([&] { transport.refreshIdentity(); });
    // Makes sure the fetch has reached the server, so the reset hits a request in flight and not
    // one that has yet to start.
    ASSERT_TRUE(gate->waitForArrivals(1));
    transport.reset();
    // Checked while the gate is still closed: the cancellation must come from the reset and not
    // from an answer. The gate is released afterwards so the held request can end on the server.
    EXPECT_THROW(waiting.value(), CancellationError);
    gate->release();

    // The next fetch belongs to the new generation (whose session has no cookie yet).
    transport.session()->cookieStore()->setCookie(server.sessionCookie(value));
    transport.refreshIdentity();
    EXPECT_EQ(transport.csrfToken(), server.csrfToken(value));
    EXPECT_EQ(transport.generation(), 1u);
}

// Each row has one defect and is otherwise usable, so the expected error can be tied to that
// defect. Only an identity for a different account ends the session; an unreadable or incomplete
// answer fails the call and leaves the session as it was.
TEST_F(TransportTest, IdentityAnswersThatCannotBeUsed) {
    struct Case {
        const char* name;
        std::string body;
        ZorvaneShareError::Kind kind;
        std::string text;
        bool endsSession;
    };
    const std::vector<Case> cases = {
        {"not JSON", "<html>", ZorvaneShareError::Kind::invalidResponse, "session identity is invalid", false},
        {"id of the wrong type", R"({"id":7,"csrf":"t"})", ZorvaneShareError::Kind::invalidResponse,
         "session identity is invalid", false},
        {"empty id", R"({"id":"","csrf":"t"})", ZorvaneShareError::Kind::invalidResponse, "missing account identity",
         false},
        {"no token", R"({"id":"acct-1","username":"Ada"})", ZorvaneShareError::Kind::csrfMissing, "", false},
        {"empty token", R"({"id":"acct-1","csrf":""})", ZorvaneShareError::Kind::csrfMissing, "", false},
        {"another account", R"({"id":"acct-2","csrf":"t"})", ZorvaneShareError::Kind::notAuthenticated, "", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto client = makeClient();
        connectWithNewSession(*client);
        auto& transport = client->authenticatedTransport();
        // Read after connecting, so the comparison below counts only what refreshIdentity()
        // changes: plus 1 for the row with another account, plus 0 for the others.
        const auto generation = transport.generation();
        server.http().script("GET", "/api/me", {TestFault::answer(200, testCase.body)});
        try {
            transport.refreshIdentity();
            ADD_FAILURE() << "accepted";
        } catch (const ZorvaneShareError& error) {
            EXPECT_EQ(error.kind(), testCase.kind);
            EXPECT_EQ(error.text(), testCase.text);
        }
        EXPECT_EQ(transport.isInvalidated(), testCase.endsSession);
        EXPECT_EQ(transport.generation(), generation + (testCase.endsSession ? 1 : 0));
    }
}

// The POST count adds up over the three steps: 1 for the accepted request, 2 for the one rejected
// and resent, and 2 for the one rejected twice, which gives 1, 3 and then 5.
TEST_F(TransportTest, CsrfTokenIsStampedRefreshedOnceAndASecondRejectionSignsOut) {
    auto client = makeClient();
    const std::string value = connectWithNewSession(*client);
    auto& transport = client->authenticatedTransport();
    const HttpHeaders stamped{{"X-CSRF-Token", "caller-value"}};

    executeOn(*client, "POST", "/api/test/touch", stamped, 1);
    const std::string firstToken = server.csrfToken(value);
    EXPECT_EQ(tokens(), std::vector<std::string>{firstToken}) << "the transport's token replaces the caller's";
    // The count covers connecting as well as the first POST, so one identity fetch serves both.
    EXPECT_EQ(server.http().requestsTo("GET", "/api/me").size(), 1u);

    // One rejection: the token is refreshed once and the request sent once more.
    server.rejectNextCsrfChecks(1);
    executeOn(*client, "POST", "/api/test/touch", stamped, 1);
    const std::string renewedToken = server.csrfToken(value);
    EXPECT_NE(renewedToken, firstToken);
    EXPECT_EQ(server.http().requestsTo("POST", "/api/test/touch").size(), 3u);
    EXPECT_EQ(server.http().requestsTo("GET", "/api/me").size(), 2u);
    EXPECT_EQ(tokens().back(), renewedToken);
    EXPECT_EQ(transport.csrfToken(), renewedToken);

    // A rejection that survives the resend ends the session, once.
    ASSERT_EQ(vaultValue(), value);
    const auto generation = transport.generation();
    // Two rejections use up the first send and its resend. The budget of 5 attempts passed below
    // must not add more, because a CSRF rejection is handled apart from the executor's retries.
    server.rejectNextCsrfChecks(2);
    EXPECT_EQ(errorKind([&] { executeOn(*client, "POST", "/api/test/touch", stamped, 5); }),
              ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_EQ(server.http().requestsTo("POST", "/api/test/touch").size(), 5u) << "never more than one resend";
    EXPECT_TRUE(transport.isInvalidated());
    EXPECT_EQ(transport.generation(), generation + 1);
    // Lets work queued for the main thread run before the callback is counted; checking earlier
    // could miss a call or a duplicate.
    drainMain();
    EXPECT_EQ(sessionInvalidatedCalls, 1);
    EXPECT_FALSE(vaultValue()) << "the client's saved session is cleared";

    // Nothing reaches the network afterwards.
    const auto sent = server.http().requests().size();
    EXPECT_EQ(errorKind([&] { executeOn(*client, "GET", "/api/spaces", {}, 2); }),
              ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_EQ(server.http().requests().size(), sent);
}

// The token replacement and the sign-out on 401 apply to the server's own origin. A 401 from the
// media host is reported as an ordinary bad response with the server's text, and the session goes
// on.
TEST_F(TransportTest, RequestsToOtherHostsAreSentUnchangedAndTheir401IsNoSignOut) {
    auto client = makeClient();
    connectWithNewSession(*client);
    server.http().routeOn(std::string(HttpsTestServer::mediaHost), "GET", "/media/x",
                          [](const TestRequest&, TestResponse& response) {
                              response.setJson({{"detail", "media signature expired"}}, 401);
                          });
    HttpRequest request("GET", server.http().mediaOrigin().resolve("/media/x"));
    // On the server's own origin this value would be replaced by the transport's token; here it
    // must arrive as the caller wrote it.
    request.headers.set("X-CSRF-Token", "caller-value");
    try {
        client->authenticatedTransport().send(std::move(request));
        FAIL() << "a 401 must fail";
    } catch (const ZorvaneShareError& error) {
        EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::badResponse);
        EXPECT_EQ(error.status(), 401);
        EXPECT_EQ(error.text(), "media signature expired");
    }
    EXPECT_FALSE(client->authenticatedTransport().isInvalidated());
    const auto received = server.http().requestsTo("GET", "/media/x");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].headers.value("X-CSRF-Token"), "caller-value");
    EXPECT_FALSE(received[0].cookie(ZorvaneTestServer::sessionCookieName)) << "the session cookie stays on its host";
}

// A server can say that a session is over with a 401 or by sending the client to its login page,
// and the redirect may be followed or handed back. Every row must end in the same state:
// notAuthenticated, one new generation, one callback and an empty vault.
TEST_F(TransportTest, SignedOutAnswersEndTheSessionOnce) {
    struct Case {
        const char* name;
        // Runs after connecting, because expiring a session needs its cookie value. Rows that
        // script an answer ignore the argument.
        std::function<void(const std::string& value)> arrange;
        RedirectPolicy redirects;
    };
    const std::vector<Case> cases = {
        {"401", [&](const std::string& value) { server.expireSession(value); }, RedirectPolicy::follow},
        {"redirect followed to the login page",
         [&](const std::string& value) {
             server.setSignedOutAnswer(ZorvaneTestServer::SignedOutAnswer::redirectToLogin);
             server.expireSession(value);
         },
         RedirectPolicy::follow},
        {"redirect to the login page handed back",
         [&](const std::string&) { server.http().script("GET", "/api/spaces", {TestFault::redirectToLogin()}); },
         RedirectPolicy::returnRedirect},
        {"login page with a trailing slash",
         [&](const std::string&) { server.http().script("GET", "/api/spaces", {TestFault::redirect("/login/")}); },
         RedirectPolicy::follow},
        {"absolute redirect to the login page",
         [&](const std::string&) {
             server.http().script("GET", "/api/spaces", {TestFault::redirect(server.http().url("/login").toString(), 303)});
         },
         RedirectPolicy::returnRedirect},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.http().clearLog();
        // The server and the call counter are shared by all rows, and the second row changes the
        // signed-out answer, so they are put back before each new client.
        server.setSignedOutAnswer(ZorvaneTestServer::SignedOutAnswer::unauthorized);
        sessionInvalidatedCalls = 0;
        auto client = makeClient();
        const std::string value = connectWithNewSession(*client);
        auto& transport = client->authenticatedTransport();
        const auto generation = transport.generation();
        testCase.arrange(value);

        // Later requests see the ended session too; it ends once.
        auto send = [&] {
            return errorKind([&] {
                transport.withRequestScope([&] {
                    HttpRequest request("GET", server.http().url("/api/spaces"));
                    request.redirects = testCase.redirects;
                    transport.send(std::move(request));
                });
            });
        };
        EXPECT_EQ(send(), ZorvaneShareError::Kind::notAuthenticated);
        EXPECT_TRUE(transport.isInvalidated());
        EXPECT_EQ(transport.generation(), generation + 1);
        // The scripted rows hold a single answer, already used by the first send. This second
        // failure therefore comes from the session having ended, and it must not raise the
        // generation again.
        EXPECT_EQ(send(), ZorvaneShareError::Kind::notAuthenticated);
        EXPECT_EQ(transport.generation(), generation + 1);
        drainMain();
        EXPECT_EQ(sessionInvalidatedCalls, 1);
        // The saved session is checked only after the client's cookie cleanup has finished, since
        // reading the vault earlier could still find the old value.
        client->waitForCookieCleanup();
        EXPECT_FALSE(vaultValue());
        // Removes unused scripted answers so they cannot reach the next row's client.
        server.http().clearScripts();
    }
}

// Retries cover a 503 and a dropped connection, not a 404. The wait starts at 750 ms and doubles,
// so 5 attempts have 4 waits between them: 750 ms, 1.5 s, 3 s and 6 s. No wait follows the last
// attempt.
TEST_F(TransportTest, ExecutorRetriesWithinItsBudgetAndBacksOffOnTheClock) {
    struct Case {
        const char* name;
        std::vector<TestFault> script;
        int attempts;
        std::size_t expectedRequests;
        std::vector<Duration> expectedSleeps;
        std::string outcome;  // "ok", "503", "404", "network"
    };
    // When a row's script runs out, the normal route answers. The first row has one scripted 503,
    // so its second request succeeds, while the second row scripts a 503 for both attempts.
    const std::vector<Case> cases = {
        {"503 then 200", {TestFault::answer(503, "busy")}, 2, 2, {750ms}, "ok"},
        {"503 twice", {TestFault::answer(503, "busy"), TestFault::answer(503, "busy")}, 2, 2, {750ms}, "503"},
        {"404 is not retried", {TestFault::answer(404, R"({"detail":{"message":"No such space"}})")}, 5, 1, {}, "404"},
        {"dropped connections", {TestFault::drop()}, 2, 2, {750ms}, "network"},
        {"dropped on every attempt", {TestFault::drop()}, 5, 5, {750ms, 1500ms, 3s, 6s}, "network"},
        {"a budget of zero is one attempt", {TestFault::answer(503, "busy")}, 0, 1, {}, "503"},
    };
    // One client serves all rows, so no row may end its session; the check after the loop confirms
    // that.
    auto client = makeClient();
    connectWithNewSession(*client);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.http().clearLog();
        // A dropped connection keeps dropping: libcurl may resend once on a fresh connection by itself.
        const bool drops = testCase.script.front().kind == TestFault::Kind::drop;
        server.http().script("GET", "/api/spaces", testCase.script, drops);
        // The clock keeps the sleeps of all rows in one list. Remembering its length here lets the
        // comparison below take only those added by this row.
        const auto sleepsBefore = clock.sleeps().size();
        const std::string outcome = runAdvancing<std::string>([&]() -> std::string {
            try {
                const auto body = executeOn(*client, "GET", "/api/spaces", {}, testCase.attempts);
                // "empty" matches no expected outcome, so a success without a body fails the row.
                return body.empty() ? "empty" : "ok";
            } catch (const ZorvaneShareError& error) {
                return std::to_string(error.status());
            } catch (const HttpTransportError&) {
                return "network";
            }
        });
        EXPECT_EQ(outcome, testCase.outcome);
        const auto requests = server.http().requestsTo("GET", "/api/spaces").size();
        if (drops) {
            EXPECT_GE(requests, testCase.expectedRequests);
            // Allows for one resend inside libcurl per attempt: 2 attempts may show as 2 to 4
            // requests, and 5 attempts as 5 to 10. The recorded sleeps are still compared exactly.
            EXPECT_LE(requests, 2 * testCase.expectedRequests);
        } else {
            EXPECT_EQ(requests, testCase.expectedRequests);
        }
        const auto sleeps = clock.sleeps();
        EXPECT_EQ(std::vector<Duration>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), sleeps.end()),
                  testCase.expectedSleeps);
        server.http().clearScripts();
    }
    EXPECT_FALSE(client->authenticatedTransport().isInvalidated());
}

// Every call here has a budget of 5 attempts, so each count of one request shows that the executor
// stopped by choice and not because it had no attempts left.
TEST_F(TransportTest, ExecutorNeverRetriesACancellationOrASignedOutAnswer) {
    auto client = makeClient();
    const std::string value = connectWithNewSession(*client);
    server.http().clearLog();

    // Cancelled during the back-off wait: no further request.
    server.http().script("GET", "/api/spaces", {TestFault::answer(503, "busy")}, true);
    Task<void> waiting([&] { executeOn(*client, "GET", "/api/spaces", {}, 5); });
    // A recorded sleep means the first 503 has been handled and the executor is in its back-off,
    // so the cancel below lands in the wait and not in the request.
    ASSERT_TRUE(clock.waitForSleeps(1, kHangGuard));
    waiting.cancel();
    EXPECT_THROW(waiting.value(), CancellationError);
    EXPECT_EQ(server.http().requestsTo("GET", "/api/spaces").size(), 1u);
    server.http().clearScripts();

    // Cancelled while the answer is outstanding.
    server.http().clearLog();
    auto gate = server.http().makeGate();
    server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
    Task<void> held([&] { executeOn(*client, "GET", "/api/spaces", {}, 5); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    held.cancel();
    // The answer is still held, so the cancellation has to end the outstanding request by itself.
    // The gate is opened only afterwards.
    EXPECT_THROW(held.value(), CancellationError);
    gate->release();
    EXPECT_EQ(server.http().requestsTo("GET", "/api/spaces").size(), 1u);
    // The one sleep is left from the first part of this test, as the clock's list is not cleared
    // in between.
    EXPECT_TRUE(clock.sleeps().size() == 1u) << "no back-off after a cancellation";

    // A 401 with attempts left: one request, the session ends.
    server.http().clearLog();
    server.expireSession(value);
    EXPECT_EQ(errorKind([&] { executeOn(*client, "GET", "/api/spaces", {}, 5); }),
              ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_EQ(server.http().requestsTo("GET", "/api/spaces").size(), 1u);
    EXPECT_EQ(clock.sleeps().size(), 1u);
}

// Rows show where the message is taken from: a string in detail.message, detail.code, a top-level
// message or detail itself. A value of the wrong type is passed over, as with the number 5, but an
// empty string counts as a message. A body that is not a JSON object is used as plain text, cut to
// 500 characters.
TEST_F(TransportTest, FailedAnswersCarryTheServersMessageByOneRule) {
    // At 600 characters this is longer than the 500 that are kept, so the expected substr()
    // differs from the body sent.
    const std::string html(600, 'h');
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string message;
    };
    // The cut applies to raw bodies only: a message of 4000 characters inside an error object
    // comes through whole. In the invalid UTF-8 row each of the two bad bytes becomes one U+FFFD,
    // written EF BF BD, and the valid "ok" stays.
    const std::vector<Case> cases = {
        {"detail message", 404, R"({"detail":{"message":"x","code":"y"}})", "x"},
        {"detail code", 404, R"({"detail":{"code":"y"}})", "y"},
        {"top-level message", 409, R"({"message":"z","detail":{"message":5}})", "z"},
        {"detail as a string", 400, R"({"detail":"text"})", "text"},
        {"empty message kept", 400, R"({"message":""})", ""},
        {"plain text", 500, "oops", "oops"},
        {"JSON that is not an object", 400, R"(["a"])", R"(["a"])"},
        {"long HTML", 400, html, html.substr(0, 500)},
        // Only the start of a long error body is kept; an error object of ordinary size still reads whole.
        {"HTML far beyond what is kept", 500, std::string(8 << 20, 'h'), html.substr(0, 500)},
        {"a long message", 400, R"({"detail":{"message":")" + std::string(4000, 'm') + R"("}})", std::string(4000, 'm')},
        {"empty body", 400, "", ""},
        {"invalid UTF-8", 400, "\xff\xfeok", "\xEF\xBF\xBD\xEF\xBF\xBDok"},
        {"a 3xx that reaches the executor", 300, R"({"detail":"moved"})", "moved"},
    };
    auto client = makeClient();
    connectWithNewSession(*client);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.http().script("GET", "/api/spaces", {TestFault::answer(testCase.status, testCase.body)});
        try {
            // A single attempt, so the scripted answer is the one reported, even for a status the
            // executor might otherwise retry.
            executeOn(*client, "GET", "/api/spaces", {}, 1);
            ADD_FAILURE() << "accepted";
        } catch (const ZorvaneShareError& error) {
            EXPECT_EQ(error.kind(), ZorvaneShareError::Kind::badResponse);
            EXPECT_EQ(error.status(), testCase.status);
            EXPECT_EQ(error.text(), testCase.message);
        }
        server.http().clearScripts();
    }
}

// Reserved characters in an identifier or query value must be percent-encoded, so they cannot add
// a path segment, start a query or add a parameter. The slash in "a/b?c#d" becomes %2F, and the
// ampersand in "x&y=z" becomes %26.
TEST_F(TransportTest, IdentifiersAndQueryValuesCannotChangeTheRequestsShape) {
    auto client = makeClient();
    connectWithNewSession(*client);
    std::vector<std::string> seen;
    server.authenticatedRoute("GET", "/api/spaces/([^/]+)/items",
                              [&](const ZorvaneTestServer::Session&, const TestRequest& request, TestResponse& response) {
                                  // Joins the captured identifier and the parameter into one
                                  // string, with "-" for a missing parameter. The capture allows
                                  // no slash, so a match shows that the identifier travelled as
                                  // one segment and was decoded afterwards.
                                  seen.push_back(request.captures.at(0) + "|" + request.param("parent_id").value_or("-"));
                                  response.setJson({{"items", nlohmann::json::array()}});
                              });
    const Url url = client->apiURL({"api", "spaces", "a/b?c#d", "items"}, {{"parent_id", "x&y=z"}});
    EXPECT_EQ(url.path(), "/api/spaces/a%2Fb%3Fc%23d/items");
    EXPECT_EQ(url.query(), "parent_id=x%26y%3Dz");
    const auto items = client->items("a/b?c#d", "x&y=z");
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(seen, std::vector<std::string>{"a/b?c#d|x&y=z"});

    // Encoding cannot protect these values: dots are ordinary URL characters, and dot segments are
    // removed when a path is normalised. With "..", /api/spaces/../items would become /api/items,
    // so apiURL() throws before a request is made.
    for (const char* unusable : {"", ".", ".."}) {
        SCOPED_TRACE(unusable);
        EXPECT_EQ(errorKind([&] { client->apiURL({"api", "spaces", unusable, "items"}); }),
                  ZorvaneShareError::Kind::invalidResponse);
    }
}
