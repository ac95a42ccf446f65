/*
 * Sends requests through an HttpSession to an HTTPS server on this machine and checks both ends:
 * the answer or error the caller gets, and the server's log of what arrived. A test registers
 * routes or scripted faults first, sends, and then reads the log. Where it needs other limits,
 * trust, cookies or a proxy, it changes a copy of the server's session configuration and builds
 * another session from it. Tests about requests in flight use a gate: they wait for the arrivals,
 * then cancel or invalidate, and release the gate last. The final test covers the header list
 * alone, without a server.
 */
#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/Task.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/net/HttpSession.hpp"
#include "support/ConnectTestProxy.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestSessionState.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so routes, cookies and log entries do not carry
// over. Assertions on the size of the whole log or cookie store depend on that.
class HttpSessionTest : public ::testing::Test {
protected:
    HttpSessionTest() {
        // Answers with method, path and body separated by spaces. The query is left out, and an
        // empty body leaves a trailing space: a GET of /echo/m gives "GET /echo/m ". Tests compare
        // this text to see which method and body arrived after redirects.
        server.route("*", "/echo(/.*)?", [](const TestRequest& request, TestResponse& response) {
            response.setText(request.method + " " + request.path + " " + request.body);
            // The same name is added twice so that tests can tell whether repeated fields stay
            // separate and in order.
            response.headers.add("X-Multi", "one");
            response.headers.add("X-Multi", "two");
        });
    }

    // Returns whatever status arrives, a 404 included. Transport errors pass through to the test.
    HttpResponse get(const std::string& pathAndQuery, RedirectPolicy redirects = RedirectPolicy::follow) {
        HttpRequest request("GET", server.url(pathAndQuery));
        request.redirects = redirects;
        return session->send(request);
    }

    // Catches transport errors alone. An exception of another type leaves the helper and fails the
    // test, so a wrong error type is not mistaken for a wrong kind.
    HttpTransportError::Kind failureOf(const HttpRequest& request) {
        try {
            session->send(request);
        } catch (const HttpTransportError& error) {
            return error.kind();
        }
        // Reached when the request was answered. The failure is recorded without ending the test,
        // and the kind returned next is just a value for the caller's comparison.
        ADD_FAILURE() << "expected a transport error";
        return HttpTransportError::Kind::other;
    }

    // Declared first so it outlives every session that talks to it.
    HttpsTestServer server;
    // Held by pointer so that a test can replace it with a session of another configuration while
    // get and failureOf go on using the same member.
    std::unique_ptr<HttpSession> session = std::make_unique<HttpSession>(server.sessionConfiguration());
};

}  // namespace

TEST_F(HttpSessionTest, SendsMethodsHeadersAndBodiesAndReadsTheAnswer) {
    HttpRequest post("POST", server.url("/echo/a?x=1"));
    post.headers.add("X-Custom", "value");
    post.headers.add("Content-Type", "application/json");
    post.setBody(std::string_view(R"({"k":1})"));
    const HttpResponse answer = session->send(post);
    EXPECT_EQ(answer.status, 200);
    // The answer's address keeps the query, although the echoed text shows the path alone.
    EXPECT_EQ(answer.url, server.url("/echo/a?x=1"));
    EXPECT_EQ(answer.bodyText(), R"(POST /echo/a {"k":1})");
    // The names are asked for in another case than the server wrote them, here and in the next
    // check, because lookups must ignore case.
    EXPECT_EQ(answer.headers.values("x-multi"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(answer.headers.value("CONTENT-TYPE"), "text/plain");

    // The log is searched by path without the query, which is kept in a field of its own.
    const auto received = server.requestsTo("POST", "/echo/a");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].query, "x=1");
    EXPECT_EQ(received[0].host, "share.kestrune.test");
    EXPECT_EQ(received[0].headers.value("X-Custom"), "value");
    EXPECT_EQ(received[0].headers.value("Content-Type"), "application/json");
    EXPECT_EQ(received[0].headers.value("User-Agent"), "Kestrune");
    // With an Expect field the client could wait for an interim answer before it sends the body,
    // which would delay uploads.
    EXPECT_FALSE(received[0].headers.contains("Expect"));

    // No body type is invented, bodiless writes say Content-Length: 0, other methods pass through.
    HttpRequest bare("PUT", server.url("/echo/b"));
    bare.setBody(std::string_view("raw"));
    EXPECT_EQ(session->send(bare).bodyText(), "PUT /echo/b raw");
    EXPECT_FALSE(server.requestsTo("PUT", "/echo/b").at(0).headers.contains("Content-Type"));
    EXPECT_EQ(session->send(HttpRequest("POST", server.url("/echo/c"))).bodyText(), "POST /echo/c ");
    EXPECT_EQ(server.requestsTo("POST", "/echo/c").at(0).headers.value("Content-Length"), "0");
    // These requests have no body, so the expected text ends with the space that follows the path.
    for (const std::string method : {"PATCH", "DELETE", "OPTIONS"}) {
        EXPECT_EQ(session->send(HttpRequest(method, server.url("/echo/m"))).bodyText(), method + " /echo/m ");
    }
    EXPECT_EQ(session->send(HttpRequest("GET", server.url("/missing"))).status, 404) << "any status is an answer";
}

TEST_F(HttpSessionTest, SendsExactlyTheRequestedRangeOfABodyFile) {
    TemporaryDirectory folder;
    const auto file = folder / "chunk-source";
    // Patterned bytes instead of one repeated value, so that a range read from the wrong offset
    // gives another digest.
    const auto bytes = patternBytes(300'000, 7);
    writeFile(file, bytes);

    HttpRequest chunk("PUT", server.url("/echo/chunk"));
    // Offset and length, not offset and end: 150'000 bytes from 100'000 stop before byte 250'000.
    chunk.body = HttpFileBody{file, 100'000, 150'000};
    session->send(chunk);
    HttpRequest rest("PUT", server.url("/echo/rest"));
    // Without a length the body runs to the end of the file: 300'000 - 250'000 leaves 50'000
    // bytes.
    rest.body = HttpFileBody{file, 250'000, std::nullopt};
    session->send(rest);

    // The log keeps a big body's length and digest, not the body.
    const auto digestOf = [&](std::size_t from, std::size_t to) {
        return hexLower(Sha256::of(std::span(bytes.data() + from, to - from)));
    };
    const auto chunkSent = server.requestsTo("PUT", "/echo/chunk").at(0);
    const auto restSent = server.requestsTo("PUT", "/echo/rest").at(0);
    EXPECT_EQ(chunkSent.bodyLength, 150'000u);
    EXPECT_EQ(chunkSent.bodySha256, digestOf(100'000, 250'000));
    EXPECT_EQ(restSent.bodyLength, 50'000u);
    EXPECT_EQ(restSent.bodySha256, digestOf(250'000, 300'000));
}

TEST_F(HttpSessionTest, RefusesMalformedRequestsBeforeSendingAnything) {
    TemporaryDirectory folder;
    writeFile(folder / "small", std::string(10, 'x'));
    HttpRequest beyond("PUT", server.url("/echo/x"));
    // Six bytes from offset 5 would end at 11, one past the end of a file of 10 bytes.
    beyond.body = HttpFileBody{folder / "small", 5, 6};
    EXPECT_THROW(session->send(beyond), std::filesystem::filesystem_error);
    HttpRequest missing("PUT", server.url("/echo/x"));
    missing.body = HttpFileBody{folder / "absent", 0, std::nullopt};
    EXPECT_THROW(session->send(missing), std::filesystem::filesystem_error);
    // A space inside the method would split the request line in the wrong place. The expectation
    // covers building the request as well as sending it.
    EXPECT_THROW(session->send(HttpRequest("GE T", server.url("/echo/x"))), std::invalid_argument);
    HttpRequest injected("GET", server.url("/echo/x"));
    // A line break in a value would end the field and start a second one. The check happens on
    // add, so the bad value does not get as far as send.
    EXPECT_THROW(injected.headers.add("X-Bad", "a\r\nInjected: 1"), std::invalid_argument);
    EXPECT_THROW(injected.headers.add("Bad Name", "a"), std::invalid_argument);
    // The log is still empty after all the attempts above, so none of them failed halfway through
    // a transfer.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpSessionTest, StoresCookiesFromAnswersAndSendsThemWhereTheyBelong) {
    // One cookie for each scope: the first is bound to the host that set it, "wide" has a Domain
    // and reaches the hosts below it, and "scoped" is limited to paths under /api.
    server.route("GET", "/set", [](const TestRequest&, TestResponse& response) {
        response.setCookie(TestSessionState::setCookieLine("first"));
        response.setCookie("wide=w; Domain=kestrune.test; Path=/; Secure");
        response.setCookie("scoped=s; Path=/api");
    });
    get("/set");
    EXPECT_EQ(session->cookieStore()->allCookies().size(), 3u);

    get("/echo/root");
    // No route answers this path, but the request is logged with its cookies all the same, and
    // those are what the test reads.
    session->send(HttpRequest("GET", server.url("/api/x")));
    session->send(HttpRequest("GET", server.mediaOrigin().resolve("/echo/media")));
    // "scoped" is absent because /echo/root does not lie under /api.
    EXPECT_EQ(server.requestsTo("GET", "/echo/root").at(0).headers.value("Cookie"),
              "__Host-zorvane_session=first; wide=w");
    // The cookie with the longer path goes first, so "scoped" precedes the two with Path=/,
    // although it was stored last.
    EXPECT_EQ(server.requestsTo("GET", "/api/x").at(0).headers.value("Cookie"),
              "scoped=s; __Host-zorvane_session=first; wide=w");
    // The media host shares the parent domain, so it gets the cookie with a Domain and not the one
    // bound to the origin's host.
    EXPECT_EQ(server.requestsTo("GET", "/echo/media").at(0).headers.value("Cookie"), "wide=w");

    // A cookie the caller sets explicitly travels along with the stored ones.
    HttpRequest withOwn("GET", server.url("/echo/own"));
    withOwn.headers.add("Cookie", "given=1");
    session->send(withOwn);
    // The caller's cookie and the stored ones are joined into one field, the caller's first.
    EXPECT_EQ(server.requestsTo("GET", "/echo/own").at(0).headers.value("Cookie"),
              "given=1; __Host-zorvane_session=first; wide=w");

    // A session without cookie handling neither keeps nor sends any.
    auto configuration = server.sessionConfiguration();
    configuration.handlesCookies = false;
    HttpSession plain(configuration);
    EXPECT_EQ(plain.cookieStore(), nullptr);
    // This session is offered the same three cookies before the second request, so the missing
    // Cookie field is not due to an empty offer.
    plain.send(HttpRequest("GET", server.url("/set")));
    plain.send(HttpRequest("GET", server.url("/echo/plain")));
    EXPECT_FALSE(server.requestsTo("GET", "/echo/plain").at(0).headers.contains("Cookie"));
}

TEST_F(HttpSessionTest, SessionStateRoutesSetRotateAndExpireTheSessionCookie) {
    TestSessionState state;
    state.addAccount({"acct-1", "ada"});
    server.route("POST", "/demo/sign-in", [&](const TestRequest&, TestResponse& response) {
        // The cookie holds the value signIn returned, and later requests are matched to the
        // account by that value.
        response.setCookie(TestSessionState::setCookieLine(state.signIn("acct-1")));
    });
    // Each successful visit replaces the session value, so the client must store the new cookie
    // before its next request.
    server.route("GET", "/demo/me", [&](const TestRequest& request, TestResponse& response) {
        const auto current = state.sessionFor(request);
        if (!current) return response.setJson({{"detail", "authentication required"}}, 401);
        // The rotated value serves twice: it goes out as the cookie, and the CSRF token is issued
        // for it. A token issued for the old value would belong to a session the client no longer
        // holds.
        const std::string rotated = state.rotate(current->cookieValue);
        response.setCookie(TestSessionState::setCookieLine(rotated));
        response.setJson({{"id", current->accountId}, {"csrf", state.issueCsrf(rotated)}});
    });
    server.route("POST", "/demo/logout", [&](const TestRequest& request, TestResponse& response) {
        // The token is checked before anything is expired, so a refused logout leaves the session
        // alive for the next attempt.
        if (!state.acceptsCsrf(request)) return response.setJson({{"detail", {{"code", "csrf_failed"}}}}, 403);
        state.expire(state.sessionFor(request)->cookieValue);
        response.setCookie(TestSessionState::expiredCookieLine());
    });

    // Nobody has signed in yet, so the request carries no session cookie and takes the 401 branch.
    EXPECT_EQ(session->send(HttpRequest("GET", server.url("/demo/me"))).status, 401);
    session->send(HttpRequest("POST", server.url("/demo/sign-in")));
    // Copied now because the next request rotates the cookie, and the comparison below needs the
    // earlier value.
    const std::string first = session->cookieStore()->allCookies().at(0).value;
    const auto me = session->send(HttpRequest("GET", server.url("/demo/me")));
    ASSERT_EQ(me.status, 200);
    const auto identity = nlohmann::json::parse(me.bodyText());
    EXPECT_EQ(identity["id"], "acct-1");
    const auto rotated = session->cookieStore()->allCookies();
    // One cookie, not two: a rotated value takes the place of the stored cookie with the same
    // name, host and path.
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_NE(rotated[0].value, first) << "the rotated value replaced the first one";

    HttpRequest logout("POST", server.url("/demo/logout"));
    logout.headers.add("X-CSRF-Token", "wrong");
    EXPECT_EQ(session->send(logout).status, 403);
    // set replaces the wrong token in the same request object. add would leave both values in it.
    logout.headers.set("X-CSRF-Token", identity["csrf"].get<std::string>());
    // Queued for a single request: the same token is refused by the next send and accepted by the
    // one after it.
    state.rejectNextCsrf();
    EXPECT_EQ(session->send(logout).status, 403) << "a queued rejection refuses a good token once";
    EXPECT_EQ(session->send(logout).status, 200);
    EXPECT_TRUE(session->cookieStore()->allCookies().empty()) << "the expired Set-Cookie removed the cookie";
    // The cookie is gone from the client, and this checks that the session is gone on the server's
    // side as well.
    EXPECT_EQ(state.liveSessions(), 0u);
}

TEST_F(HttpSessionTest, FollowsRedirectsStoringCookiesOfEveryHop) {
    server.route("GET", "/hop1", [](const TestRequest&, TestResponse& response) {
        response.setCookie("hop=1; Path=/");
        // The target is relative to the current address, so hop2?x=y is resolved against /hop1 to
        // /hop2?x=y.
        response.redirect("hop2?x=y", 301);
    });
    server.route("GET", "/hop2", [](const TestRequest&, TestResponse& response) {
        response.redirect("/echo/final", 307);
    });
    HttpRequest request("GET", server.url("/hop1"));
    request.headers.add("X-Trace", "t");
    // A field that would be dropped on the way to another origin. Here all the hops share one
    // origin, so it must arrive.
    request.headers.add("X-CSRF-Token", "token");
    const auto answer = session->send(request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.url, server.url("/echo/final"));
    // The field describes a redirect that was handed back. After following, the final answer is a
    // plain 200 and has none.
    EXPECT_FALSE(answer.redirectLocation.has_value());
    const auto final = server.requestsTo("GET", "/echo/final");
    // Asserted, not just expected, because the checks below read the first entry.
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(server.requestsTo("GET", "/hop2").at(0).query, "x=y");
    EXPECT_EQ(final[0].headers.value("Cookie"), "hop=1") << "a cookie set on a redirect hop goes to the next";
    EXPECT_EQ(final[0].headers.value("X-Trace"), "t");
    EXPECT_EQ(final[0].headers.value("X-CSRF-Token"), "token") << "same origin keeps the caller's fields";
}

TEST_F(HttpSessionTest, NeverCarriesCredentialsToAnotherOrigin) {
    server.route("GET", "/set", [](const TestRequest&, TestResponse& response) {
        response.setCookie(TestSessionState::setCookieLine("secret-session"));
        response.setCookie("wide=w; Domain=kestrune.test; Path=/; Secure");
    });
    get("/set");
    // The route of this request is origin, media host, origin: a 303 leads away and a 302 leads
    // back. The return matters because fields dropped on leaving must not reappear.
    server.route("POST", "/out", [&](const TestRequest&, TestResponse& response) {
        response.redirect(server.mediaOrigin().resolve("/media/view/7?sig=abc").toString(), 303);
    });
    server.routeOn("media.kestrune.test", "GET", "/media/view/7", [&](const TestRequest&, TestResponse& response) {
        response.redirect(server.url("/echo/back").toString(), 302);
    });

    HttpRequest request("POST", server.url("/out"));
    request.headers.add("X-CSRF-Token", "csrf-secret");
    request.headers.add("Authorization", "Bearer secret");
    request.headers.add("Cookie", "given=secret");
    // An ordinary field as a control. If the session simply dropped all the caller's fields, the
    // checks for absence would pass and this one would fail.
    request.headers.add("X-Trace", "t");
    request.headers.add("Content-Type", "application/json");
    request.setBody(std::string_view("{}"));
    const auto answer = session->send(request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.bodyText(), "GET /echo/back ") << "303 turned the POST into a GET without body";

    const auto media = server.requestsTo("GET", "/media/view/7");
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].host, "media.kestrune.test");
    EXPECT_EQ(media[0].headers.value("Cookie"), "wide=w") << "only the media host's own stored cookies";
    // Looks at the foreign hop and at the return to the origin with the same checks.
    for (const auto& request : {media[0], server.requestsTo("GET", "/echo/back").at(0)}) {
        SCOPED_TRACE(request.path);
        EXPECT_FALSE(request.headers.contains("X-CSRF-Token"));
        EXPECT_FALSE(request.headers.contains("Authorization"));
        // The content type described the JSON body, and it goes away together with that body when
        // the 303 makes the request a GET.
        EXPECT_FALSE(request.headers.contains("Content-Type"));
        EXPECT_TRUE(request.body.empty());
        EXPECT_EQ(request.headers.value("X-Trace"), "t");
        // The stored cookies may be present, so the test looks for the caller's own cookie inside
        // the field instead of expecting no field. An absent field counts as an empty string.
        EXPECT_EQ(request.headers.value("Cookie").value_or("").find("given"), std::string::npos);
    }
    // Back on the origin the store's cookies are sent again, the caller's credentials are not.
    EXPECT_EQ(server.requestsTo("GET", "/echo/back").at(0).headers.value("Cookie"),
              "__Host-zorvane_session=secret-session; wide=w");
}

TEST_F(HttpSessionTest, KeepsMethodAndBodyOnlyWhereRedirectsAllowIt) {
    // The path picks the status: /r/307 captures "307" and redirects with it, so one route serves
    // the whole table.
    server.route("POST", "/r/(\\d+)", [](const TestRequest& request, TestResponse& response) {
        response.redirect("/echo/after", std::stoi(request.captures.at(0)));
    });
    // A GET in the expected text means the body was dropped too, hence nothing after the space.
    // With 307 and 308 the method and the body both arrive again.
    const std::vector<std::pair<int, std::string>> cases = {
        {301, "GET /echo/after "}, {302, "GET /echo/after "}, {303, "GET /echo/after "},
        {307, "POST /echo/after body"}, {308, "POST /echo/after body"}};
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        HttpRequest request("POST", server.url("/r/" + std::to_string(status)));
        request.setBody(std::string_view("body"));
        EXPECT_EQ(session->send(request).bodyText(), expected);
    }
    server.route("PUT", "/p", [](const TestRequest&, TestResponse& response) { response.redirect("/echo/put", 302); });
    HttpRequest redirectedPut("PUT", server.url("/p"));
    redirectedPut.setBody(std::string_view("kept"));
    EXPECT_EQ(session->send(redirectedPut).bodyText(), "PUT /echo/put kept") << "only a POST becomes a GET on 302";
}

TEST_F(HttpSessionTest, CapturesOrRefusesRedirectsWhenAsked) {
    server.route("GET", "/view", [](const TestRequest&, TestResponse& response) {
        response.setCookie("seen=1; Path=/");
        response.body = "redirect body";
        // A target without a scheme takes that of the request, so it comes back as an https
        // address below.
        response.redirect("//media.kestrune.test/media/view/9?sig=s", 303);
    });
    const auto captured = get("/view", RedirectPolicy::returnRedirect);
    EXPECT_EQ(captured.status, 303);
    ASSERT_TRUE(captured.redirectLocation.has_value());
    EXPECT_EQ(captured.redirectLocation->toString(), "https://media.kestrune.test/media/view/9?sig=s");
    // The answer still belongs to /view. The target is reported beside it and does not replace the
    // address.
    EXPECT_EQ(captured.url, server.url("/view"));
    EXPECT_TRUE(server.requestsTo("GET", "/media/view/9").empty()) << "a captured redirect is not followed";
    EXPECT_EQ(session->cookieStore()->allCookies().size(), 1u) << "cookies of a captured answer are stored";

    try {
        get("/view", RedirectPolicy::refuse);
        FAIL() << "expected redirectRefused";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::redirectRefused);
        // The query of the target can hold a signature, and error messages tend to end up in logs,
        // so the text must leave it out.
        EXPECT_EQ(std::string(error.what()).find("sig="), std::string::npos) << error.what();
    }

    // A 3xx that is not a redirect to follow, or a Location that is not http(s), comes back as an answer
    // to capture and as an error to follow.
    server.route("GET", "/odd", [](const TestRequest&, TestResponse& response) {
        // A target with another scheme cannot be requested over HTTP, so there is nothing to hand
        // back as a location.
        response.redirect("javascript:alert(1)", 302);
    });
    EXPECT_FALSE(get("/odd", RedirectPolicy::returnRedirect).redirectLocation.has_value());
    EXPECT_EQ(failureOf(HttpRequest("GET", server.url("/odd"))), HttpTransportError::Kind::redirectRefused);
    server.route("GET", "/not-modified", [](const TestRequest&, TestResponse& response) { response.status = 304; });
    // Sent with the default policy of following: a 304 lies in the 3xx range but names no new
    // place, so it is an ordinary answer.
    EXPECT_EQ(get("/not-modified").status, 304);
}

TEST_F(HttpSessionTest, StopsAfterTooManyRedirects) {
    // Each hop leads to the next number, so no address repeats. The chain can therefore be stopped
    // by counting, but not by noticing a loop.
    server.route("GET", "/loop/(\\d+)", [](const TestRequest& request, TestResponse& response) {
        response.redirect("/loop/" + std::to_string(std::stoi(request.captures.at(0)) + 1), 302);
    });
    auto configuration = server.sessionConfiguration();
    // With three redirects allowed, /loop/0 to /loop/3 are requested. The redirect to /loop/4 is
    // the fourth and fails, which leaves four requests in the log.
    configuration.maxRedirects = 3;
    session = std::make_unique<HttpSession>(configuration);
    EXPECT_EQ(failureOf(HttpRequest("GET", server.url("/loop/0"))), HttpTransportError::Kind::tooManyRedirects);
    EXPECT_EQ(server.requests().size(), 4u) << "the first request and three redirects";
}

TEST_F(HttpSessionTest, HeadersOnlyRequestsNeverReadTheBody) {
    server.route("GET", "/large", [](const TestRequest&, TestResponse& response) {
        // 4 MiB, large enough that the whole body is unlikely to be in the buffers when the
        // headers have been read.
        response.setText(std::string(4 << 20, 'x'));
        response.headers.add("X-Answer", "here");
    });
    HttpRequest request("GET", server.url("/large"));
    request.headersOnly = true;
    std::uint64_t received = 0;
    // Keeps the latest count. It stays 0 if no progress is reported at all, which the check below
    // accepts too.
    request.onProgress = [&](const HttpProgress& progress) { received = progress.bytesReceived; };
    const auto answer = session->send(request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.value("X-Answer"), "here");
    EXPECT_TRUE(answer.body.empty());
    // Some bytes may arrive together with the headers, so the test asks for less than the full
    // size and not for zero.
    EXPECT_LT(received, 4u << 20);
    EXPECT_EQ(get("/echo/after").status, 200) << "the session is still usable";

    // Asking only for where a redirect leads.
    server.route("GET", "/authorize", [&](const TestRequest&, TestResponse& response) {
        // The redirect has a body of 1 MiB as well, because a captured redirect must leave its
        // body unread just like a 200.
        response.body = std::string(1 << 20, 'b');
        response.redirect(server.mediaOrigin().resolve("/media/view/1?sig=s").toString(), 303);
    });
    HttpRequest authorize("GET", server.url("/authorize"));
    authorize.headersOnly = true;
    authorize.redirects = RedirectPolicy::returnRedirect;
    const auto redirect = session->send(authorize);
    EXPECT_EQ(redirect.status, 303);
    EXPECT_EQ(redirect.redirectLocation, server.mediaOrigin().resolve("/media/view/1?sig=s"));
    EXPECT_TRUE(redirect.body.empty());
    EXPECT_TRUE(server.requestsTo("GET", "/media/view/1").empty());
}

TEST_F(HttpSessionTest, ReportsTransportFailuresByKind) {
    // The server holds the answer past the request's time-out.
    auto gate = server.makeGate();
    // Both sends of the slow request below must meet this hold, one on the first session and one
    // on the limited session.
    server.script("GET", "/slow", {TestFault::hold(gate)}, true);
    HttpRequest slow("GET", server.url("/slow"));
    slow.timeout = 300ms;
    EXPECT_EQ(failureOf(slow), HttpTransportError::Kind::timedOut);
    // A request asking for a minute ends at the session's limit instead.
    HttpSessionConfiguration limited = server.sessionConfiguration();
    // A ceiling for the time-out a single request may ask for: of one minute and 300 ms, the
    // smaller one applies.
    limited.requestTimeoutLimit = 300ms;
    session = std::make_unique<HttpSession>(limited);
    slow.timeout = std::chrono::minutes(1);
    try {
        session->send(slow);
        ADD_FAILURE() << "the held request was answered";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::timedOut);
        // The kind alone would not show which time-out ended the request. The text names the 300
        // ms in force and not the minute asked for.
        EXPECT_THAT(error.what(), ::testing::HasSubstr("no data for 300 ms"));
    }
    // Lets the held requests go before the session is replaced by one without the low limit, which
    // the cases below use.
    gate->release();
    session = std::make_unique<HttpSession>(server.sessionConfiguration());

    // No answer at all: on a fresh connection, and after the server already acted.
    std::atomic<int> acted{0};
    server.route("POST", "/act", [&](const TestRequest&, TestResponse& response) {
        ++acted;
        response.setJson({{"ok", true}});
    });
    server.script("GET", "/drop", {TestFault::drop()}, true);
    EXPECT_EQ(failureOf(HttpRequest("GET", server.url("/drop"))), HttpTransportError::Kind::connectionLost);
    get("/echo/warm");  // leaves a connection to reuse
    // The handler runs and then the connection drops, so the client cannot know that the POST took
    // effect. On a reused connection a resend is tempting, since an idle one may simply have been
    // closed, but here it would act twice.
    server.script("POST", "/act", {TestFault::dropAfterHandling()});
    EXPECT_EQ(failureOf(HttpRequest("POST", server.url("/act"))), HttpTransportError::Kind::connectionLost);
    EXPECT_EQ(acted, 1) << "a request that may not be repeated is never resent behind the caller's back";
    // The log agrees with the handler's counter: one arrival, so no second attempt was made and
    // lost.
    EXPECT_EQ(server.requestsTo("POST", "/act").size(), 1u);
    // The fault was scripted for one request, so the caller's own second attempt is answered.
    EXPECT_EQ(session->send(HttpRequest("POST", server.url("/act"))).status, 200);

    // Nothing listening on a port of this machine.
    int closedPort = 0;
    {
        // Starting a server and letting it go at the end of the block yields a port number that
        // was in use a moment ago and has no listener now.
        HttpsTestServer gone;
        closedPort = gone.port();
    }
    auto configuration = server.sessionConfiguration();
    // Maps the name with this port to the loopback address, so the failure comes from the closed
    // port and not from looking up the name.
    configuration.resolve = {"share.kestrune.test:" + std::to_string(closedPort) + ":127.0.0.1"};
    HttpSession nowhere(configuration);
    try {
        nowhere.send(HttpRequest("GET", Url::parse("https://share.kestrune.test:" + std::to_string(closedPort) + "/")));
        FAIL() << "expected cannotConnect";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::cannotConnect) << error.what();
    }
}

TEST_F(HttpSessionTest, VerifiesTheServerCertificateAlways) {
    auto withoutCa = server.sessionConfiguration();
    // The one change to a configuration that otherwise works, so the refusal is due to the missing
    // trust.
    withoutCa.caCertificatesPem.reset();
    HttpSession untrusting(withoutCa);
    try {
        untrusting.send(HttpRequest("GET", server.url("/echo/x")));
        FAIL() << "a certificate from an unknown CA must be refused";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::tls) << error.what();
    }

    // Trusted CA, but a host name the certificate does not name.
    auto otherHost = server.sessionConfiguration();
    // Added to the entries already present. The new name leads to the same port, so the connection
    // is made and the certificate's names are what fails.
    otherHost.resolve.push_back("other.kestrune.test:" + std::to_string(server.port()) + ":127.0.0.1");
    HttpSession mismatched(otherHost);
    try {
        mismatched.send(
            HttpRequest("GET", Url::parse("https://other.kestrune.test:" + std::to_string(server.port()) + "/echo/x")));
        FAIL() << "a certificate for other names must be refused";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::tls) << error.what();
    }
    // Both attempts ended in the TLS handshake, before any request line or header was sent.
    EXPECT_TRUE(server.requests().empty());

    // The CA given as a file works as well as the PEM.
    auto fromFile = server.sessionConfiguration();
    // The PEM text is removed first. Otherwise it would go on providing the trust, and the file
    // would not be tested.
    fromFile.caCertificatesPem.reset();
    fromFile.caCertificatesFile = server.caCertificateFile();
    EXPECT_EQ(HttpSession(fromFile).send(HttpRequest("GET", server.url("/echo/x"))).status, 200);
}

TEST_F(HttpSessionTest, CancellingTheCallingTaskEndsItsRequest) {
    auto gate = server.makeGate();
    server.script("GET", "/held", {TestFault::hold(gate)}, true);
    Task<int> task([&] { return session->send(HttpRequest("GET", server.url("/held"))).status; });
    // Waits until the server holds the request. Cancelling earlier could stop the task before it
    // sends, which is the separate case at the end of this test.
    ASSERT_TRUE(gate->waitForArrivals(1));
    task.cancel();
    // The cancellation surfaces here, where the task's result is asked for, and not as a transport
    // error.
    EXPECT_THROW(task.value(), CancellationError);
    // Released after the task has ended, so the cancellation and not an answer must have finished
    // it.
    gate->release();
    EXPECT_FALSE(session->isInvalidated()) << "one cancelled request leaves the session usable";
    EXPECT_EQ(get("/echo/after").status, 200);

    // A task cancelled before it sends sends nothing.
    std::stop_source stopped;
    // The stop is requested before the call starts, so the very first check inside the request
    // finds it.
    stopped.request_stop();
    EXPECT_THROW(withStopToken(stopped.get_token(), [&] { return get("/echo/never"); }), CancellationError);
    EXPECT_TRUE(server.requestsTo("GET", "/echo/never").empty());
}

TEST_F(HttpSessionTest, CancelAllEndsEveryRequestInFlightAndInvalidatesTheSession) {
    auto gate = server.makeGate();
    // Any method and any path below /held/ is held, which covers the POST and the two GETs.
    server.script("*", "/held/.*", {TestFault::hold(gate)}, true);
    std::vector<Task<int>> tasks;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the loop changes it while the tasks are running.
        tasks.emplace_back([&, i] {
            HttpRequest request(i == 0 ? "POST" : "GET", server.url("/held/" + std::to_string(i)));
            return session->send(request).status;
        });
    }
    // All three must have arrived, or cancelAll would meet a request that is not in flight yet.
    ASSERT_TRUE(gate->waitForArrivals(3));
    session->cancelAll();
    // The tasks were not cancelled themselves. Their requests still end with the cancellation
    // error, as if they had been.
    for (auto& task : tasks) EXPECT_THROW(task.value(), CancellationError);
    EXPECT_TRUE(session->isInvalidated());
    try {
        get("/echo/x");
        FAIL() << "an invalidated session must refuse new requests";
    } catch (const HttpTransportError& error) {
        // A new request gets a kind of its own, so callers can tell a session that is over from a
        // request that was cancelled.
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::invalidated);
    }
    gate->release();
}

TEST_F(HttpSessionTest, FinishTasksAndInvalidateLetsRequestsInFlightComplete) {
    auto gate = server.makeGate();
    server.script("GET", "/held", {TestFault::hold(gate)});
    Task<int> task([&] { return session->send(HttpRequest("GET", server.url("/held"))).status; });
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Called while the request is still held. New requests are refused from here on, and the one
    // already sent may finish.
    session->finishTasksAndInvalidate();
    // Checked before the gate opens, so refusing new requests does not wait for the old one to
    // complete.
    EXPECT_THROW(get("/echo/x"), HttpTransportError);
    gate->release();
    // No route exists for /held, so the released request gets the server's ordinary 404. That is a
    // complete answer, which shows the request was not cut off.
    EXPECT_EQ(task.value(), 404);
}

TEST_F(HttpSessionTest, RunsManyRequestsAtOnceFromSeveralThreads) {
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it. The session is
        // shared by all the threads, which is the point of the test.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                HttpRequest request("POST", server.url("/echo/" + std::to_string(t)));
                request.setBody(std::to_string(i));
                // The text holds both the thread's and the request's number, so an answer
                // delivered to the wrong caller is not counted. Eight threads with ten requests
                // each give 80.
                if (session->send(request).bodyText() == "POST /echo/" + std::to_string(t) + " " + std::to_string(i)) {
                    ++answered;
                }
            }
        });
    }
    // All threads are joined before the count is read, so it is final by then.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered, 80);
}

TEST_F(HttpSessionTest, ReportsProgressBothWays) {
    const auto upload = patternBytes(3 << 20, 3);
    server.route("POST", "/upload", [](const TestRequest& request, TestResponse& response) {
        // Answers with as many bytes as it received, so 3 MiB travel in each direction and both
        // totals can be compared with one size.
        response.setText(std::string(request.body.size(), 'd'));
    });
    HttpRequest request("POST", server.url("/upload"));
    request.setBody(upload);
    std::vector<HttpProgress> reports;
    request.onProgress = [&](const HttpProgress& progress) { reports.push_back(progress); };
    const auto answer = session->send(request);
    EXPECT_EQ(answer.body.size(), upload.size());
    ASSERT_FALSE(reports.empty());
    // The last report must show the complete transfer. If reports were thinned out without a final
    // one, a progress bar would stop short.
    EXPECT_EQ(reports.back().bytesSent, upload.size());
    EXPECT_EQ(reports.back().totalBytesToSend, upload.size());
    EXPECT_EQ(reports.back().bytesReceived, upload.size());
    // Adds both directions, so the check holds while the transfer turns from sending to receiving.
    // Equal neighbours pass, and a sum that falls does not.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(), [](const HttpProgress& a, const HttpProgress& b) {
        return a.bytesSent + a.bytesReceived < b.bytesSent + b.bytesReceived;
    }));

    // A progress callback that throws ends the request with its error.
    request.onProgress = [](const HttpProgress&) { throw std::runtime_error("stop here"); };
    // The same request object is sent again with its body intact. Only the callback has changed.
    EXPECT_THROW(session->send(request), std::runtime_error);
}

namespace {

// GET /original serves `content`; "Range: bytes=N-" gets a 206 from N (from N+1 with ?wrong=1),
// ?status=N answers N instead, ?chunked=1 sends without a length.
void serveOriginal(HttpsTestServer& server, const std::vector<std::uint8_t>& original) {
    // The text is copied into the handler, which therefore does not depend on the caller's vector.
    const std::string content(original.begin(), original.end());
    server.route("GET", "/original", [content](const TestRequest& request, TestResponse& response) {
        // Handled first, so an error status wins even when the request carries a Range field. Its
        // body of 8 MiB makes it visible if a refused answer were read to the end.
        if (const auto status = request.param("status")) {
            return response.setText(std::string(8 << 20, 'e'), "text/plain", std::stoi(*status));
        }
        const auto range = request.headers.value("Range");
        // Set before the branches below, so it applies to full and to partial answers.
        response.chunked = request.param("chunked").has_value();
        if (!range) return response.setText(content, "application/octet-stream");
        // Skips the six characters of "bytes=". For "bytes=120000-" the number ends at the dash,
        // which gives 120000.
        const std::size_t from = std::stoul(range->substr(6));
        const std::size_t start = request.param("wrong") ? from + 1 : from;
        response.setText(content.substr(start), "application/octet-stream", 206);
        // The last position counts from zero and is included: 200'000 bytes served from 120'000
        // read "bytes 120000-199999/200000".
        response.headers.set("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                  std::to_string(content.size() - 1) + "/" +
                                                  std::to_string(content.size()));
    });
}

}  // namespace

TEST_F(HttpSessionTest, WritesDownloadsIntoTheTargetFileAndResumesAtTheOffset) {
    const auto original = patternBytes(200'000, 11);
    serveOriginal(server, original);
    TemporaryDirectory folder;
    const auto partial = folder / "original.partial";

    // Half of it arrived earlier, followed by stale bytes that the resume must cut.
    std::vector<std::uint8_t> earlier(original.begin(), original.begin() + 120'000);
    // Makes the file 120'500 bytes long while the offset stays 120'000. Appending at the file's
    // end would leave these 500 bytes in the middle.
    earlier.insert(earlier.end(), 500, 0xEE);
    writeFile(partial, earlier);
    HttpRequest resume("GET", server.url("/original"));
    resume.headers.add("Range", "bytes=120000-");
    // The caller names the offset twice, in the Range field and in the target, and the two must
    // agree for the file to fit together.
    resume.download = HttpDownloadTarget{partial, 120'000};
    const auto resumed = session->send(resume);
    EXPECT_EQ(resumed.status, 206);
    EXPECT_TRUE(resumed.bodyInFile);
    EXPECT_EQ(resumed.fileOffset, 120'000u);
    // Counts what this answer wrote and not the size of the file: 200'000 - 120'000 = 80'000.
    EXPECT_EQ(resumed.fileBytes, 80'000u);
    EXPECT_TRUE(resumed.body.empty());
    EXPECT_EQ(readFile(partial), original);

    // A partial answer that starts elsewhere is refused and the file keeps what it had.
    writeFile(partial, earlier);
    HttpRequest misplaced("GET", server.url("/original?wrong=1"));
    misplaced.headers.add("Range", "bytes=120000-");
    misplaced.download = HttpDownloadTarget{partial, 120'000};
    EXPECT_THROW(session->send(misplaced), HttpTransportError);
    // The stale tail is still there too, so the answer was refused before the file was cut to the
    // offset.
    EXPECT_EQ(readFile(partial), earlier);

    // A full answer replaces the file's content; an error answer stays in memory.
    HttpRequest whole("GET", server.url("/original"));
    // There is no Range field, so the server sends everything with a 200. The offset of 120'000
    // must then be ignored, or the file would start with the old bytes.
    whole.download = HttpDownloadTarget{partial, 120'000};
    const auto full = session->send(whole);
    EXPECT_EQ(full.fileOffset, 0u);
    EXPECT_EQ(readFile(partial), original);
    HttpRequest missing("GET", server.url("/absent"));
    missing.download = HttpDownloadTarget{folder / "never", 0};
    const auto notFound = session->send(missing);
    EXPECT_EQ(notFound.status, 404);
    // The error text is meant for the caller. Written to the target, it would look like downloaded
    // content.
    EXPECT_FALSE(notFound.bodyInFile);
    EXPECT_FALSE(notFound.body.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "never"));

    // A symbolic link as target is refused.
    std::filesystem::create_symlink(folder / "elsewhere", folder / "link");
    HttpRequest linked("GET", server.url("/original"));
    linked.download = HttpDownloadTarget{folder / "link", 0};
    EXPECT_THROW(session->send(linked), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

namespace {

// The error a download check refuses an answer with: it must reach the caller as it is.
struct RefusedAnswer : std::runtime_error {
    // Keeps the status so that a test can tell which answer was refused after the exception has
    // passed through the session.
    explicit RefusedAnswer(int status) : std::runtime_error("refused"), status(status) {}
    int status;
};

}  // namespace

TEST_F(HttpSessionTest, ADownloadChecksAnswerChoosesHowItsBodyIsWrittenOrRefusesIt) {
    const auto original = patternBytes(200'000, 13);
    serveOriginal(server, original);
    server.route("GET", "/moved", [](const TestRequest&, TestResponse& response) {
        response.redirect("https://media.kestrune.test/original?sig=s", 302);
    });
    TemporaryDirectory folder;
    const auto partial = folder / "original.partial";
    // Bytes from an earlier attempt, followed by stale bytes that an append must cut.
    std::vector<std::uint8_t> earlier(original.begin(), original.begin() + 120'000);
    earlier.insert(earlier.end(), 500, 0xEE);
    // What a partial answer leaves when it is written from zero: the last 80'000 bytes alone,
    // without the earlier part.
    const std::vector<std::uint8_t> tail(original.begin() + 120'000, original.end());

    using Write = HttpDownloadDecision::Write;
    const struct {
        const char* name;
        const char* path;
        bool sendRange;
        Write write;
        int statusSeen;
        std::optional<std::vector<std::uint8_t>> fileAfter;  // absent: refused, file untouched
    } cases[] = {
        {"206 appended at the offset", "/original", true, Write::append, 206, original},
        {"206 rewritten from zero", "/original", true, Write::rewrite, 206, tail},
        {"200 rewritten from zero", "/original", false, Write::rewrite, 200, original},
        {"a range the check does not accept", "/original?wrong=1", true, Write::append, 206, std::nullopt},
        {"503", "/original?status=503", true, Write::append, 503, std::nullopt},
        {"416", "/original?status=416", true, Write::append, 416, std::nullopt},
        {"redirect handed back", "/moved", true, Write::append, 302, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, since the accepted ones change the file.
        writeFile(partial, earlier);
        std::optional<HttpResponse> seen;
        HttpRequest request("GET", server.url(c.path));
        // Without this policy the redirect would be followed, and the check would see the answer
        // behind it instead of the 302.
        request.redirects = RedirectPolicy::returnRedirect;
        if (c.sendRange) request.headers.add("Range", "bytes=120000-");
        request.download = HttpDownloadTarget{partial, 120'000};
        // The check runs after the headers and before the file is touched. It either returns how
        // to write the body or throws, and the exception ends the request.
        request.download->check = [&](const HttpResponse& answer) {
            // Copied before the check can throw, so the refused answers can be examined as well.
            seen = answer;
            // Any status but 206 passes this part and is judged by the range of 200 to 299 below.
            // With ?wrong=1 the field starts at 120001 and so does not match.
            const bool goodRange = answer.status != 206 ||
                                   answer.headers.value("Content-Range") == "bytes 120000-199999/200000";
            if (answer.status < 200 || answer.status > 299 || !goodRange) throw RefusedAnswer(answer.status);
            return HttpDownloadDecision(c.write);
        };
        if (c.fileAfter) {
            const auto answer = session->send(request);
            EXPECT_TRUE(answer.bodyInFile);
            // Append starts at the target's offset and rewrite at zero, whichever status came.
            EXPECT_EQ(answer.fileOffset, c.write == Write::append ? 120'000u : 0u);
            EXPECT_EQ(readFile(partial), *c.fileAfter);
        } else {
            try {
                // The refusal is caught by its own type. If the session wrapped it in a transport
                // error, this handler would not match and the test would fail.
                session->send(request);
                ADD_FAILURE() << "expected the check's refusal";
            } catch (const RefusedAnswer& refusal) {
                EXPECT_EQ(refusal.status, c.statusSeen);
            }
            EXPECT_EQ(readFile(partial), earlier) << "a refused answer leaves the file alone";
        }
        ASSERT_TRUE(seen.has_value()) << "the check saw the answer";
        EXPECT_EQ(seen->status, c.statusSeen);
        // The check sees status and headers while the body is still on its way, so it cannot base
        // its decision on the content.
        EXPECT_TRUE(seen->body.empty());
        if (c.statusSeen == 302) {
            EXPECT_EQ(seen->redirectLocation, Url::parse("https://media.kestrune.test/original?sig=s"));
        }
    }

    // A refused answer never creates the file.
    HttpRequest refused("GET", server.url("/original?status=500"));
    refused.download = HttpDownloadTarget{folder / "never", 0};
    // The return type is spelled out because the body just throws, and the compiler would
    // otherwise deduce void.
    refused.download->check = [](const HttpResponse& answer) -> HttpDownloadDecision {
        throw RefusedAnswer(answer.status);
    };
    EXPECT_THROW(session->send(refused), RefusedAnswer);
    EXPECT_FALSE(std::filesystem::exists(folder / "never"));

    // Nor is its body read: a refused answer that never ends returns at once.
    server.route("GET", "/endless", [](const TestRequest&, TestResponse& response) {
        // Sends a first piece and then never finishes. If the session tried to drain the body
        // before reporting the refusal, the send would not return.
        response.stream = TestBodyStream::bytes("start").endless().chunked();
    });
    HttpRequest endless("GET", server.url("/endless"));
    endless.download = HttpDownloadTarget{folder / "endless", 0};
    endless.download->check = [](const HttpResponse& answer) -> HttpDownloadDecision {
        throw RefusedAnswer(answer.status);
    };
    EXPECT_THROW(session->send(endless), RefusedAnswer);
    EXPECT_FALSE(std::filesystem::exists(folder / "endless"));
    EXPECT_EQ(get("/echo/after").status, 200) << "the session is still usable";
}

TEST_F(HttpSessionTest, ConnectToEntriesSendAHostAndPortElsewhereKeepingTheName) {
    // An address without a port (443) reaches the test server only through the entry.
    const Url address = Url::parse("https://" + std::string(HttpsTestServer::mediaHost) + "/echo/media");
    auto configuration = server.sessionConfiguration();
    // Host and port as written in the address, then the address and port to connect to. The first
    // port is 443, the default of an https address without one.
    configuration.connectTo = {std::string(HttpsTestServer::mediaHost) + ":443:127.0.0.1:" + std::to_string(server.port())};
    HttpSession mapped(configuration);
    const auto answer = mapped.send(HttpRequest("GET", address));
    EXPECT_EQ(answer.status, 200);
    // The Host field still holds the name from the address, so the entry changes where the
    // connection goes and not what is asked for.
    EXPECT_EQ(server.requests().back().host, HttpsTestServer::mediaHost);

    configuration.connectTo.clear();
    // Keeps the failing case short if the real address gives no reply at all. Refused, unresolved
    // or timed out, the result is a transport error, so the kind is not checked.
    configuration.requestTimeout = std::chrono::seconds(5);
    HttpSession unmapped(configuration);
    EXPECT_THROW(unmapped.send(HttpRequest("GET", address)), HttpTransportError);
}

TEST_F(HttpSessionTest, AnAnswerCheckSeesEveryFinalAnswerBeforeItsBodyAndMayRefuseIt) {
    const auto original = patternBytes(4'000, 5);
    serveOriginal(server, original);
    server.route("GET", "/moved", [](const TestRequest&, TestResponse& response) {
        response.redirect("https://media.kestrune.test/original?sig=s", 302);
    });
    server.route("GET", "/endless", [](const TestRequest&, TestResponse& response) {
        response.stream = TestBodyStream::bytes("start").endless().chunked();
    });
    const struct {
        const char* name;
        const char* path;
        RedirectPolicy redirects;
        int status;
    } cases[] = {
        {"a 206", "/original", RedirectPolicy::follow, 206},
        {"a redirect that is refused", "/moved", RedirectPolicy::refuse, 302},
        {"an error status", "/original?status=503", RedirectPolicy::follow, 503},
        {"a body that never ends", "/endless", RedirectPolicy::follow, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<HttpResponse> seen;
        HttpRequest request("GET", server.url(c.path));
        request.redirects = c.redirects;
        // Sent in all the cases, but it matters to /original alone, where it brings a 206. The
        // route with a status ignores the range.
        request.headers.add("Range", "bytes=100-");
        request.answerCheck = [&](const HttpResponse& answer) {
            seen = answer;
            // Refuses all of them, the successful ones too. In the redirect case the check must
            // run before the policy, or the caller would get redirectRefused instead of this
            // error.
            throw RefusedAnswer(answer.status);
        };
        try {
            session->send(request);
            ADD_FAILURE() << "expected the check's refusal";
        } catch (const RefusedAnswer& refusal) {
            EXPECT_EQ(refusal.status, c.status);
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_TRUE(seen->body.empty());
    }
    // A check that accepts leaves the answer as it would be without one.
    HttpRequest accepted("GET", server.url("/original"));
    accepted.headers.add("Range", "bytes=100-");
    accepted.answerCheck = [](const HttpResponse& answer) { EXPECT_EQ(answer.status, 206); };
    // The range starts at 100, so 3'900 of the 4'000 bytes must arrive, in memory as usual.
    EXPECT_EQ(session->send(accepted).body, std::vector<std::uint8_t>(original.begin() + 100, original.end()));
}

TEST_F(HttpSessionTest, ARequestEndsAtTheResourceTimeOutWhileBytesKeepComing) {
    // One byte every 20 ms: never idle long enough for the request time-out.
    server.route("GET", "/trickle", [](const TestRequest&, TestResponse& response) {
        // At 20 ms a byte, a million bytes would take 20'000 seconds, so the stream cannot end by
        // itself during the test.
        response.stream = TestBodyStream::generated(1'000'000, [](std::uint64_t, std::size_t) {
            std::this_thread::sleep_for(20ms);
            return std::string("z");
        });
    });
    auto configuration = server.sessionConfiguration();
    // The two limits measure different things: 5 s without any data, which does not occur here,
    // and 400 ms for the whole transfer, which ends it after about 20 bytes.
    configuration.requestTimeout = 5s;
    configuration.resourceTimeout = 400ms;
    session = std::make_unique<HttpSession>(configuration);
    TemporaryDirectory folder;
    HttpRequest trickle("GET", server.url("/trickle"));
    trickle.download = HttpDownloadTarget{folder / "trickle", 0};
    // The kind is the same as for an idle connection, so callers need not tell the two limits
    // apart.
    EXPECT_EQ(failureOf(trickle), HttpTransportError::Kind::timedOut);
}

TEST_F(HttpSessionTest, ADownloadEndsOnceItsFileWouldPassTheChecksLimit) {
    const auto original = patternBytes(200'000, 17);
    serveOriginal(server, original);
    TemporaryDirectory folder;
    const auto partial = folder / "original.partial";
    using Write = HttpDownloadDecision::Write;
    const struct {
        const char* name;
        const char* path;
        std::uint64_t resumeOffset;
        Write write;
        std::uint64_t limit;
        bool exceeds;
    } cases[] = {
        {"exactly the limit", "/original?sig=secret", 0, Write::rewrite, 200'000, false},
        {"one byte over", "/original?sig=secret", 0, Write::rewrite, 199'999, true},
        {"no declared length", "/original?chunked=1&sig=secret", 0, Write::rewrite, 100'000, true},
        {"appended up to the limit", "/original?sig=secret", 120'000, Write::append, 200'000, false},
        {"appended past the limit", "/original?sig=secret", 120'000, Write::append, 150'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file starts with exactly the bytes before the offset. With an offset of zero it
        // starts empty.
        writeFile(partial, std::vector<std::uint8_t>(original.begin(), original.begin() + c.resumeOffset));
        HttpRequest request("GET", server.url(c.path));
        // An offset of zero sends no Range field, so those cases get a full 200 and the others a
        // 206.
        if (c.resumeOffset > 0) request.headers.add("Range", "bytes=" + std::to_string(c.resumeOffset) + "-");
        request.download = HttpDownloadTarget{partial, c.resumeOffset};
        request.download->check = [&](const HttpResponse&) {
            // The limit is for the finished file and not for the bytes of this answer: 120'000
            // present and 80'000 new just fit into 200'000.
            return HttpDownloadDecision(c.write, c.limit);
        };
        if (!c.exceeds) {
            session->send(request);
            EXPECT_EQ(readFile(partial), original);
            continue;
        }
        try {
            session->send(request);
            ADD_FAILURE() << "expected HttpDownloadLimitError";
        } catch (const HttpDownloadLimitError& error) {
            EXPECT_EQ(error.kind(), HttpTransportError::Kind::downloadTooLarge);
            EXPECT_EQ(error.limit(), c.limit);
            // A range and not one number, because the excess may be known from the declared length
            // or noticed while bytes arrive. It is above the limit and no more than the whole
            // content.
            EXPECT_GT(error.reachedBytes(), c.limit);
            EXPECT_LE(error.reachedBytes(), original.size());
            // The address of each case has a signature in its query, and the message must not
            // repeat it.
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
        }
        // Writing goes on up to the limit and stops there: with 120'000 bytes present and a limit
        // of 150'000, another 30'000 are added.
        EXPECT_EQ(readFile(partial), std::vector<std::uint8_t>(original.begin(), original.begin() + c.limit))
            << "what fitted stays, nothing beyond";
    }
}

TEST_F(HttpSessionTest, FollowsOnlyTheRedirectsItsPredicateAllows) {
    server.route("GET", "/hop", [this](const TestRequest& request, TestResponse& response) {
        const std::string to = request.param("to").value_or("media");
        if (to == "media") return response.redirect(server.mediaOrigin().resolve("/echo/there").toString(), 302);
        if (to == "local") return response.redirect("/echo/here", 307);
        response.redirect("javascript:alert(1)", 302);
    });
    const auto onMediaHost = [](const Url& target) { return target.host() == HttpsTestServer::mediaHost; };
    // Accepts whatever it is asked about, so in the last case the refusal must come from the
    // scheme of the target.
    const auto onAnyHost = [](const Url&) { return true; };
    const struct {
        const char* name;
        const char* path;
        std::function<bool(const Url&)> allowed;
        int status;
        const char* reachedPath;  // nullptr: nothing was requested beyond the first hop
    } cases[] = {
        {"allowed target", "/hop?to=media", onMediaHost, 200, "/echo/there"},
        {"refused target", "/hop?to=local", onMediaHost, 307, nullptr},
        {"no predicate", "/hop?to=media", nullptr, 302, nullptr},
        {"a Location that is no http(s) URL", "/hop?to=script", onAnyHost, 302, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the number of requests below belongs to this case alone.
        server.clearLog();
        HttpRequest request("GET", server.url(c.path));
        request.redirects = RedirectPolicy::followAllowed;
        // An empty function allows nothing: under this policy a forgotten predicate means that
        // redirects are handed back, not followed.
        request.redirectAllowed = c.allowed;
        const auto answer = session->send(request);
        EXPECT_EQ(answer.status, c.status);
        const auto requests = server.requests();
        if (c.reachedPath != nullptr) {
            // Asserted before the second entry is read, because a missing request would otherwise
            // mean reading past the end.
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].path, c.reachedPath);
            EXPECT_EQ(requests[1].host, HttpsTestServer::mediaHost);
            EXPECT_FALSE(answer.redirectLocation.has_value());
        } else {
            EXPECT_EQ(requests.size(), 1u) << "a refused redirect is never requested";
            EXPECT_EQ(answer.url, server.url(c.path));
        }
    }
    // The handed-back answer names the target it refused.
    HttpRequest refused("GET", server.url("/hop?to=local"));
    refused.redirects = RedirectPolicy::followAllowed;
    refused.redirectAllowed = onMediaHost;
    // The server wrote a bare path, and the caller gets the full address, already resolved against
    // the request's own.
    EXPECT_EQ(session->send(refused).redirectLocation, server.url("/echo/here"));
}

TEST_F(HttpSessionTest, SessionsConfiguredWithOneCookieStoreShareIt) {
    server.route("GET", "/set", [](const TestRequest&, TestResponse& response) {
        response.setCookie(TestSessionState::setCookieLine("shared-value"));
    });
    // The configuration holds a plain pointer to this store, so the store is declared before the
    // sessions that use it and outlives them.
    CookieStore store;
    auto configuration = server.sessionConfiguration();
    configuration.cookieStore = &store;
    {
        HttpSession first(configuration);
        EXPECT_EQ(first.cookieStore(), &store);
        first.send(HttpRequest("GET", server.url("/set")));
    }
    ASSERT_EQ(store.allCookies().size(), 1u) << "the cookie outlives the session that received it";
    // Built after the first session is gone, so the cookie it sends can come from the shared store
    // alone.
    HttpSession second(configuration);
    second.send(HttpRequest("GET", server.url("/echo/second")));
    EXPECT_EQ(server.requestsTo("GET", "/echo/second").at(0).headers.value("Cookie"),
              "__Host-zorvane_session=shared-value");
    EXPECT_TRUE(session->cookieStore()->allCookies().empty()) << "a session without one keeps its own";
}

TEST_F(HttpSessionTest, ScriptedFaultsRunInOrderPerRoute) {
    // Four entries for five requests: a 503, a 401, a redirect and one that lets the route answer.
    // The fifth finds the script used up and reaches the route as well.
    server.script("GET", "/echo/flaky", {TestFault::answer(503, R"({"detail":"busy"})"), TestFault::unauthorized(),
                                         TestFault::redirectToLogin(), TestFault::pass()});
    EXPECT_EQ(get("/echo/flaky").status, 503);
    EXPECT_EQ(get("/echo/flaky").status, 401);
    // Captured because the default policy would go on to /login and return that page's answer.
    const auto toLogin = get("/echo/flaky", RedirectPolicy::returnRedirect);
    EXPECT_EQ(toLogin.status, 302);
    EXPECT_EQ(toLogin.redirectLocation, server.url("/login"));
    EXPECT_EQ(get("/echo/flaky").status, 200);
    EXPECT_EQ(get("/echo/flaky").status, 200);
    EXPECT_EQ(server.requestsTo("GET", "/echo/flaky").size(), 5u);
    server.clearLog();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpSessionTest, AProxysOwnReplyIsNeverTakenForTheServersAnswer) {
    const auto original = patternBytes(200'000, 5);
    const std::string content(original.begin(), original.end());
    server.route("GET", "/original", [&](const TestRequest& request, TestResponse& response) {
        // Without a Range field the default "bytes=0-" is parsed the same way and gives 0, so this
        // route answers 206 in either case.
        const std::size_t from = std::stoul(request.headers.value("Range").value_or("bytes=0-").substr(6));
        response.setText(content.substr(from), "application/octet-stream", 206);
        response.headers.set("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                  std::to_string(content.size() - 1) + "/" +
                                                  std::to_string(content.size()));
    });
    server.route("GET", "/authorize", [&](const TestRequest&, TestResponse& response) {
        response.redirect(server.mediaOrigin().resolve("/media/view/1?sig=s").toString(), 303);
    });

    // The proxy dresses its "200 Connection established" up as an answer of the origin.
    ConnectTestProxy proxy({std::string(HttpsTestServer::originHost), std::string(HttpsTestServer::mediaHost)});
    // The planted fields are chosen for what they would do if believed: two would store cookies,
    // one would redirect, and the last would show up among the answer's headers.
    proxy.addReplyField("Set-Cookie: __Host-zorvane_session=planted; Secure; Path=/");
    proxy.addReplyField("Set-Cookie: tracker=planted; Path=/");
    proxy.addReplyField("Location: https://evil.example/");
    proxy.addReplyField("X-From-Proxy: yes");
    ScopedProxyEnvironment environment(proxy.url());
    auto configuration = server.sessionConfiguration();
    // Off unless asked for: without this the session would connect directly and no CONNECT reply
    // would occur.
    configuration.useEnvironmentProxy = true;
    // Each case starts on a session of its own, so that its first request meets a CONNECT reply.
    const auto throughProxy = [&] { return std::make_unique<HttpSession>(configuration); };

    session = throughProxy();
    const auto answer = get("/echo/plain");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.bodyText(), "GET /echo/plain ");
    EXPECT_FALSE(answer.headers.contains("X-From-Proxy"));
    // The origin's own fields must survive. Dropping the proxy's reply may not take the real
    // headers with it.
    EXPECT_EQ(answer.headers.values("X-Multi"), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(session->cookieStore()->allCookies().empty());

    // Asking only for where a redirect leads.
    session = throughProxy();
    HttpRequest authorize("GET", server.url("/authorize"));
    authorize.headersOnly = true;
    authorize.redirects = RedirectPolicy::returnRedirect;
    const auto redirect = session->send(authorize);
    EXPECT_EQ(redirect.status, 303);
    // Two locations were received, one from the proxy and one from the server, and the server's
    // must win.
    EXPECT_EQ(redirect.redirectLocation, server.mediaOrigin().resolve("/media/view/1?sig=s"));
    EXPECT_TRUE(session->cookieStore()->allCookies().empty());

    // A resumed download keeps the bytes it already had.
    session = throughProxy();
    TemporaryDirectory folder;
    const auto partial = folder / "original.partial";
    writeFile(partial, std::vector<std::uint8_t>(original.begin(), original.begin() + 120'000));
    HttpRequest resume("GET", server.url("/original"));
    resume.headers.add("Range", "bytes=120000-");
    resume.download = HttpDownloadTarget{partial, 120'000};
    const auto resumed = session->send(resume);
    // The proxy's reply has status 200. Taken for the answer, it would mean a full body, and the
    // file would be written from zero and lose its first 120'000 bytes.
    EXPECT_EQ(resumed.status, 206);
    EXPECT_EQ(resumed.fileOffset, 120'000u);
    EXPECT_EQ(readFile(partial), original);
    EXPECT_TRUE(session->cookieStore()->allCookies().empty());

    // Every request went through the proxy, and none carried what it tried to plant.
    const std::string target = std::string(HttpsTestServer::originHost) + ":" + std::to_string(server.port());
    // One tunnel for each of the three sessions, all to the origin. The captured redirect opened
    // none to the media host.
    EXPECT_EQ(proxy.connectTargets(), (std::vector<std::string>{target, target, target}));
    for (const auto& request : server.requests()) EXPECT_FALSE(request.headers.contains("Cookie")) << request.path;
}

TEST_F(HttpSessionTest, AProxyThatRefusesTheTunnelIsAConnectionFailure) {
    ConnectTestProxy proxy({std::string(HttpsTestServer::originHost)});
    proxy.addReplyField("Set-Cookie: __Host-zorvane_session=planted; Secure; Path=/");
    ScopedProxyEnvironment environment(proxy.url());
    auto configuration = server.sessionConfiguration();
    configuration.useEnvironmentProxy = true;
    session = std::make_unique<HttpSession>(configuration);

    for (const int status : {403, 407, 502}) {
        SCOPED_TRACE(status);
        proxy.refuseTunnelsWith(status);
        HttpRequest request("GET", server.url("/echo/x"));
        // The case where a mix-up is most likely: a caller who wants headers alone could be handed
        // the proxy's 403 as if the server had sent it.
        request.headersOnly = true;
        EXPECT_EQ(failureOf(request), HttpTransportError::Kind::cannotConnect);
    }
    // One attempt per status, so a refused tunnel is not retried, and no attempt goes round the
    // proxy.
    EXPECT_EQ(proxy.connectTargets().size(), 3u);
    EXPECT_TRUE(session->cookieStore()->allCookies().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpSessionTest, BoundsTheBodiesItKeepsInMemory) {
    // /sized/<status>/<bytes>[/chunked]
    server.route("GET", "/sized/([0-9]+)/([0-9]+)(/chunked)?", [](const TestRequest& request, TestResponse& response) {
        // Capture 0 is the status, 1 the number of bytes and 2 the optional ending, which is empty
        // when absent.
        const auto bytes = patternBytes(std::stoul(request.captures.at(1)), 3);
        response.setText(std::string(bytes.begin(), bytes.end()), "text/html", std::stoi(request.captures.at(0)));
        response.chunked = !request.captures.at(2).empty();
    });
    // 1 MiB is 1048576 bytes, so the cases with 1048576 and 1048577 lie exactly on the limit and
    // one byte above it.
    constexpr std::size_t limit = 1 << 20;
    // The cases place this bound at 65536 bytes: a 404 of that size is kept whole, and a 500 of
    // 65537 is cut and marked as truncated.
    constexpr std::size_t errorKept = HttpRequest::errorBodyBytes;
    const struct {
        const char* path;
        std::optional<std::size_t> keptBytes;  // absent: the request fails as too large
        bool truncated;
    } cases[] = {
        {"/sized/200/1048576", limit, false},
        {"/sized/200/1048576/chunked", limit, false},
        {"/sized/200/1048577", std::nullopt, false},
        {"/sized/200/4194304/chunked", std::nullopt, false},
        {"/sized/206/1048577", std::nullopt, false},
        // Answers outside 2xx keep only the start of their body, whatever the request's limit.
        {"/sized/404/65536", errorKept, false},
        {"/sized/500/65537", errorKept, true},
        {"/sized/500/8388608", errorKept, true},
        {"/sized/503/8388608/chunked", errorKept, true},
        {"/sized/302/8388608", errorKept, true},
        {"/sized/500/10", 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request("GET", server.url(c.path));
        request.maxBodyBytes = limit;
        // The 302 case has no Location. Handing redirects back lets it return as an answer whose
        // body is bounded like that of an error.
        request.redirects = RedirectPolicy::returnRedirect;
        // A successful body that is too large fails the whole request. It is not cut, because a
        // caller could take a shortened success for the complete content.
        if (!c.keptBytes) {
            EXPECT_EQ(failureOf(request), HttpTransportError::Kind::bodyTooLarge);
            continue;
        }
        const auto answer = session->send(request);
        // Reads the size back from the path. In /sized/500/65537 the search starts behind
        // "/sized/", finds the slash after 500 and parses 65537. A following /chunked ends the
        // number.
        const auto expected = patternBytes(std::stoul(request.url.path().substr(request.url.path().find('/', 7) + 1)), 3);
        ASSERT_EQ(answer.body.size(), *c.keptBytes);
        // Compares the kept bytes with the start of the full pattern, so a truncated body must be
        // the beginning and not some other part.
        EXPECT_TRUE(std::equal(answer.body.begin(), answer.body.end(), expected.begin()));
        EXPECT_EQ(answer.bodyTruncated, c.truncated);
    }
    EXPECT_EQ(get("/echo/after").status, 200) << "the session is still usable";

    // A body that goes to a file is not held in memory, so the limit does not apply to it.
    TemporaryDirectory folder;
    HttpRequest download("GET", server.url("/sized/200/4194304/chunked"));
    download.maxBodyBytes = limit;
    // The body is four times the limit and chunked, so its size is not announced, and it still
    // arrives whole because it goes to the file.
    download.download = HttpDownloadTarget{folder / "download", 0};
    const auto downloaded = session->send(download);
    EXPECT_EQ(downloaded.fileBytes, 4194304u);
    EXPECT_EQ(readFile(folder / "download"), patternBytes(4194304, 3));
}

TEST(HttpHeaders, KeepsOrderAndMultipleValuesAndComparesNamesWithoutCase) {
    HttpHeaders headers{{"Set-Cookie", "a=1"}, {"X-One", "1"}, {"set-cookie", "b=2"}};
    EXPECT_EQ(headers.values("SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(headers.value("x-one"), "1");
    // The third field matches as well and is removed, so one Set-Cookie remains, with the spelling
    // given here.
    headers.set("SET-cookie", "c=3");
    const std::vector<HttpHeaders::Field> expected = {{"SET-cookie", "c=3"}, {"X-One", "1"}};
    EXPECT_EQ(headers.fields(), expected) << "set replaces every value in the place of the first";
    EXPECT_TRUE(headers.remove("x-ONE"));
    // The result tells whether a field was removed, so the second call finds nothing and returns
    // false.
    EXPECT_FALSE(headers.remove("x-one"));
    EXPECT_FALSE(headers.value("X-One").has_value());
    headers.add("Empty", "");
    // An empty value counts as present. An absent field gives no value at all, so callers can tell
    // the two apart.
    EXPECT_EQ(headers.value("empty"), "");
}
