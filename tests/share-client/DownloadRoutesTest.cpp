#include "platform/crypto/Sha256.hpp"
#include "platform/net/HttpSession.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ZorvaneTestServer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

struct RefusedAnswer {};

// The download routes on a real test server, asked with raw requests of a signed-in session.
class DownloadRoutesTest : public ::testing::Test {
protected:
    DownloadRoutesTest() {
        server.addAccount("acct-1", "Ada");
        library.addSpace("vault", "Vault", "owner");
        routes.addItem("vault", "item-1", content);
        session.cookieStore()->setCookie(server.sessionCookie(server.signIn("acct-1")));
    }

    HttpResponse get(const Url& url, std::optional<std::string> range = std::nullopt,
                     RedirectPolicy redirects = RedirectPolicy::returnRedirect) {
        HttpRequest request("GET", url);
        request.redirects = redirects;
        if (range) request.headers.add("Range", *range);
        return session.send(request);
    }

    Url authorizedURL(const std::string& itemID = "item-1") {
        const auto answer = get(server.origin().resolve("/api/items/" + itemID + "/download"));
        EXPECT_EQ(answer.status, 302);
        return answer.redirectLocation.value_or(server.origin());
    }

    static std::string textOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    const std::string content = textOf(patternBytes(300'000, 5));
    const std::string digest = hexLower(Sha256::of(std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                             content.size())));
    ZorvaneTestServer server;
    ZorvaneLibraryServerState library{std::string(HttpsTestServer::mediaHost)};
    ZorvaneDownloadRoutes routes{server, library};
    HttpSession session{server.sessionConfiguration()};
};

}  // namespace

TEST_F(DownloadRoutesTest, AuthorizesASignedMediaURLThatServesTheItemWithRanges) {
    const Url signedURL = authorizedURL();
    EXPECT_EQ(signedURL.scheme(), "https");
    EXPECT_EQ(signedURL.host(), HttpsTestServer::mediaHost);
    EXPECT_EQ(signedURL.path(), "/media/original/item-1");
    EXPECT_NE(signedURL.toString().find("token="), std::string::npos);
    EXPECT_NE(signedURL.toString().find("expires="), std::string::npos);
    EXPECT_NE(authorizedURL(), signedURL) << "every authorization signs a new URL";

    const auto whole = get(signedURL);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.bodyText(), content);
    EXPECT_EQ(whole.headers.value("X-Zorvane-Original-Bytes"), "300000");
    EXPECT_EQ(whole.headers.value("X-Zorvane-SHA256"), digest);
    EXPECT_EQ(whole.headers.value("Accept-Ranges"), "bytes");

    const auto rest = get(signedURL, "bytes=100000-");
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.headers.value("Content-Range"), "bytes 100000-299999/300000");
    EXPECT_EQ(rest.bodyText(), content.substr(100'000));
    EXPECT_EQ(rest.headers.value("X-Zorvane-SHA256"), digest);
    EXPECT_EQ(get(signedURL, "bytes=300000-").status, 416);
    EXPECT_EQ(get(signedURL, "bytes=0-99").status, 200) << "only open ranges are served";
    EXPECT_EQ(routes.mediaRanges(),
              (std::vector<std::optional<std::string>>{std::nullopt, "bytes=100000-", "bytes=300000-", "bytes=0-99"}));

    // Refusals: the media path on the origin, a token for another item or altered, an expired URL,
    // an unknown item, a signed-out request.
    routes.addItem("vault", "item-2", "other bytes");
    const Url otherItem = routes.signedURL("item-2");
    std::string swapped = otherItem.toString();
    swapped.replace(swapped.find("item-2"), 6, "item-1");
    std::string altered = signedURL.toString();
    altered.back() = altered.back() == '0' ? '1' : '0';
    EXPECT_EQ(get(server.origin().resolve(signedURL.toString().substr(signedURL.toString().find("/media/")))).status,
              404);
    EXPECT_EQ(get(Url::parse(swapped)).status, 403);
    EXPECT_EQ(get(Url::parse(altered)).status, 403);
    EXPECT_EQ(get(otherItem).bodyText(), "other bytes");
    routes.expireSignedURLs();
    EXPECT_EQ(get(signedURL).status, 403);
    EXPECT_EQ(get(otherItem).status, 403);
    EXPECT_EQ(get(server.origin().resolve("/api/items/unknown/download")).status, 404);
    HttpSession signedOut(server.sessionConfiguration());
    EXPECT_EQ(signedOut.send(HttpRequest("GET", server.origin().resolve("/api/items/item-1/download"))).status, 401);
}

TEST_F(DownloadRoutesTest, ScriptedAuthorizationAnswers) {
    const std::string port = ":" + std::to_string(server.http().port());
    using Answer = DownloadAuthorizationAnswer;
    const struct {
        Answer answer;
        int status;
        std::string locationStart;  // empty: no Location
    } cases[] = {
        {Answer::okWithoutRedirect, 200, ""},
        {Answer::notModified, 304, ""},
        {Answer::toPlainHttp, 302, "http://media.kestrune.test" + port + "/media/original/item-1?"},
        {Answer::withUserInfo, 302, "https://user:secret@media.kestrune.test" + port + "/media/original/item-1?"},
        {Answer::toElsewhere, 302, "https://elsewhere.kestrune.test" + port + "/media/original/item-1?"},
        {Answer::toDefaultHost, 302, "https://share.kestrune.test" + port + "/media/original/item-1?"},
        {Answer::signedRedirect, 302, "https://media.kestrune.test" + port + "/media/original/item-1?"},
    };
    std::vector<Answer> script;
    for (const auto& c : cases) script.push_back(c.answer);
    routes.scriptAuthorization(script);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locationStart);
        const auto answer = get(server.origin().resolve("/api/items/item-1/download"));
        EXPECT_EQ(answer.status, c.status);
        const auto location = answer.headers.value("Location");
        EXPECT_EQ(location.has_value(), !c.locationStart.empty());
        if (location) {
            EXPECT_EQ(location->substr(0, c.locationStart.size()), c.locationStart);
        }
    }
    EXPECT_EQ(get(server.origin().resolve("/api/items/item-1/download")).status, 302) << "the script ran out";

    // Every redirect target is reachable, so a client that followed one would be seen doing it.
    routes.scriptAuthorization({Answer::toElsewhere});
    get(server.origin().resolve("/api/items/item-1/download"), std::nullopt, RedirectPolicy::follow);
    EXPECT_EQ(routes.elsewhereRequests().size(), 1u);
    EXPECT_EQ(routes.authorizationRequests().size(), std::size(cases) + 2);

    // The server's generic scripts apply through the published patterns: a 503, then an answer
    // lost after the route signed a URL.
    server.http().script("GET", std::string(ZorvaneDownloadRoutes::authorizationPattern),
                         {TestFault::answer(503), TestFault::dropAfterHandling()});
    server.http().script("GET", std::string(ZorvaneDownloadRoutes::mediaPattern), {TestFault::answer(502)});
    const Url download = server.origin().resolve("/api/items/item-1/download");
    EXPECT_EQ(get(download).status, 503);
    // On a fresh connection: libcurl resends a GET whose reused connection closes unanswered.
    HttpSession fresh(server.sessionConfiguration());
    fresh.cookieStore()->setCookie(*session.cookieStore()->allCookies().begin());
    EXPECT_THROW(fresh.send(HttpRequest("GET", download)), HttpTransportError);
    EXPECT_EQ(routes.authorizationRequests().size(), std::size(cases) + 4);
    const Url signedURL = authorizedURL();
    EXPECT_EQ(get(signedURL).status, 502);
    EXPECT_EQ(get(signedURL).status, 200);
}

TEST_F(DownloadRoutesTest, ScriptedMediaFaults) {
    using Range = MediaAnswer::ContentRange;
    const std::string sha63 = digest.substr(1);
    const struct {
        const char* name;
        MediaAnswer answer;
        bool sendRange;  // "bytes=100000-"
        int status;
        std::optional<std::string> contentRange;
        std::optional<std::string> shaHeader;
        std::optional<std::string> bytesHeader;
        std::optional<std::uint64_t> bodyBytes;  // absent: refused, or the connection broke
    } cases[] = {
        {"truncated", MediaAnswer::truncatedAfter(1000), false, 200, std::nullopt, digest, "300000", std::nullopt},
        {"range ignored", MediaAnswer::rangeIgnored(), true, 200, std::nullopt, digest, "300000", 300'000},
        {"other start", MediaAnswer::withContentRange(Range::otherStart), true, 206, "bytes 100001-299999/300000",
         digest, "300000", 200'000},
        {"end before start", MediaAnswer::withContentRange(Range::endBeforeStart), true, 206,
         "bytes 100000-99999/300000", digest, "300000", 200'000},
        {"other total", MediaAnswer::withContentRange(Range::otherTotal), true, 206, "bytes 100000-299999/300001",
         digest, "300000", 200'000},
        {"star total", MediaAnswer::withContentRange(Range::starTotal), true, 206, "bytes 100000-299999/*", digest,
         "300000", 200'000},
        {"no Content-Range", MediaAnswer::withContentRange(Range::missing), true, 206, std::nullopt, digest, "300000",
         200'000},
        {"63-digit digest, length -5", MediaAnswer::withHeader("X-Zorvane-SHA256", sha63)
                                           .andHeader("X-Zorvane-Original-Bytes", "-5"),
         false, 200, std::nullopt, sha63, "-5", 300'000},
        {"no length, truncated resume", MediaAnswer::withHeader("X-Zorvane-Original-Bytes", std::nullopt)
                                            .andTruncatedAfter(10),
         true, 206, "bytes 100000-299999/300000", digest, std::nullopt, std::nullopt},
        {"416", MediaAnswer::answer(416), true, 416, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"503", MediaAnswer::answer(503), false, 503, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"longer than declared", MediaAnswer::longerBy(5000), false, 200, std::nullopt, digest, "300000", 305'000},
    };
    std::vector<MediaAnswer> script;
    for (const auto& c : cases) script.push_back(c.answer);
    const Url signedURL = authorizedURL();
    routes.scriptMedia(script);
    TemporaryDirectory folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request("GET", signedURL);
        if (c.sendRange) request.headers.add("Range", "bytes=100000-");
        std::optional<HttpResponse> seen;
        request.download = HttpDownloadTarget(folder / "target", 0, [&](const HttpResponse& answer) {
            seen = answer;
            if (answer.status < 200 || answer.status > 299) throw RefusedAnswer();
            return HttpDownloadDecision(HttpDownloadDecision::Write::rewrite);
        });
        std::optional<HttpResponse> answer;
        try {
            answer = session.send(request);
        } catch (const RefusedAnswer&) {
        } catch (const HttpTransportError& error) {
            EXPECT_EQ(error.kind(), HttpTransportError::Kind::connectionLost) << error.what();
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->status, c.status);
        EXPECT_EQ(seen->headers.value("Content-Range"), c.contentRange);
        EXPECT_EQ(seen->headers.value("X-Zorvane-SHA256"), c.shaHeader);
        EXPECT_EQ(seen->headers.value("X-Zorvane-Original-Bytes"), c.bytesHeader);
        EXPECT_EQ(answer.has_value(), c.bodyBytes.has_value());
        if (answer && c.bodyBytes) {
            EXPECT_EQ(answer->fileBytes, *c.bodyBytes);
        }
    }
    EXPECT_EQ(routes.mediaRequests().size(), std::size(cases));

    // An endless body goes on until the client stops reading.
    routes.scriptMedia({MediaAnswer::neverEnding()});
    HttpRequest endless("GET", signedURL);
    endless.download = HttpDownloadTarget(folder / "endless", 0, [](const HttpResponse&) {
        return HttpDownloadDecision(HttpDownloadDecision::Write::rewrite, 8u << 20);
    });
    EXPECT_THROW(session.send(endless), HttpDownloadLimitError);
    EXPECT_EQ(readFile(folder / "endless").size(), 8u << 20);
    EXPECT_EQ(textOf(readFile(folder / "endless")).substr(0, content.size()), content);

    // Without range support nothing claims it, and a Range request gets the whole item.
    routes.setRangeSupport(false);
    const auto whole = get(signedURL, "bytes=100000-");
    EXPECT_EQ(whole.status, 200);
    EXPECT_FALSE(whole.headers.contains("Accept-Ranges"));
    EXPECT_EQ(whole.bodyText(), content);
}

TEST_F(DownloadRoutesTest, AMediaRedirectToAForeignHostIsReachableButNeedNotBeFollowed) {
    const Url signedURL = authorizedURL();
    routes.scriptMedia({MediaAnswer::redirectedElsewhere(), MediaAnswer::redirectedElsewhere()});
    HttpRequest guarded("GET", signedURL);
    guarded.redirects = RedirectPolicy::followAllowed;
    guarded.redirectAllowed = [](const Url& target) { return target.host() == HttpsTestServer::mediaHost; };
    const auto handedBack = session.send(guarded);
    EXPECT_EQ(handedBack.status, 302);
    ASSERT_TRUE(handedBack.redirectLocation.has_value());
    EXPECT_EQ(handedBack.redirectLocation->host(), HttpsTestServer::elsewhereHost);
    EXPECT_TRUE(routes.elsewhereRequests().empty());

    get(signedURL, std::nullopt, RedirectPolicy::follow);
    const auto elsewhere = routes.elsewhereRequests();
    ASSERT_EQ(elsewhere.size(), 1u) << "a client that follows it is seen doing so";
    EXPECT_EQ(elsewhere[0].path, "/media/original/item-1");
}
