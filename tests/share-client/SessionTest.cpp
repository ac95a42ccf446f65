// Connecting, the session cookie's places (session storage, vault, shared store, web view) and
// signing out, against the HTTPS test server.
#include "support/ShareClientFixture.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-client/ZorvaneShareServerLogouts.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <future>

using namespace kestrune;
using namespace kestrune::testing;
using namespace std::chrono_literals;

namespace {

class SessionTest : public ShareClientFixture {
protected:
    // Starts from the server's own session cookie and replaces just the name and domain, so a
    // cookie made here differs from a real one in nothing else but the given value.
    HttpCookie hostCookie(const std::string& name, const std::string& value, const std::string& domain) {
        HttpCookie cookie = server.sessionCookie(value);
        cookie.name = name;
        cookie.domain = domain;
        return cookie;
    }

    // The cookies in the client's own session storage as name=value, in the order the store lists
    // them. This is separate from the vault, the shared store and the web view.
    std::vector<std::string> storageValues(ZorvaneShareClient& client) {
        std::vector<std::string> values;
        for (const auto& cookie : client.authenticatedTransport().session()->cookieStore()->allCookies()) {
            values.push_back(cookie.name + "=" + cookie.value);
        }
        return values;
    }

    // Reads the cookie from a request the server received, so a check shows what was sent and not
    // what the client believes it holds.
    std::optional<std::string> sentCookie(const TestRequest& request) {
        return request.cookie(ZorvaneTestServer::sessionCookieName);
    }
};

}  // namespace

// connect() with a given cookie returns the listing, sets the current account and username, and
// saves the cookie in the vault, which starts out empty here.
TEST_F(SessionTest, ConnectWithAGivenCookieSavesItAndListsTheSpaces) {
    server.setSpaces("acct-1", nlohmann::json::parse(R"([{"id":"s1","name":"Trips","type":"album","role":"editor"}])"));
    auto client = makeClient();
    const std::string value = server.signIn("acct-1");
    const auto spaces = client->connect(ZorvaneShareSessionSource::cookie(server.sessionCookie(value)));
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0], (ZorvaneShareSpace{"s1", "Trips", "album", "editor"}));
    EXPECT_EQ(client->currentAccountID(), "acct-1");
    EXPECT_EQ(client->currentUsername(), "Ada");
    EXPECT_EQ(vaultValue(), value) << "the baseline of an empty vault allows the save";
    EXPECT_EQ(client->credentialOwnership(), (ZorvaneShareCredentialOwnership{true, value}));
    for (const auto& request : server.http().requests()) EXPECT_EQ(sentCookie(request), value) << request.path;
}

TEST_F(SessionTest, ConnectFromTheWebViewImportsOnlyTheServiceHostsCookies) {
    const std::string value = server.signIn("acct-1");
    // Two of the four cookies belong to the service host, one to the media host and one to a
    // subdomain. The last two carry the session cookie's name, so an import that went by name
    // alone could take "media-value" or "sub-value" for the session.
    webView.setCookie(hostCookie("theme", "dark", "share.kestrune.test"));
    webView.setCookie(server.sessionCookie(value));
    webView.setCookie(hostCookie("__Host-zorvane_session", "media-value", "media.kestrune.test"));
    webView.setCookie(hostCookie("__Host-zorvane_session", "sub-value", "x.share.kestrune.test"));

    auto client = makeClient();
    EXPECT_TRUE(client->webViewHasSessionCookie());
    client->connect(ZorvaneShareSessionSource::webView());
    auto stored = storageValues(*client);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"__Host-zorvane_session=" + value, "theme=dark"}));
    EXPECT_EQ(vaultValue(), value);
    EXPECT_EQ(server.http().requestsTo("GET", "/api/spaces").size(), 1u);
}

// Walks down the places saved() looks in: the session the client already holds, the vault, the web
// view, and then the notAuthenticated error. Each later step empties the places before it, so the
// cookie the server receives shows which one was used.
TEST_F(SessionTest, ConnectToASavedSessionUsesTheVaultThenTheWebView) {
    // From the vault, written earlier by another client.
    const std::string saved = server.signIn("acct-1");
    ASSERT_TRUE(vault.save(server.sessionCookie(saved)));
    auto client = makeClient();
    EXPECT_EQ(client->connect(ZorvaneShareSessionSource::saved()).size(), 1u);
    EXPECT_EQ(sentCookie(server.http().requestsTo("GET", "/api/spaces").back()), saved);
    EXPECT_EQ(client->credentialOwnership(), (ZorvaneShareCredentialOwnership{true, saved}));

    // Restoring again within the same session keeps it: no new generation.
    const auto generation = client->authenticatedTransport().generation();
    client->connect(ZorvaneShareSessionSource::saved());
    EXPECT_EQ(client->authenticatedTransport().generation(), generation);

    // Without a saved session the web view's cookie is imported.
    removeVaultItem();
    const std::string fromWeb = server.signIn("acct-1");
    webView.setCookie(server.sessionCookie(fromWeb));
    // A new client is needed here: the first still holds its session and would keep it instead of
    // looking at the web view.
    auto second = makeClient();
    second->connect(ZorvaneShareSessionSource::saved());
    EXPECT_EQ(sentCookie(server.http().requestsTo("GET", "/api/spaces").back()), fromWeb);

    // With neither, the session ends as signed out.
    webView.deleteCookie(server.sessionCookie(fromWeb));
    // The vault is emptied again as well, since a session taken from the web view may have been
    // saved there, where the third client would find it.
    removeVaultItem();
    auto third = makeClient();
    // The count has to be the same after the failed connect(): without a cookie the client decides
    // by itself and asks the server nothing.
    const auto sent = server.http().requests().size();
    EXPECT_EQ(errorKind([&] { third->connect(ZorvaneShareSessionSource::saved()); }),
              ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_EQ(server.http().requests().size(), sent);
    // The callback is counted once the main executor has run its queue. One call in all means that
    // the first two clients, whose connects succeeded, reported no ended session.
    drainMain();
    EXPECT_EQ(sessionInvalidatedCalls, 1);
}

TEST_F(SessionTest, AnExpiredSavedSessionIsNeitherUsedNorKept) {
    const std::string value = server.signIn("acct-1");
    HttpCookie expired = server.sessionCookie(value);
    // The expiry lies ten seconds back while the server still counts the session as active, so it
    // is the client's side that has to refuse it.
    expired.expires = Date{Date::now().secondsSince1970 - 10};
    // save() accepts the cookie although it has expired; the later load drops it and deletes the
    // item.
    ASSERT_TRUE(vault.save(expired));
    auto client = makeClient();
    EXPECT_EQ(errorKind([&] { client->connect(ZorvaneShareSessionSource::saved()); }),
              ZorvaneShareError::Kind::notAuthenticated);
    EXPECT_FALSE(vaultPayload());
}

// A client built with its own cookie is isolated. saved() then means that cookie, even though the
// web view holds another valid session, and an import from the web view is refused.
TEST_F(SessionTest, AnIsolatedClientTouchesNoSharedStorage) {
    const std::string value = server.signIn("acct-1");
    const std::string webValue = server.signIn("acct-1");
    webView.setCookie(server.sessionCookie(webValue));
    auto client = makeClient(server.sessionCookie(value));
    EXPECT_EQ(client->connect(ZorvaneShareSessionSource::saved()).size(), 1u);
    EXPECT_EQ(sentCookie(server.http().requestsTo("GET", "/api/spaces").back()), value);
    EXPECT_EQ(errorKind([&] { client->importWebSessionCookie(true); }), ZorvaneShareError::Kind::notAuthenticated);

    client->logout();
    client->waitForServerLogout();
    EXPECT_TRUE(keychain->operations().empty()) << "not even a read of the vault";
    EXPECT_TRUE(client->authenticatedTransport().isInvalidated());
    EXPECT_FALSE(vaultPayload());
    EXPECT_EQ(sessionValuesIn(webView), std::vector<std::string>{webValue});
    // The sign-out of an isolated client ends with its local state: no logout is posted, and the
    // session stays active on the server.
    EXPECT_TRUE(server.http().requestsTo("POST", "/api/auth/logout").empty());
    EXPECT_TRUE(server.isActive(value));
}

// A listing is held at the server while its session ends, once by a sign-out and once by a sign-in
// with another account's cookie. In both cases the waiting caller must get a cancellation and not
// a listing.
TEST_F(SessionTest, ASignOutCancelsRequestsInFlightAndNoResultReachesTheNextSession) {
    server.addAccount("acct-2", "Bo");
    server.setSpaces("acct-2", nlohmann::json::parse(R"([{"id":"b","name":"B","role":"owner"}])"));
    auto client = makeClient();
    connectWithNewSession(*client);

    struct Case {
        const char* name;
        std::function<void()> endSession;
    };
    const std::vector<Case> cases = {
        {"sign-out", [&] { client->logout(); }},
        {"a new sign-in with another cookie",
         [&] { client->connect(ZorvaneShareSessionSource::cookie(server.sessionCookie(server.signIn("acct-2")))); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The sign-out row leaves the transport invalidated, so the next row has to sign in before
        // it can have a request in flight.
        if (client->authenticatedTransport().isInvalidated()) connectWithNewSession(*client);
        auto gate = server.http().makeGate();
        server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
        Task<std::vector<ZorvaneShareSpace>> listing([&] { return client->spaces(); });
        // Once the request has arrived at the gate, the listing is surely in flight when the
        // session ends.
        ASSERT_TRUE(gate->waitForArrivals(1));
        testCase.endSession();
        // Runs before the gate is released, so the cancellation has to come while the server still
        // holds the answer.
        EXPECT_THROW(listing.value(), CancellationError);
        gate->release();
    }
    // The new session's own listing is its own.
    const auto spaces = client->spaces();
    ASSERT_EQ(spaces.size(), 1u);
    // The id "b" exists just in the listing of acct-2, so nothing of acct-1's held listing has
    // come through.
    EXPECT_EQ(spaces[0].id, "b");
    // The JSON for this space has no "type"; the client reports the kind "gallery" for it.
    EXPECT_EQ(spaces[0].kind, "gallery");
}

// logout() works in two parts. The transport, credentials, vault item and shared store are cleared
// by the time it returns; the web view and the server follow later, and each has its own wait
// call. The checks before the first wait are therefore the ones that hold for a caller right after
// logout().
TEST_F(SessionTest, SignOutIsLocalAtOnceThenTellsTheServer) {
    // Signed in through the web view; the server then rotates the session cookie.
    const std::string first = server.signIn("acct-1");
    webView.setCookie(server.sessionCookie(first));
    webView.setCookie(hostCookie("theme", "dark", "share.kestrune.test"));
    sharedCookies.setCookie(server.sessionCookie(first));
    sharedCookies.setCookie(hostCookie("unrelated", "keep", "share.kestrune.test"));
    auto client = makeClient();
    client->connect(ZorvaneShareSessionSource::webView());
    // The next answer for this session brings a new cookie value. The client then has held two
    // values, the first one and the rotated one, and the web view still contains the first.
    server.rotateOnNextAnswer(first);
    client->connect(ZorvaneShareSessionSource::saved());
    const std::string rotated = server.currentValue(first);
    ASSERT_NE(rotated, first);
    ASSERT_EQ(vaultValue(), rotated) << "the rotated cookie is saved";
    const std::string token = server.csrfToken(first);
    // Clears the log, so the two requests counted below are those of the logout alone.
    server.http().clearLog();

    client->logout();
    // Local state is gone before anything else happens.
    EXPECT_TRUE(client->authenticatedTransport().isInvalidated());
    EXPECT_FALSE(vaultPayload());
    EXPECT_EQ(client->sessionCredentials(), ZorvaneShareSessionCredentials{});
    EXPECT_EQ(client->credentialOwnership(), ZorvaneShareCredentialOwnership{});
    // Both cookies in the shared store are for the same host, so the removal has to pick out the
    // session cookie and leave the other.
    std::vector<std::string> shared;
    for (const auto& cookie : sharedCookies.allCookies()) shared.push_back(cookie.name + "=" + cookie.value);
    EXPECT_EQ(shared, std::vector<std::string>{"unrelated=keep"});

    // Every session value this client held leaves the web view, the rotated-away one included.
    client->waitForCookieCleanup();
    EXPECT_EQ(sessionValuesIn(webView), std::vector<std::string>{});
    EXPECT_EQ(webView.allCookies().size(), 1u) << "other cookies stay";

    client->waitForServerLogout();
    const auto requests = server.http().requests();
    // The logout first asks for the identity and then posts. The post has to carry the rotated
    // cookie, since that is the value in force, together with the CSRF token that belongs to the
    // same session.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /api/me");
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /api/auth/logout");
    EXPECT_EQ(sentCookie(requests[1]), rotated);
    EXPECT_EQ(requests[1].headers.value("X-CSRF-Token"), token);
    EXPECT_EQ(requests[1].headers.value("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, "{}");
    EXPECT_FALSE(server.isActive(first));
    EXPECT_EQ(sessionInvalidatedCalls, 0) << "the caller resets its own state after logout()";

    // The same client signs in again afterwards.
    connectWithNewSession(*client);
    EXPECT_EQ(client->currentAccountID(), "acct-1");
}

// Each row spoils one of the two logout requests. When the identity answer is redirected, names
// another account or does not come, the post still goes out with the token the client got at
// sign-in. A false capturedToken just means that the row does not check the token. In every row
// the requests must stay on the origin host.
TEST_F(SessionTest, TheServerLogoutKeepsTheOldCookieOnTheOrigin) {
    struct Case {
        const char* name;
        std::vector<TestFault> identity;
        std::vector<TestFault> logout;
        std::size_t expectedPosts;
        bool capturedToken;
    };
    // This address has the test server's own port under another host name, so a request that
    // followed the redirect would land in this server's log with the wrong host.
    const std::string elsewhere = "https://" + std::string(HttpsTestServer::mediaHost) + ":" +
                                  std::to_string(server.http().port()) + "/collect";
    const std::vector<Case> cases = {
        {"identity redirected away", {TestFault::redirect(elsewhere)}, {}, 1, true},
        {"logout redirected away", {}, {TestFault::redirect(elsewhere, 307)}, 1, false},
        {"identity of another account", {TestFault::answer(200, R"({"id":"acct-9","csrf":"foreign"})")}, {}, 1, true},
        {"identity fails", {TestFault::drop()}, {}, 1, true},
    };
    // The target answers for every method. A followed redirect would thus succeed and be seen by
    // the host check, not get lost as a failed request.
    server.http().route("*", "/collect", [](const TestRequest&, TestResponse& response) { response.setText("got it"); });
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto client = makeClient();
        const std::string value = connectWithNewSession(*client);
        const std::string captured = server.csrfToken(value);
        server.http().clearLog();
        // Scripted after the sign-in, so the fault meets the logout's identity request and not one
        // made by connect().
        if (!testCase.identity.empty()) server.http().script("GET", "/api/me", testCase.identity);
        if (!testCase.logout.empty()) server.http().script("POST", "/api/auth/logout", testCase.logout);
        client->logout();
        client->waitForServerLogout();
        const auto posts = server.http().requestsTo("POST", "/api/auth/logout");
        ASSERT_EQ(posts.size(), testCase.expectedPosts);
        if (testCase.capturedToken) {
            EXPECT_EQ(posts[0].headers.value("X-CSRF-Token"), captured);
        }
        for (const auto& request : server.http().requests()) {
            EXPECT_EQ(request.host, HttpsTestServer::originHost) << request.path;
        }
        // An answer left unused by this row would otherwise be given to the next row's sign-in.
        server.http().clearScripts();
    }
}

// Two reasons to send no logout: there is no cookie to end, or there is no token to post with. In
// the second case the session stays active on the server even though the client has signed out.
TEST_F(SessionTest, NothingIsSentWithoutACookieOrAToken) {
    // Never connected: no cookie in the session storage.
    auto client = makeClient();
    client->logout();
    client->waitForServerLogout();
    EXPECT_TRUE(server.http().requests().empty());

    // A cookie but no token was ever fetched, and the identity request fails.
    auto second = makeClient();
    const std::string value = server.signIn("acct-1");
    // The cookie is put straight into the session storage, past connect(), so the client has
    // something to sign out but has never fetched a token.
    second->authenticatedTransport().session()->cookieStore()->setCookie(server.sessionCookie(value));
    server.http().script("GET", "/api/me", {TestFault::answer(503, "busy")});
    second->logout();
    second->waitForServerLogout();
    // The identity request is the one attempt to get a token. It fails with 503, and no post
    // follows.
    EXPECT_EQ(server.http().requestsTo("GET", "/api/me").size(), 1u);
    EXPECT_TRUE(server.http().requestsTo("POST", "/api/auth/logout").empty());
    EXPECT_TRUE(server.isActive(value));
}

// A client may replace or delete the vault item just while it holds a value that client knows.
// Here the vault goes from X to Y through the second client, and the first, which knows X, must
// leave Y alone both when it saves and when it signs out.
TEST_F(SessionTest, ClientsSharingTheVaultDoNotOverwriteEachOthersCookie) {
    // A signs in through the web view and saves X.
    const std::string x = server.signIn("acct-1");
    webView.setCookie(server.sessionCookie(x));
    auto a = makeClient();
    a->connect(ZorvaneShareSessionSource::webView());
    ASSERT_EQ(vaultValue(), x);

    // B restores X from the vault; the server rotates B's cookie to Y, which B saves.
    auto b = makeClient();
    server.rotateOnNextAnswer(x);
    b->connect(ZorvaneShareSessionSource::saved());
    const std::string y = server.currentValue(x);
    ASSERT_EQ(vaultValue(), y);

    // A's own rotation Z finds Y, which A never saw: A leaves the vault alone.
    server.rotateOnNextAnswer(x);
    a->connect(ZorvaneShareSessionSource::saved());
    // Without the comparison, the first client would have written its own rotated value over the
    // one the second client relies on.
    EXPECT_EQ(vaultValue(), y);

    // A's sign-out deletes neither the vault item nor B's value from the shared store.
    sharedCookies.setCookie(server.sessionCookie(y));
    // The cookie in the shared store has the right name and host but a value this client never
    // held. The cleanup goes by value, so it stays.
    a->clearSession();
    a->waitForCookieCleanup();
    EXPECT_EQ(vaultValue(), y);
    EXPECT_EQ(sharedCookies.allCookies().size(), 1u);
}

TEST_F(SessionTest, AnAnswerArrivingAsTheSessionEndsSelectsNothingForTheNextOne) {
    // The cookie store's clock runs between the transport's last check of an answer and the
    // hand-over of the answer's cookies: signing out there is the latest a sign-out can come.
    std::atomic<bool> armed{false};
    // Declared empty and filled in later, because it has to call logout() on a client that does
    // not exist until these dependencies are handed over.
    std::function<void()> atTheLastMoment;
    ZorvaneShareClient::Dependencies dependencies{server.settings(), server.sessionConfiguration(), vault,
                                                  sharedCookies,     webView,                      mainExecutor,
                                                  clock,             [&] {
                                                      // exchange(false) lets the hook run once. Further
                                                      // readings of this clock, including those made while
                                                      // logout() runs inside the hook, just return the
                                                      // time and do not enter it again.
                                                      if (armed.exchange(false)) atTheLastMoment();
                                                      return Date::now();
                                                  }};
    auto client = std::make_unique<ZorvaneShareClient>(std::move(dependencies));
    connectWithNewSession(*client);

    auto gate = server.http().makeGate();
    server.http().script("GET", "/api/spaces", {TestFault::hold(gate)});
    atTheLastMoment = [&] { client->logout(); };
    Task<std::size_t> listing([&] { return client->spaces().size(); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    // Armed after the request has reached the gate and before the answer is let go. Clock readings
    // made for sending the request are over by then, so the next one belongs to the answer.
    armed = true;
    gate->release();
    EXPECT_THROW(listing.value(), CancellationError);
    // A hook that is still armed did not run, and the checks after it would then pass without
    // having tested the late sign-out.
    ASSERT_FALSE(armed) << "the answer's cookies were never handed over";
    client->waitForServerLogout();
    // The answer's cookie must not end up selected after the sign-out has cleared the credentials,
    // or the ended session would come back to life in this client.
    EXPECT_EQ(client->sessionCredentials(), ZorvaneShareSessionCredentials{})
        << "the ended session's cookie was selected for the signed-out one";

    // A session saved meanwhile (by another scene) is restored.
    ASSERT_TRUE(vault.save(server.sessionCookie(server.signIn("acct-1"))));
    EXPECT_EQ(client->connect(ZorvaneShareSessionSource::saved()).size(), 1u);
}

// A saved item belongs to the exact origin it was saved for. The second server has the same host
// name and another port, so a check by host alone would hand it the first server's session.
TEST_F(SessionTest, ASavedSessionIsNeverSentToAnotherOrigin) {
    auto client = makeClient();
    const std::string value = connectWithNewSession(*client);
    ASSERT_EQ(vaultValue(), value);
    // The first client is released, so what is left of its session lies in the shared places.
    client.reset();

    // The installation now points at another server: the same host name on another port.
    ZorvaneTestServer other;
    // The same account id and name as on the first server, so the account cannot be what tells the
    // two sessions apart.
    other.addAccount("acct-1", "Ada");
    // Uses the same keychain as before under the new origin, so the old item is really there to be
    // turned down.
    ZorvaneShareSessionVault otherVault{std::make_shared<ZorvaneShareSystemKeychain>(keychain), other.origin()};
    ZorvaneShareClient moved({other.settings(), other.sessionConfiguration(), otherVault, sharedCookies, webView,
                              mainExecutor, clock});
    EXPECT_FALSE(moved.hasSavedSession());
    EXPECT_EQ(errorKind([&] { moved.connect(ZorvaneShareSessionSource::saved()); }),
              ZorvaneShareError::Kind::notAuthenticated);
    for (const auto& request : other.http().requests()) {
        EXPECT_NE(sentCookie(request), value) << request.path << " carried the other server's session";
    }
    EXPECT_FALSE(vaultPayload()) << "the other server's item is deleted";

    // A session saved for the new server is its own again.
    const std::string fresh = other.signIn("acct-1");
    moved.connect(ZorvaneShareSessionSource::cookie(other.sessionCookie(fresh)));
    // Another client over the same vault plays the part of the next launch: it has no session in
    // memory and has to find the fresh one in the shared places.
    ZorvaneShareClient relaunched({other.settings(), other.sessionConfiguration(), otherVault, sharedCookies, webView,
                                   mainExecutor, clock});
    EXPECT_EQ(relaunched.connect(ZorvaneShareSessionSource::saved()).size(), 1u);
    EXPECT_EQ(sentCookie(other.http().requestsTo("GET", "/api/spaces").back()), fresh);
}

// A sign-out that cannot delete the vault item leaves a marker file. Later clients must not
// restore the session while the marker stands, and the first one that gets through to the keychain
// deletes both.
TEST_F(SessionTest, ASignOutTheKeychainMissedIsFinishedWhenItAnswers) {
    const auto marker = fixtureRoots.root() / "data" / "KestruneIOS" / "sign-out-pending.json";
    auto client = makeClient();
    const std::string value = connectWithNewSession(*client);
    ASSERT_EQ(vaultValue(), value);

    // The keyring is locked at sign-out and the server never hears of it.
    keychain->setUnavailable(true);
    // Both logout requests are dropped, so the session stays active on the server. If the client
    // restored it by mistake, it would work, and the error checks below would notice.
    server.http().script("GET", "/api/me", {TestFault::drop()});
    server.http().script("POST", "/api/auth/logout", {TestFault::drop()});
    client->logout();
    client->waitForServerLogout();
    ASSERT_TRUE(server.isActive(value));
    struct stat info {};
    ASSERT_EQ(::lstat(marker.c_str(), &info), 0) << "no sign-out recorded";
    // Because lstat does not follow links, this shows that the marker itself is a regular file.
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto text = readFile(marker);
    EXPECT_EQ(std::string(text.begin(), text.end()).find(value), std::string::npos) << "the marker holds the session";

    // The next launch, still locked: nothing is restored and nothing sent.
    server.http().clearLog();
    auto locked = makeClient();
    // The locked keychain is reported by its own error and not as notAuthenticated, since the
    // client cannot yet know whether a session is saved.
    EXPECT_THROW(locked->connect(ZorvaneShareSessionSource::saved()), ZorvaneShareSessionKeychain::Unavailable);
    EXPECT_TRUE(std::filesystem::exists(marker));

    // The keychain answers again: the signed-out session goes, and with it the marker.
    keychain->setUnavailable(false);
    auto unlocked = makeClient();
    EXPECT_FALSE(unlocked->hasSavedSession());
    EXPECT_EQ(errorKind([&] { unlocked->connect(ZorvaneShareSessionSource::saved()); }),
              ZorvaneShareError::Kind::notAuthenticated);
    // The log was cleared before the locked launch, so this covers both launches: neither of them
    // sent the signed-out session anywhere.
    EXPECT_TRUE(server.http().requests().empty());
    EXPECT_FALSE(vaultPayload());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The two rows miss the delete in different ways and differ in what is saved next. In the first
// the vault still holds the signed-out session, which must go. In the second it holds a newer one,
// which must stay and be usable. The marker disappears in both.
TEST_F(SessionTest, APendingSignOutRemovesOnlyTheSessionThatSignedOut) {
    const auto marker = fixtureRoots.root() / "data" / "KestruneIOS" / "sign-out-pending.json";
    struct Case {
        const char* name;
        // Makes the sign-out miss the vault item.
        std::function<void()> atSignOut;
        // Saves another sign-in's session, if any, before the keychain answers again.
        bool anotherSignIn;
    };
    const std::vector<Case> cases = {
        {"the keychain refuses the delete",
         [&] { keychain->failNext(InMemoryKeychain::Operation::deleteItem, KeychainStatus::otherError); }, false},
        {"the keychain is locked; meanwhile another window saved its sign-in",
         [&] { keychain->setUnavailable(true); }, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto client = makeClient();
        const std::string value = connectWithNewSession(*client);
        ASSERT_EQ(vaultValue(), value);
        // Set right before logout(), so the sign-in above could still save its session and it is
        // the sign-out's delete that fails.
        testCase.atSignOut();
        client->logout();
        // Ends the lock of the second row before the other sign-in is saved. In the first row the
        // keychain was not locked, and this changes nothing.
        keychain->setUnavailable(false);
        ASSERT_TRUE(std::filesystem::exists(marker));

        std::optional<std::string> other;
        if (testCase.anotherSignIn) {
            other = server.signIn("acct-1");
            // Replaces the old item, so the vault now holds a session the marker does not name.
            ASSERT_TRUE(vault.save(server.sessionCookie(*other)));
        }
        // The server logout runs on after logout() returns. Clearing the log before it is done
        // could let its requests show up later and break the check for an empty log.
        client->waitForServerLogout();
        server.http().clearLog();
        auto next = makeClient();
        if (other) {
            EXPECT_EQ(next->connect(ZorvaneShareSessionSource::saved()).size(), 1u);
            EXPECT_EQ(sentCookie(server.http().requestsTo("GET", "/api/spaces").back()), *other);
        } else {
            EXPECT_EQ(errorKind([&] { next->connect(ZorvaneShareSessionSource::saved()); }),
                      ZorvaneShareError::Kind::notAuthenticated);
            EXPECT_TRUE(server.http().requests().empty());
            EXPECT_FALSE(vaultPayload());
        }
        EXPECT_FALSE(std::filesystem::exists(marker));
        // The second row has left a session in the vault, and each row has to start from an empty
        // one for its own sign-in to be saved.
        removeVaultItem();
    }
}

// The server logout does not belong to the client that started it. The post is held at the server,
// the client is released meanwhile, and the logout must still arrive exactly once.
TEST_F(SessionTest, ReleasingASignedOutClientLeavesTheServerLogoutToTheProcess) {
    auto client = makeClient();
    const std::string value = connectWithNewSession(*client);
    auto gate = server.http().makeGate();
    server.http().script("POST", "/api/auth/logout", {TestFault::hold(gate)});
    client->logout();
    ASSERT_TRUE(gate->waitForArrivals(1, 1min));

    // The server holds the logout's answer: releasing the client must not wait for it.
    auto released = std::async(std::launch::async, [&] { client.reset(); });
    const bool returned = released.wait_for(1min) == std::future_status::ready;
    // Opened before the result is checked: if the release did wait for the server, it can now
    // finish, and released.wait() returns.
    gate->release();
    released.wait();
    EXPECT_TRUE(returned) << "releasing the client waited for the server";

    // The logout goes on without the client and reaches the server.
    ZorvaneShareServerLogouts::shared().finish(1min);
    EXPECT_FALSE(server.isActive(value));
    EXPECT_EQ(server.http().requestsTo("POST", "/api/auth/logout").size(), 1u);
}

// At exit a logout being sent is let finish, so quitting right after a sign-out still ends the
// server's session; a stalled one is cut once the exit wait is over.
TEST_F(SessionTest, ProcessExitLetsTheServerLogoutFinishWithinItsBound) {
    // In this style the child process starts the test binary again and runs this test up to the
    // EXPECT_EXIT. A plain fork would carry over just the calling thread, without the threads the
    // child needs to talk to the server.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Checked after the process's logouts were finished at exit, which runs before this check
    // because the check was registered first.
    static ZorvaneTestServer* exitServer = nullptr;
    // These are static because atexit takes a plain function pointer: the lambdas given to it
    // cannot capture, so they reach the server, value and gate through statics.
    static std::string exitValue;
    static std::shared_ptr<TestGate> exitGate;
    // Handlers given to atexit run in reverse order, so the one registered here runs last, after
    // the logouts have had their time. It sets the exit code itself through _Exit: 0 if the server
    // no longer counts the session as active, otherwise 1.
    EXPECT_EXIT(
        {
            exitServer = &server;
            std::atexit([] { std::_Exit(exitServer->isActive(exitValue) ? 1 : 0); });
            auto client = makeClient();
            exitValue = connectWithNewSession(*client);
            client->logout();
            client.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The opposite case: the exit wait is 0 ms and nobody opens the gate, so the logout cannot
    // finish. Code 0 means that its request was still waiting and the session still active when
    // the process ended. Code 1 means that one of these did not hold, and 2 that the request did
    // not reach the gate within a minute. The shortened wait is set in the child process and does
    // not reach other tests.
    EXPECT_EXIT(
        {
            exitServer = &server;
            std::atexit([] { std::_Exit(exitGate->waiting() == 1 && exitServer->isActive(exitValue) ? 0 : 1); });
            ZorvaneShareServerLogouts::shared().setExitWait(0ms);
            auto client = makeClient();
            exitValue = connectWithNewSession(*client);
            exitGate = server.http().makeGate();
            server.http().script("GET", "/api/me", {TestFault::hold(exitGate)});
            client->logout();
            if (!exitGate->waitForArrivals(1, 1min)) std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
