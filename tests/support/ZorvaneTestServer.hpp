#pragma once

#include "platform/net/HttpCookie.hpp"
#include "platform/net/HttpSession.hpp"
#include "platform/net/Url.hpp"
#include "share-wire/ZorvaneShareSettings.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/ZorvaneItemContentStore.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::testing {

// The sharing server as the client sees it, with real state, on top of HttpsTestServer:
// accounts, sessions kept in the "__Host-zorvane_session" cookie (set, rotated, expired,
// logged out), CSRF tokens that mutating routes check, and the API routes of the session:
// GET /api/me, GET /api/spaces, POST /api/auth/logout and the login page GET /login.
//
// It grows by routes: later features register theirs with authenticatedRoute() (a signed-in
// session is required) or mutatingRoute() (also the session's CSRF token), keep their own state
// beside this class's, and script faults per route through http().script(...). Every request
// is in http().requests().
class ZorvaneTestServer {
public:
    static constexpr std::string_view sessionCookieName = "__Host-zorvane_session";

    struct Session {
        std::string accountID;
        std::string csrfToken;
        // Every cookie value this session was known by, oldest first; the last one is current.
        std::vector<std::string> values;
        bool ended = false;
    };

    // How a request without a usable session is answered.
    enum class SignedOutAnswer {
        unauthorized,     // 401 with a JSON error body
        redirectToLogin,  // 302 to /login
    };

    using AuthenticatedHandler = std::function<void(const Session&, const TestRequest&, TestResponse&)>;
    using AuthenticatedStreamingHandler =
        std::function<void(const Session&, const TestRequest&, TestRequestBody&, TestResponse&)>;

    ZorvaneTestServer();
    // Stops serving first: a request still in flight must not meet the state below half gone.
    ~ZorvaneTestServer();

    HttpsTestServer& http() { return server_; }
    // The bytes of the server's items, in the server's temporary folder.
    ZorvaneItemContentStore& contentStore() { return contentStore_; }
    Url origin() const { return server_.origin(); }
    // The client's settings for this server: its origin and its media host.
    ZorvaneShareSettings settings() const;
    HttpSessionConfiguration sessionConfiguration() const { return server_.sessionConfiguration(); }

    void addAccount(const std::string& accountID, const std::string& username);
    // Signs the account in and returns the new session's cookie value.
    std::string signIn(const std::string& accountID);
    // The cookie a browser holds for `value` after signing in (host-only, "/", secure, HttpOnly).
    HttpCookie sessionCookie(const std::string& value) const;

    // The next answer to a request of this session carries a new cookie value; the older values
    // keep working (as after a rotation on a real server) until the session ends.
    void rotateOnNextAnswer(const std::string& value);
    // The session stops being accepted, as when it timed out on the server.
    void expireSession(const std::string& value);
    // The next `count` CSRF checks fail with 403 "csrf_failed", each renewing the session's token.
    void rejectNextCsrfChecks(std::size_t count = 1);
    void setSignedOutAnswer(SignedOutAnswer answer);
    // The spaces GET /api/spaces lists for an account.
    void setSpaces(const std::string& accountID, nlohmann::json spaces);

    // The session a cookie value belongs to, as the server sees it now.
    std::optional<Session> session(const std::string& value) const;
    bool isActive(const std::string& value) const;
    std::string currentValue(const std::string& anyValue) const;
    std::string csrfToken(const std::string& value) const;

    // A route that runs only for a signed-in session (otherwise the signed-out answer).
    void authenticatedRoute(const std::string& method, const std::string& pathPattern, AuthenticatedHandler handler);
    // The same, and the request's "X-CSRF-Token" must be the session's token.
    void mutatingRoute(const std::string& method, const std::string& pathPattern, AuthenticatedHandler handler);
    // A mutating route whose body the handler reads as a stream; a refused request's body is
    // read and discarded without reaching it.
    void mutatingStreamingRoute(const std::string& method, const std::string& pathPattern,
                                AuthenticatedStreamingHandler handler);

private:
    struct SessionState;

    std::shared_ptr<SessionState> findLocked(const TestRequest& request) const;
    std::string newValueLocked(const std::shared_ptr<SessionState>& state);
    void answerSignedOut(TestResponse& response) const;
    // The request's session when it may go on; otherwise the refusal is already in `response`.
    std::optional<Session> admit(const TestRequest& request, TestResponse& response, bool checkCsrf);

    HttpsTestServer server_;
    ZorvaneItemContentStore contentStore_{server_.temporaryFolder() / "items"};
    mutable std::mutex mutex_;
    std::map<std::string, std::string> usernames_;
    std::map<std::string, nlohmann::json> spaces_;
    // Cookie value -> session; a rotated session is reachable by all its values.
    std::map<std::string, std::shared_ptr<SessionState>> sessions_;
    std::size_t csrfRejections_ = 0;
    SignedOutAnswer signedOutAnswer_ = SignedOutAnswer::unauthorized;
    std::size_t counter_ = 0;
};

}  // namespace kestrune::testing
