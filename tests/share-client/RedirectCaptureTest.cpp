/*
 * Checks that a prepared request gets a redirect back as its own answer and that the capture keeps
 * the target it named. The call order is prepare() before the send and record() after it. One
 * capture object takes the answers of three exchanges, so the last look at its stored URL covers
 * the later redirect and the plain answer as well. The server's request log then shows that the
 * media path was not fetched.
 */
#include "share-client/ZorvaneShareRedirectCapture.hpp"

#include "platform/net/HttpSession.hpp"
#include "support/HttpsTestServer.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

TEST(RedirectCapture, KeepsTheFirstTargetWithoutFollowingIt) {
    HttpsTestServer server;
    const std::string media = "https://" + std::string(HttpsTestServer::mediaHost) + "/media/original/1?sig=abc";
    server.route("GET", "/api/items/1/download", [&](const TestRequest&, TestResponse& response) {
        response.redirect(media, 302);
    });
    // Differs from the first route in both status and target, so a capture that took the later
    // answer would show it in storedURL().
    server.route("GET", "/api/items/2/download", [&](const TestRequest&, TestResponse& response) {
        response.redirect("/elsewhere", 307);
    });
    server.route("GET", "/plain", [](const TestRequest&, TestResponse& response) { response.setText("hello"); });
    HttpSession session(server.sessionConfiguration());

    ZorvaneShareRedirectCapture capture;
    EXPECT_EQ(capture.storedURL(), std::nullopt);

    HttpRequest first("GET", server.url("/api/items/1/download"));
    ZorvaneShareRedirectCapture::prepare(first);
    const HttpResponse answer = session.send(first);
    EXPECT_EQ(answer.status, 302);  // the redirect itself comes back
    capture.record(answer);
    ASSERT_TRUE(capture.storedURL());
    EXPECT_EQ(capture.storedURL()->toString(), media);

    // A later redirect of the same exchange does not replace the first target, and an answer
    // that is no redirect changes nothing.
    HttpRequest second("GET", server.url("/api/items/2/download"));
    ZorvaneShareRedirectCapture::prepare(second);
    capture.record(session.send(second));
    capture.record(session.send(HttpRequest("GET", server.url("/plain"))));
    EXPECT_EQ(capture.storedURL()->toString(), media);
    EXPECT_TRUE(server.requestsTo("GET", "/media/original/1").empty()) << "the redirect was followed";
}

}  // namespace
